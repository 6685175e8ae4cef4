#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Every source file of the repository names its licence in an SPDX line within its first three lines, and
# it is the licence debian/copyright gives.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
cd "$repo"
licence=$(awk '/^Files: \*$/ { files = 1 } files && /^License:/ { print $2; exit }' debian/copyright)
[ -n "$licence" ] || {
	echo "[licence] debian/copyright gives no licence for Files: *" >&2
	exit 1
}
missing=0 checked=0
while IFS= read -r -d '' file; do
	case "$file" in
	*.cpp | *.hpp | *.h | *.hpp.in | *.map | *.sh | *.py | *.cmake | */CMakeLists.txt | CMakeLists.txt | .ci/run | debian/rules) ;;
	*) continue ;;
	esac
	[ -f "$file" ] || continue
	checked=$((checked + 1))
	head -n 3 "$file" | grep -q "SPDX-License-Identifier: $licence\b" || {
		echo "[licence] no 'SPDX-License-Identifier: $licence' line in $file" >&2
		missing=$((missing + 1))
	}
done < <(git ls-files -z --cached --others --exclude-standard)
echo "[licence] $checked source files, $missing without the licence line"
[ "$missing" -eq 0 ]
