#!/usr/bin/env bash
# Builds the optimised benchmark programs (preset "bench") and runs every one,
# each in its own HOME and D-Bus session so that no real credential store is
# touched, then compares the figures that have a budget:
#   a refresh round whose replies did not change: at most 3 times the parse cost of its replies
#   a changed chat of 500 messages rebuilt:       under 16 ms
#   one health refresh while streaming:           under 20 us
#   a 200 MiB installer downloaded and verified:  no UI-thread stall of 16 ms, memory peak under 16 MB
#   VANTIRO_BENCH_ARGS  extra arguments for every program (e.g. --benchmark_min_time=0.05)
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)"

export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='qt.qpa.*=false'
isolate=()
if command -v dbus-run-session >/dev/null; then
  isolate=(env VANTIRO_TEST_KEYRING=none bash tests/support/run-isolated.sh)
fi

out=$(mktemp -d "${TMPDIR:-/tmp}/vantiro-bench.XXXXXX")
trap 'rm -rf "$out"' EXIT
for program in build/bench/bench/bench-*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  name=$(basename "$program")
  printf '\n==== %s\n' "$name"
  # shellcheck disable=SC2086
  "${isolate[@]}" "$PWD/$program" --benchmark_counters_tabular=false ${VANTIRO_BENCH_ARGS:-} 2>/dev/null |
    grep -v '^This plugin does not support' | tee "$out/$name.txt"
done

# Console lines read: name, time, unit, cpu, unit, iterations, counters (key=value).
printf '\n==== budgets\n'
cat "$out"/*.txt | awk '
  function ms(value, unit) {
    if (unit == "ns") return value / 1e6
    if (unit == "us") return value / 1e3
    if (unit == "s") return value * 1e3
    return value
  }
  function verdict(ok) { return ok ? "within" : "OVER" }
  $1 == "BM_RefreshRoundUnchanged" {
    for (i = 7; i <= NF; i++) if ($i ~ /^x_parse=/) { split($i, kv, "="); ratio = kv[2] }
    printf "%-40s %8.2f x the parse cost   (budget 3 x)    %s\n", $1, ratio, verdict(ratio <= 3)
  }
  $1 == "BM_ChatRebuildChanged/500" {
    t = ms($2, $3); printf "%-40s %8.3f ms              (budget 16 ms)   %s\n", $1, t, verdict(t < 16)
  }
  $1 ~ /^BM_InstallerDownload200MiB/ {
    for (i = 7; i <= NF; i++) {
      split($i, kv, "=")
      if (kv[1] == "stall_ms") stall = kv[2]
      if (kv[1] == "peak_MB") peak = kv[2]
    }
    printf "%-40s %8.2f ms longest stall    (budget 16 ms)   %s\n", "BM_InstallerDownload200MiB", stall, verdict(stall < 16)
    printf "%-40s %8.2f MB memory peak      (budget 16 MB)   %s\n", "BM_InstallerDownload200MiB", peak, verdict(peak < 16)
  }
  $1 == "BM_RefreshHealthStreaming" {
    t = ms($2, $3) * 1e3; printf "%-40s %8.3f us              (budget 20 us)   %s\n", $1, t, verdict(t < 20)
  }'
