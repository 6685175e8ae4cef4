#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Two clean builds of the source package and of each release's binary packages, in different folders and
# with nothing set by the caller, give the same bytes (dates come from debian/changelog).
#   tests/package/reproducible.sh [--against DIR] [debian12] [debian13]     (default: both)
# --against DIR: one new build compared with the packages scripts/package.sh left in DIR (build/packages).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
rm -rf "$repo/build/reproducible"
first=$repo/build/reproducible/first second=$repo/build/reproducible/second
builds=("$first" "$second")
if [ "${1:-}" = --against ]; then
	first=$(realpath "$2")
	builds=("$second")
	shift 2
fi
releases=("$@")
[ ${#releases[@]} -gt 0 ] || releases=(debian12 debian13)

say() { printf '[reproducible] %s\n' "$*"; }

for release in "${releases[@]}"; do
	for out in "${builds[@]}"; do
		env -u SOURCE_DATE_EPOCH VANTIRO_PACKAGE_OUT="$out" bash "$repo/scripts/package.sh" "$release" >/dev/null
	done
done
status=0
files=("$first"/source/*)
for release in "${releases[@]}"; do files+=("$first/$release"/*.deb); done
for file in "${files[@]}"; do
	other=$second/${file#"$first"/}
	if cmp -s "$file" "$other"; then
		say "same bytes: ${file#"$first"/}"
	else
		say "DIFFERENT: ${file#"$first"/} (compare with diffoscope $file $other)"
		status=1
	fi
done
exit "$status"
