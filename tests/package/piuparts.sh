#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# piuparts on each release's package: installed with its dependencies from the archive into a copy of the
# release's minimal root, removed and purged, leaving the root as it was.
#   tests/package/piuparts.sh [debian12] [debian13]     (default: both, at once)
#   VANTIRO_PACKAGE_DEB_debian12=FILE, VANTIRO_PACKAGE_DEB_debian13=FILE   these packages instead of building
#   them with scripts/package.sh; logs in build/package-test/piuparts-RELEASE.log
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
out=$repo/build/package-test
mkdir -p "$out"

say() { printf '[piuparts] %s\n' "$*"; }

suite_of() {
	case "$1" in
	debian12) echo bookworm ;;
	debian13) echo trixie ;;
	*) return 1 ;;
	esac
}

# piuparts copies the root into a folder of its own and mounts the kernel's file systems there: a tmpfs in
# a mount namespace of its own keeps dpkg's syncs off the disk and leaves no mount behind.
run_piuparts() { # release, deb, root
	local suite log=$out/piuparts-$1.log
	suite=$(suite_of "$1")
	rm -f "$log"
	# shellcheck disable=SC2016 # expanded by the inner shell
	unshare -m --propagation private -- sh -c '
		tmp=$(mktemp -d) && mount -t tmpfs -o size=8g tmpfs "$tmp" || exit 1
		status=0
		piuparts --tmpdir "$tmp" "$@" || status=$?
		umount "$tmp" && rmdir "$tmp"
		exit "$status"
	' sh --existing-chroot "$3" -d "$suite" -m "$(bash "$repo/scripts/debian-root.sh" archive)" \
		--no-upgrade-test --log-file "$log" "$2" >/dev/null 2>&1
}

releases=("$@")
[ ${#releases[@]} -gt 0 ] || releases=(debian12 debian13)
declare -A pids started
for release in "${releases[@]}"; do
	suite=$(suite_of "$release") || {
		say "no package for '$release': debian12 or debian13"
		exit 2
	}
	var=VANTIRO_PACKAGE_DEB_$release
	deb=${!var:-}
	[ -n "$deb" ] || deb=$(bash "$repo/scripts/package.sh" "$release" | tail -n 1)
	root=$(bash "$repo/scripts/debian-root.sh" make "$suite" --minimal)
	say "$release: $(basename "$deb") in a copy of the Debian $suite minimal root"
	started[$release]=$(date +%s)
	run_piuparts "$release" "$(realpath "$deb")" "$root" &
	pids[$release]=$!
done
status=0
for release in "${releases[@]}"; do
	result=0
	wait "${pids[$release]}" || result=$?
	took=$(($(date +%s) - started[$release]))
	if [ "$result" -eq 0 ] && grep -q 'PASS: All tests' "$out/piuparts-$release.log"; then
		say "$release: passed after $took s"
	else
		grep -E 'ERROR|FAIL' "$out/piuparts-$release.log" | tail -n 20 || true
		say "$release: FAILED after $took s (log in $out/piuparts-$release.log)"
		status=1
	fi
done
exit "$status"
