#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs every fuzz target of the sanitizer build for a bounded time, each in its
# own HOME, D-Bus session and keyring, starting from its seeds in fuzz/corpus/.
# Fails on any crash, sanitizer report, leak, hang (an input running over 10 s)
# or memory blow-up, and leaves the input that caused it under <build>/fuzz-findings/.
#   VANTIRO_FUZZ_SECONDS  seconds per target (default 20)
#   VANTIRO_FUZZ_JOBS     targets run at once (default: the number of processors)
#   VANTIRO_FUZZ_BUILD    build folder with the targets (default build/asan, built if missing)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${VANTIRO_FUZZ_SECONDS:-20}
jobs=${VANTIRO_FUZZ_JOBS:-$(nproc)}
build=${VANTIRO_FUZZ_BUILD:-build/asan}

if [ -z "${VANTIRO_FUZZ_BUILD:-}" ] && ! ls "$build"/fuzz/fuzz-* >/dev/null 2>&1; then
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "$(nproc)"
fi
mapfile -t targets < <(find "$build/fuzz" -maxdepth 1 -type f -executable -name 'fuzz-*' -printf '%f\n' | sort)
if [ "${#targets[@]}" -eq 0 ]; then
  echo "no fuzz targets in $build/fuzz (configure with VANTIRO_BUILD_FUZZERS=ON)" >&2
  exit 1
fi

findings="$root/$build/fuzz-findings"
rm -rf "$findings"
mkdir -p "$findings"
work=$(mktemp -d "${TMPDIR:-/tmp}/vantiro-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0
export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='*.debug=false;qt.qpa.*=false'

# One target: its new inputs go to a scratch corpus, the committed seeds stay as they are.
run_target() {
  local target=$1 name=${1#fuzz-} status=0
  mkdir -p "$work/$name" "$findings/$name"
  timeout $((seconds + 120)) bash "$root/tests/support/run-isolated.sh" "$root/$build/fuzz/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -dict="$root/fuzz/json.dict" -artifact_prefix="$findings/$name/" \
    "$work/$name" "$root/fuzz/corpus/$name" >"$work/$name.log" 2>&1 || status=$?
  if grep -qE 'SUMMARY: (Address|Leak|Undefined|Memory)Sanitizer|runtime error:|invariant broken' "$work/$name.log"; then
    [ "$status" -ne 0 ] || status=99
  fi
  echo "$status" >"$work/$name.status"
}
export -f run_target
export root build seconds work findings

echo "fuzzing ${#targets[@]} targets for ${seconds} s each, $jobs at a time"
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_target "$@"' _ {}

failed=0
printf '%-16s %10s %10s %8s %8s  %s\n' target runs exec/s cov rss_mb result
for target in "${targets[@]}"; do
  name=${target#fuzz-}
  status=$(cat "$work/$name.status" 2>/dev/null || echo 1)
  # A target that died at once has none of these lines: report it, do not stop here.
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$name.log" | tail -1)
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$work/$name.log" | tail -1)
  cov=$({ grep -oE 'cov: [0-9]+' "$work/$name.log" || true; } | tail -1 | cut -d' ' -f2)
  result=ok
  [ "$status" -eq 0 ] || result="FAILED ($status)"
  printf '%-16s %10s %10s %8s %8s  %s\n' "$name" "${runs:-?}" "${speed:-?}" "${cov:-?}" "${rss:-?}" "$result"
  if [ "$status" -ne 0 ]; then
    failed=1
    cp "$work/$name.log" "$findings/$name/log.txt"
  fi
done
if [ "$failed" -ne 0 ]; then
  for log in "$findings"/*/log.txt; do
    printf '\n---- %s\n' "$log"
    grep -vE '^(INFO|#[0-9]+|This plugin does not support)' "$log" | tail -60
  done
  echo "fuzzing found faults; inputs and logs are under $findings" >&2
  exit 1
fi
echo "fuzzing found nothing"
