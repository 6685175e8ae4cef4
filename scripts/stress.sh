#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The README's two commands on a busy machine: the whole ctest suite of the development build repeated, and
# the headless demo run several times, while stress-ng keeps every core they may use busy. Not part of CI
# (it takes long); prints, per program, how often it ran and how often it failed, and exits 1 on any failure.
#   bash scripts/stress.sh [--cores LIST] [--suite-runs N] [--demo-runs N] [--no-build]
#     --cores LIST      the cores the load, the suite and the demo run on, as taskset takes them (default: all)
#     --suite-runs N    repetitions of the suite (default 10)
#     --demo-runs N     headless demos (default 5; 0 leaves the demo out)
#     --no-build        use the builds in build/dev and build/system-obs as they are
# Logs of every run go to build/stress/; the demo's pictures go there too, never to docs/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)

cores="0-$(($(nproc --all) - 1))"
suite_runs=10
demo_runs=5
build=1
while [ $# -gt 0 ]; do
	case "$1" in
	--cores) cores=$2 && shift ;;
	--suite-runs) suite_runs=$2 && shift ;;
	--demo-runs) demo_runs=$2 && shift ;;
	--no-build) build=0 ;;
	-h | --help)
		sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
		exit 0
		;;
	*) echo "stress.sh: unknown option: $1 (try --help)" >&2 && exit 2 ;;
	esac
	shift
done
count=$(taskset -c "$cores" nproc) || { echo "stress.sh: not a core list taskset takes: $cores" >&2 && exit 2; }
pinned=(taskset -c "$cores")
out=$repo/build/stress
rm -rf "$out"
mkdir -p "$out"
say() { printf '[stress %s] %s\n' "$(date +%H:%M:%S)" "$*"; }

cd "$repo"
command -v stress-ng >/dev/null || bash "$here/install-deps.sh" stress
if [ "$build" = 1 ]; then
	say "building the development build (and the module for the demo) on cores $cores"
	cmake --preset dev >/dev/null
	"${pinned[@]}" cmake --build --preset dev -j "$count" >"$out/build.log"
	if [ "$demo_runs" -gt 0 ]; then
		cmake --preset system-obs >/dev/null
		"${pinned[@]}" cmake --build --preset system-obs -j "$count" >>"$out/build.log"
	fi
fi

# The load: one busy worker per core of the set, for as long as this script runs.
stress-ng --cpu "$count" --taskset "$cores" --timeout 0 >"$out/stress-ng.log" 2>&1 &
load=$!
trap 'kill "$load" 2>/dev/null; wait "$load" 2>/dev/null || true' EXIT
say "load: stress-ng --cpu $count on cores $cores (pid $load)"

declare -A runs failures
order=()
record() { # program, passed (0 or 1)
	[ -n "${runs[$1]+x}" ] || { order+=("$1") && runs[$1]=0 && failures[$1]=0; }
	runs[$1]=$((runs[$1] + 1))
	[ "$2" = 1 ] || failures[$1]=$((failures[$1] + 1))
}

for rep in $(seq 1 "$suite_runs"); do
	log=$out/suite-$rep.log
	started=$(date +%s)
	status=0
	"${pinned[@]}" ctest --preset dev -j "$count" --output-on-failure >"$log" 2>&1 || status=$?
	# One line per test: "  3/19 Test  #4: test-chat ........   Passed    5.86 sec" (or ***Failed, ***Timeout, ...).
	# A test the build disables (one that needs a display of its own, run by its twin) is no run at all.
	while read -r name result; do
		grep -q "Test *#[0-9]*: $name .*Not Run (Disabled)" "$log" && continue
		record "$name" "$([ "$result" = Passed ] && echo 1 || echo 0)"
	done < <(sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) \.*[ *]*\([A-Za-z]*\).*/\1 \2/p' "$log")
	record "ctest suite" "$([ $status = 0 ] && echo 1 || echo 0)"
	say "suite $rep/$suite_runs: $([ $status = 0 ] && echo passed || echo "FAILED (see $log)") in $(($(date +%s) - started)) s"
done

for rep in $(seq 1 "$demo_runs"); do
	log=$out/demo-$rep.log
	started=$(date +%s)
	status=0
	VANTIRO_DEMO_NO_BUILD=1 VANTIRO_DEMO_DOCS="$out/demo-$rep-pictures" \
		"${pinned[@]}" bash "$here/run.sh" --headless >"$log" 2>&1 || status=$?
	if [ $status != 0 ]; then
		cp -r "$repo/build/demo/headless/logs" "$out/demo-$rep-logs" 2>/dev/null || true
	fi
	record "headless demo" "$([ $status = 0 ] && echo 1 || echo 0)"
	say "demo $rep/$demo_runs: $([ $status = 0 ] && echo passed || echo "FAILED (see $log)") in $(($(date +%s) - started)) s"
done

printf '\nUnder stress-ng --cpu %s on cores %s (load average now %s):\n' "$count" "$cores" \
	"$(cut -d' ' -f1-3 /proc/loadavg)"
printf '  %-32s %5s %9s\n' program runs failures
total=0
for name in "${order[@]}"; do
	printf '  %-32s %5d %9d\n' "$name" "${runs[$name]}" "${failures[$name]}"
	total=$((total + failures[$name]))
done
[ "$total" = 0 ]
