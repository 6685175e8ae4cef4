#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian source package of the plug-in and, from it, the binary packages as a Debian release
# ships them:
#   scripts/package.sh [debian12|debian13|all]    (default: the release of this system)
# The source package (debian/, dpkg-source) is one for every release: build/packages/source/. debian12:
# OBS Studio 29 and the Qt 5 module (build profile pkg.obs-vantiro.qt5); debian13: OBS Studio 30 and the
# Qt 6 module. Each is built with dpkg-buildpackage against that release's own OBS Studio, here when this
# system is that release, otherwise (debian13 on Debian 12) in a Debian 13 root made by
# scripts/debian-root.sh, whose throw-away overlay gets the declared build dependencies with apt. The
# packages (and the -dbgsym package) go to build/packages/RELEASE/ (VANTIRO_PACKAGE_OUT: another folder
# inside the repository); the last line printed for each is the path of its .deb.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${VANTIRO_PACKAGE_OUT:-$repo/build/packages}")
case "$out" in "$repo"/*) ;; *)
	echo "[package] VANTIRO_PACKAGE_OUT must lie inside the repository, which a root sees: $out" >&2
	exit 2
	;;
esac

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

changelog() { dpkg-parsechangelog -l "$repo/debian/changelog" -S "$1"; }

# The upstream tarball: the repository's files but debian/, in a fixed order with the changelog's date,
# so that the same tree always gives the same bytes.
make_orig() { # file
	local epoch upstream
	epoch=$(changelog Timestamp)
	upstream=$(changelog Version)
	upstream=${upstream%-*}
	(
		cd "$repo"
		if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
			git ls-files -z --cached --others --exclude-standard
		else
			find . -path ./build -prune -o -path ./.git -prune -o -type f -print0 | sed -z 's,^\./,,'
		fi | grep -zv '^debian/' | while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
			LC_ALL=C sort -z |
			tar --format=gnu --mtime="@$epoch" --owner=0 --group=0 --numeric-owner --mode='go-w' \
				--transform="s,^,obs-vantiro-$upstream/," --no-recursion --null --files-from=- -cf - |
			xz -6 -T1 -c
	) >"$1"
}

# The source package, made on the system that runs this script (both releases build from it).
make_source() {
	local version upstream dir
	version=$(changelog Version)
	upstream=${version%-*}
	dir=$out/source
	rm -rf "$dir"
	mkdir -p "$dir"
	make_orig "$dir/obs-vantiro_$upstream.orig.tar.xz"
	tar -xJf "$dir/obs-vantiro_$upstream.orig.tar.xz" -C "$dir"
	cp -a "$repo/debian" "$dir/obs-vantiro-$upstream/"
	(cd "$dir" && dpkg-source --build "obs-vantiro-$upstream" >&2)
	rm -rf "${dir:?}/obs-vantiro-$upstream"
	say "made $dir/obs-vantiro_$version.dsc"
}

profiles_for() { # release
	if [ "$1" = debian12 ]; then echo pkg.obs-vantiro.qt5; fi
}

# Inside the release: unpack the source package and build the binary packages from it.
build_here() { # release
	local release=$1 dir=$out/$1 dsc profiles deb jobs
	dsc=$(ls "$out"/source/obs-vantiro_*.dsc)
	profiles=$(profiles_for "$release")
	rm -rf "$dir"
	mkdir -p "$dir"
	dpkg-source --extract "$dsc" "$dir/src" >&2
	if [ -n "${VANTIRO_PACKAGE_APT_BUILD_DEP:-}" ]; then
		say "installing the build dependencies"
		DEBIAN_FRONTEND=noninteractive apt-get -qq update >&2
		DEBIAN_FRONTEND=noninteractive apt-get -y -qq --no-install-recommends -o Dpkg::Use-Pty=0 \
			${profiles:+-P "$profiles"} build-dep "$dir/src" >"$dir/build-dep.log" 2>&1 || {
			tail -n 30 "$dir/build-dep.log" >&2
			fail "apt-get build-dep failed"
		}
	fi
	say "dpkg-buildpackage for $release${profiles:+ (profile $profiles)}"
	jobs=$(nproc)
	[ "$jobs" -le 6 ] || jobs=6 # a shared machine
	(cd "$dir/src" && dpkg-buildpackage --build=binary --no-sign ${profiles:+-P"$profiles"} -j"$jobs") \
		>"$dir/build.log" 2>&1 || {
		tail -n 40 "$dir/build.log" >&2
		fail "dpkg-buildpackage failed (see $dir/build.log)"
	}
	rm -rf "$dir/src"
	deb=$(ls "$dir"/obs-vantiro_*.deb)
	[ -f "$deb" ] || fail "dpkg-buildpackage made no package (see $dir/build.log)"
	say "made $deb"
	echo "$deb"
}

build() { # release
	local release=$1 suite
	suite=$(suite_of "$release")
	if [ "$(this_release)" = "$release" ]; then
		bash "$repo/scripts/install-deps.sh" package
		build_here "$release"
	elif [ "$release" = debian12 ]; then
		fail "the debian12 package is built on Debian 12, against its OBS Studio 29"
	else
		say "building the $release package in a Debian $suite root"
		bash "$repo/scripts/install-deps.sh" roots
		bash "$repo/scripts/debian-root.sh" enter "$suite" --net --bind "$repo" -- \
			env VANTIRO_PACKAGE_APT_BUILD_DEP=1 VANTIRO_PACKAGE_OUT="$out" bash "$repo/scripts/package.sh" --from-source "$release"
	fi
}

case "${1:-}" in
--from-source) build_here "$2" ;;
"")
	release=$(this_release)
	[ -n "$release" ] || fail "not a Debian system: say debian12 or debian13"
	bash "$repo/scripts/install-deps.sh" package
	make_source
	build "$release"
	;;
all)
	bash "$repo/scripts/install-deps.sh" package
	make_source
	build debian12
	build debian13
	;;
*)
	bash "$repo/scripts/install-deps.sh" package
	make_source
	build "$1"
	;;
esac
