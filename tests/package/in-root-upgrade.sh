#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Inside a fresh Debian 12 root, with the network: the repository served at OUT/served/current as a streamer
# adds it, install, upgrade to the next published version, then the upgrade to Debian 13.
#   in-root-upgrade.sh OUT FIRST-VERSION HIGHER-VERSION DEBIAN13-VERSION
set -euo pipefail
out=$1 first=$2 higher=$3 debian13=$4
served=$out/served
export DEBIAN_FRONTEND=noninteractive

say() { printf '[apt-repository] %s\n' "$*"; }
fail() {
	printf '[apt-repository] FAILED: %s\n' "$*" >&2
	exit 1
}
apt_get() { # log name, arguments...
	local log=$out/apt-$1.log
	shift
	apt-get -y -o Dpkg::Use-Pty=0 -o Acquire::Retries=3 --no-install-recommends "$@" >"$log" 2>&1 || {
		tail -n 30 "$log" >&2
		fail "apt-get $* (see $log)"
	}
}
installed() { dpkg-query -W -f '${db:Status-Abbrev}${Version}' obs-vantiro 2>/dev/null; }
expect_installed() { # version, what
	[ "$(installed)" = "ii $1" ] || fail "$2: obs-vantiro is '$(installed)', not $1"
	say "$2: obs-vantiro $1, obs-studio $(dpkg-query -W -f '${Version}' obs-studio)"
}

# As README tells a streamer: the key, and the sources file of the release.
cp "$served/current/vantiro-archive-keyring.gpg" /usr/share/keyrings/
cp "$served/current/sources/bookworm.sources" /etc/apt/sources.list.d/vantiro.sources
apt_get update update
apt_get install install obs-vantiro
expect_installed "$first" "installed from the repository"
grep -q "^Get:.*127\.0\.0\.1.* obs-vantiro " "$out/apt-install.log" || fail "obs-vantiro did not come from the repository"

# The next version is published: the address now serves the repository it was added to.
ln -sfn second "$served/current"
apt_get update-higher update
apt_get upgrade upgrade
expect_installed "$higher" "apt-get upgrade"

# The release upgrade, as Debian's release notes tell it: every source from bookworm to trixie.
sed -i 's/\bbookworm\b/trixie/g' /etc/apt/sources.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true
grep -q trixie /etc/apt/sources.list.d/vantiro.sources || fail "the repository's sources were not switched"
apt_get update-trixie update
apt_get full-upgrade full-upgrade
expect_installed "$debian13" "apt full-upgrade to Debian 13"
case "$(dpkg-query -W -f '${Version}' obs-studio)" in 30.*) ;; *) fail "obs-studio is not Debian 13's" ;; esac
! grep -q '^Remv obs-vantiro\|^Removing obs-vantiro' "$out/apt-full-upgrade.log" || fail "the upgrade removed obs-vantiro"
