#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Install test of the Debian packages: a fresh root of each Debian release installs that release's package
# with apt from the archive, OBS Studio starts there headless in a network of its own and loads the module
# from the system's plug-in folder with its five docks, and purging the package leaves no file of ours.
#   tests/package/run.sh [debian12] [debian13] [testing]     (default: all three)
# testing: the Debian 13 package in a root of Debian testing (forky), with its newer OBS Studio.
#   VANTIRO_PACKAGE_TEST_OUT=DIR      logs (default build/package-test)
#   VANTIRO_PACKAGE_DEB_debian12=FILE, VANTIRO_PACKAGE_DEB_debian13=FILE   test these packages instead of
#                                     building them with scripts/package.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
out_base=$(realpath -m "${VANTIRO_PACKAGE_TEST_OUT:-$repo/build/package-test}")

say() { printf '[package-test] %s\n' "$*"; }

suite_of() {
	case "$1" in
	debian12) echo bookworm ;;
	debian13) echo trixie ;;
	testing) echo forky ;;
	*) return 1 ;;
	esac
}
package_of() { # target: the release whose package it installs
	case "$1" in
	testing) echo debian13 ;;
	*) echo "$1" ;;
	esac
}

releases=("$@")
[ ${#releases[@]} -gt 0 ] || releases=(debian12 debian13 testing)
mkdir -p "$out_base"
# The fresh roots are made (or found in the cache) while the packages build.
declare -A makers debs
for release in "${releases[@]}"; do
	suite=$(suite_of "$release") || {
		say "no package test '$release': debian12, debian13 or testing"
		exit 2
	}
	bash "$repo/scripts/debian-root.sh" make "$suite" --minimal >"$out_base/root-$release.log" 2>&1 &
	makers[$release]=$!
done
status=0
for release in "${releases[@]}"; do
	suite=$(suite_of "$release")
	package=$(package_of "$release")
	var=VANTIRO_PACKAGE_DEB_$package
	deb=${!var:-${debs[$package]:-}}
	[ -n "$deb" ] || deb=$(bash "$repo/scripts/package.sh" "$package" | tail -n 1)
	deb=$(realpath "$deb")
	debs[$package]=$deb
	case "$deb" in "$repo"/*) ;; *)
		say "the package must lie inside the repository, which the root sees: $deb"
		exit 2
		;;
	esac
	wait "${makers[$release]}" || {
		cat "$out_base/root-$release.log"
		say "no Debian $suite root"
		exit 1
	}
	out=$out_base/$release
	rm -rf "$out"
	mkdir -p "$out"
	say "$release: $(basename "$deb") in a fresh Debian $suite root"
	started=$(date +%s%N)
	result=0
	binds=(--bind "$repo")
	case "$out" in "$repo"/*) ;; *) binds+=(--bind "$out") ;; esac
	bash "$repo/scripts/debian-root.sh" enter "$suite" --minimal --net "${binds[@]}" -- \
		bash "$here/in-root.sh" "$deb" "$out" || result=$?
	elapsed=$((($(date +%s%N) - started) / 100000000))
	say "$release: $([ $result -eq 0 ] && echo passed || echo FAILED) after $((elapsed / 10)).$((elapsed % 10)) s (logs in $out)"
	[ $result -eq 0 ] || status=1
done
exit "$status"
