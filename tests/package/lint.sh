#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# lintian, pedantic and with its experimental tags, on the source package and each release's binary
# packages: every tag it shows fails, so each one left stands in an override with its reason.
#   tests/package/lint.sh [PACKAGE-FOLDER]     (default build/packages, as scripts/package.sh all leaves it)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(realpath "${1:-$repo/build/packages}")
mapfile -t files < <(ls "$dir"/source/*.dsc "$dir"/debian1*/*.deb)
[ ${#files[@]} -ge 3 ] || {
	echo "[lint] no source and binary packages in $dir (scripts/package.sh all makes them)" >&2
	exit 1
}
fail_on=error,warning,info,pedantic,experimental
lintian=(lintian --pedantic --display-experimental --fail-on "$fail_on")
shown=("${files[@]#"$dir"/}")
if [ "$(id -u)" -eq 0 ]; then
	# lintian warns when it runs as root, and needs no rights. The clone may sit in a folder only root may
	# enter (one made by mktemp -d), so it reads copies in a folder everyone may read.
	readable=$(mktemp -d)
	trap 'rm -rf "$readable"' EXIT
	cp -r "$dir/source" "$readable/"
	for file in "${shown[@]}"; do
		mkdir -p "$readable/$(dirname "$file")"
		cp "$dir/$file" "$readable/$file"
	done
	chmod -R a+rX "$readable"
	files=("${shown[@]/#/$readable/}")
	lintian=(runuser -u nobody -- env HOME=/tmp "${lintian[@]}")
	cd "$readable"
fi
printf '[lint] lintian on %s\n' "${shown[@]}"
"${lintian[@]}" "${files[@]}"
echo "[lint] lintian: no tag"
