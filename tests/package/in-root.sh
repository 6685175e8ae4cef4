#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Inside a fresh root of the package's Debian release, with the network: installs the package with apt,
# starts OBS Studio with it in a network of its own, purges the package, and compares the file lists.
#   in-root.sh PACKAGE.deb OUT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
deb=$1 out=$2
export DEBIAN_FRONTEND=noninteractive

say() { printf '[package-test] %s\n' "$*"; }
fail() {
	printf '[package-test] FAILED: %s\n' "$*" >&2
	exit 1
}
apt_get() { # log name, arguments...
	local log=$out/apt-$1.log
	shift
	apt-get -y -o Dpkg::Use-Pty=0 -o Acquire::Retries=3 "$@" >"$log" 2>&1 || {
		tail -n 30 "$log" >&2
		fail "apt-get $* (see $log)"
	}
}

# Every file and folder of the root but the kernel's, the temporary ones, caches, apt's and dpkg's records,
# logs and the repository bound in (dpkg's record of the package is checked through dpkg-query).
snapshot() {
	find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /run -o -path /var/cache \
		-o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/log -o -path "$repo" \) -prune -o -print | LC_ALL=C sort
}
owned_paths() { cat /var/lib/dpkg/info/*.list | LC_ALL=C sort -u; }

# The headless session's tools are not under test: in place before the first file list.
say "installing the headless session's tools"
apt_get update update
apt_get tools install --no-install-recommends xvfb dbus-daemon dbus-bin gnome-keyring at-spi2-core python3-gi \
	gir1.2-atspi-2.0 libgl1-mesa-dri
snapshot >"$out/files-before-install.txt"

say "apt-get install $deb"
apt_get install install "$deb"
grep -q '^Unpacking obs-studio ' "$out/apt-install.log" || fail "apt did not bring obs-studio from the archive"
status=$(dpkg-query -W -f '${db:Status-Abbrev}${Version}' obs-vantiro)
expected_version=$(dpkg-deb -f "$deb" Version)
[ "$status" = "ii $expected_version" ] || fail "obs-vantiro is '$status', not installed at $expected_version"
dpkg -L obs-vantiro | LC_ALL=C sort >"$out/package-files.txt"
module=$(grep '/obs-plugins/vantiro\.so$' "$out/package-files.txt") || fail "the package has no vantiro.so"
data=$(dirname "$(grep '/obs-plugins/vantiro/locale/en-US\.ini$' "$out/package-files.txt")") ||
	fail "the package has no locale file"
# Where this release's obs-studio keeps its own plug-ins and their data.
for own in frontend-tools obs-outputs; do
	[ -f "$(dirname "$module")/$own.so" ] || fail "$(dirname "$module") holds no $own.so of obs-studio"
	[ -d "$(dirname "$(dirname "$data")")/$own" ] || fail "$(dirname "$(dirname "$data")") holds no $own folder"
done
# Qt keeps string literals as UTF-16.
built_in() { /usr/bin/python3 -c 'import sys; sys.exit(sys.argv[1].encode("utf-16-le") not in open(sys.argv[2], "rb").read())' "$1" "$module"; }
built_in https://vantiro.com || fail "the module does not talk to https://vantiro.com"
! built_in http://127.0.0.1 || fail "the module has a local test address built in"
say "installed: $(dpkg-query -W -f '${Package} ${Version}' obs-vantiro), obs-studio $(dpkg-query -W -f '${Version}' obs-studio)"
snapshot >"$out/files-installed.txt"

say "OBS Studio with the installed plug-in, in a network of its own"
VANTIRO_PACKAGE_MODULE=$module VANTIRO_PACKAGE_VERSION=${expected_version%-*} \
	bash "$here/obs-session.sh" "$out"

say "apt-get purge obs-vantiro"
apt_get purge purge obs-vantiro
[ -z "$(dpkg-query -W -f '${db:Status-Abbrev}' obs-vantiro 2>/dev/null)" ] ||
	fail "obs-vantiro is still known to dpkg: $(dpkg-query -W -f '${db:Status-Abbrev}' obs-vantiro)"
snapshot >"$out/files-after-purge.txt"
owned_paths >"$out/owned-after-purge.txt"

# What the purge took away is exactly what only the package held (as far as dpkg unpacked it: the root's
# dpkg leaves out documentation but the copyright file)...
LC_ALL=C comm -12 "$out/package-files.txt" "$out/files-installed.txt" |
	LC_ALL=C comm -23 - "$out/owned-after-purge.txt" >"$out/ours.txt"
LC_ALL=C comm -23 "$out/files-installed.txt" "$out/files-after-purge.txt" >"$out/removed.txt"
diff -u "$out/ours.txt" "$out/removed.txt" >"$out/removed.diff" ||
	fail "the purge removed other files than the package's own: $(head -c 2000 "$out/removed.diff")"
# ... OBS Studio's run with it and the purge left nothing ...
LC_ALL=C comm -13 "$out/files-installed.txt" "$out/files-after-purge.txt" >"$out/left-by-run-and-purge.txt"
[ ! -s "$out/left-by-run-and-purge.txt" ] ||
	fail "files that appeared with OBS Studio's run or the purge: $(head -n 20 "$out/left-by-run-and-purge.txt")"
# ... and of what the install brought, only obs-studio and the other packages hold anything, apart from
# the caches their own install scripts made.
LC_ALL=C comm -13 "$out/files-before-install.txt" "$out/files-after-purge.txt" |
	LC_ALL=C comm -23 - "$out/owned-after-purge.txt" >"$out/unowned-after-purge.txt"
if grep -i 'vantiro' "$out/unowned-after-purge.txt" >"$out/ours-left.txt" ||
	grep -i 'vantiro' "$out/files-after-purge.txt" >>"$out/ours-left.txt"; then
	fail "left behind: $(head -n 20 "$out/ours-left.txt")"
fi
say "purged: $(wc -l <"$out/removed.txt") files and folders of the package gone, none of ours left"
