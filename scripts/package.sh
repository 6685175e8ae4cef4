#!/usr/bin/env bash
# Builds the Debian package of the plug-in for OBS Studio as a Debian release ships it:
#   scripts/package.sh [debian12|debian13|all]    (default: the release of this system)
# debian12: OBS Studio 29 and the Qt 5 module; debian13: OBS Studio 30 and the Qt 6 module. Each is built
# against that release's own OBS Studio headers and libraries, here when this system is that release,
# otherwise (debian13 on Debian 12) in a Debian 13 root made by scripts/debian-root.sh. The packages go to
# build/packages/; the last line printed for each is its path.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
out=$repo/build/packages

say() { printf '[package] %s\n' "$*" >&2; }
fail() {
	say "$*"
	exit 1
}

this_release() {
	local id version
	id=$(. /etc/os-release && echo "${ID:-}")
	version=$(. /etc/os-release && echo "${VERSION_ID:-}")
	[ "$id" = debian ] && echo "debian$version"
}

suite_of() {
	case "$1" in
	debian12) echo bookworm ;;
	debian13) echo trixie ;;
	*) fail "no package for '$1': debian12 or debian13" ;;
	esac
}

build_here() { # release
	local preset=package-$1 build=$repo/build/package-$1 deb
	bash "$repo/scripts/install-deps.sh" package
	say "building $preset"
	cd "$repo"
	cmake --preset "$preset" >/dev/null
	cmake --build --preset "$preset" -j "$(nproc)" >&2
	# The module talks to the real service, never to a test address.
	grep -q '^VANTIRO_SERVICE_URL:STRING=https://vantiro.com$' "$build/CMakeCache.txt" ||
		fail "$build is not configured for the real service"
	mkdir -p "$out"
	cpack --config "$build/CPackConfig.cmake" -B "$out" >"$build/cpack.log" 2>&1 || {
		cat "$build/cpack.log" >&2
		fail "cpack failed"
	}
	deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$build/cpack.log")
	[ -f "$deb" ] || fail "cpack made no package (see $build/cpack.log)"
	rm -rf "$out/_CPack_Packages"
	say "made $deb"
	echo "$deb"
}

build() { # release
	local release=$1 suite
	suite=$(suite_of "$release")
	if [ "$(this_release)" = "$release" ]; then
		build_here "$release"
	elif [ "$release" = debian12 ]; then
		fail "the debian12 package is built on Debian 12, against its OBS Studio 29"
	else
		say "building the $release package in a Debian $suite root"
		bash "$repo/scripts/install-deps.sh" roots
		bash "$repo/scripts/debian-root.sh" enter "$suite" --bind "$repo" -- bash "$repo/scripts/package.sh" "$release"
	fi
}

case "${1:-}" in
"")
	release=$(this_release)
	[ -n "$release" ] || fail "not a Debian system: say debian12 or debian13"
	build "$release"
	;;
all)
	build debian12
	build debian13
	;;
*) build "$1" ;;
esac
