#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Two clean builds of the source package and of each release's binary packages, in different folders and
# with nothing set by the caller, give the same bytes (dates come from debian/changelog).
#   tests/package/reproducible.sh [debian12] [debian13]     (default: both)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
releases=("$@")
[ ${#releases[@]} -gt 0 ] || releases=(debian12 debian13)
first=$repo/build/reproducible/first second=$repo/build/reproducible/second
rm -rf "$repo/build/reproducible"

say() { printf '[reproducible] %s\n' "$*"; }

for release in "${releases[@]}"; do
	for out in "$first" "$second"; do
		env -u SOURCE_DATE_EPOCH VANTIRO_PACKAGE_OUT="$out" bash "$repo/scripts/package.sh" "$release" >/dev/null
	done
done
status=0
for file in "$first"/source/* "$first"/debian1*/*.deb; do
	other=$second/${file#"$first"/}
	if cmp -s "$file" "$other"; then
		say "same bytes: ${file#"$first"/}"
	else
		say "DIFFERENT: ${file#"$first"/} (compare with diffoscope $file $other)"
		status=1
	fi
done
exit "$status"
