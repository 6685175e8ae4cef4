#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the optimised benchmark programs (preset "bench") and runs every one,
# each in its own HOME and D-Bus session so that no real credential store is
# touched, then compares the figures that have a budget:
# Every dock figure includes the layout and paint its change causes.
#   a changed list of 50 channels:                under 8 ms; of 1,000: under 150 ms
#   an all-new list of 50 channels:               under 16 ms; of 1,000: under 50 ms
#   heap per channel row:                         under 4 KB (drawn rows; widget rows held 75 KB)
#   500 all-new chat messages:                    under 16 ms; 10,000: under 200 ms
#   a changed chat of 500 messages:               under 16 ms
#   one new chat message after 10,000, one more or the window moved on by one: under 16 ms
#   a chat reply of 10,000 messages that did not change, the same bytes again or the same
#   content in other bytes:                       under 16 ms (the handler, layout and paint)
#   a repaint of the chat whose newest message is 200,000 characters long: under 16 ms
#   a refresh round whose replies did not change: nothing laid out or painted, and at most
#                                                 3 times the parse cost of its replies
#   one health refresh while streaming:           under 2 ms, and OBS Studio's main window not laid out again
#   one dock's full repaint, each dock:           under 8 ms (five docks in a first paint of the window: under 40 ms)
#   a 200 MiB installer downloaded and verified:  no UI-thread stall of 16 ms, memory peak under 16 MB
#   one reply of 8,000,000 bytes of empty chat messages or channels: at most 3 times its parse and less
#                                                 than 16 ms beyond it, memory peak less than 8 MB above the parse
# Then the plug-in in the real OBS Studio, measured from outside the module (bench/obs-startup.sh: OBS Studio 29
# here, 30.2 and 32.2 in Debian roots), with against without the plug-in, stored session, medians of the rounds:
#   main-thread CPU in the first 9 s:                    at most 1.10 times OBS Studio's own
#   our obs_init_module:                                 at most 1.00 times obs-websocket's
#   the longest pass of the event loop after the first:  over 16 ms only if OBS Studio alone has one as long
#   each of the 5 longest passes of the first 9 s and the first one (until the loop runs): at most 16 ms longer
#   resident memory (VmRSS) at 9 s, at scale 1 and 2:    at most 10 MB more
#   while streaming, a relayout of the main window:     at most 1.5 times its median main-thread CPU without
#   (CPU while streaming is reported, without a budget)
#   bash scripts/bench.sh startup [bench/obs-startup.sh arguments]   only that part, e.g. --tree /work/main host
#   VANTIRO_BENCH_ARGS  extra arguments for every program (e.g. --benchmark_min_time=0.05)
#   VANTIRO_BENCH_OBS=0 leaves out OBS Studio (it needs OBS Studio and the roots, and takes about 7 minutes each)
#   VANTIRO_BENCH_OBS_HOSTS  which OBS Studios (default: host trixie forky)
set -euo pipefail
cd "$(dirname "$0")/.."

startup_cpu_ratio=1.10
startup_init_ratio=1.00
startup_pass_ms=16
startup_memory_mb=10
startup_relayout_ratio=1.5

# Runs bench/obs-startup.sh with those arguments and judges each OBS Studio's startup-summary.tsv.
startup() {
  local args=() hosts=() out="" host status=0
  while [ $# -gt 0 ]; do
    case "$1" in
    host | trixie | forky) hosts+=("$1") ;;
    --out) out=$2; shift ;;
    --tree | --module) args+=("$1" "$2"); shift ;;
    *) args+=("$1") ;;
    esac
    shift
  done
  # shellcheck disable=SC2206 # a list of words
  [ ${#hosts[@]} -gt 0 ] || hosts=(${VANTIRO_BENCH_OBS_HOSTS:-host trixie forky})
  out=$(realpath -m "${out:-build/bench-startup}")
  bash bench/obs-startup.sh "${args[@]}" --out "$out" "${hosts[@]}" || status=1
  for host in "${hosts[@]}"; do
    printf '\n==== budgets in OBS Studio (%s)\n' "$host"
    if [ ! -f "$out/$host/startup-summary.tsv" ]; then
      echo "no figures (see $out/$host)"
      status=1
      continue
    fi
    awk -F '\t' -v cpu="$startup_cpu_ratio" -v init="$startup_init_ratio" -v pass="$startup_pass_ms" \
      -v memory="$startup_memory_mb" -v relayout="$startup_relayout_ratio" '
      { v[$1] = $2 }
      function verdict(ok) { if (!ok) over = 1; return ok ? "PASS" : "OVER" }
      END {
        printf "%-44s %8.3f x   (%.0f vs %.0f ms; budget %.2f x)   %s\n", "main-thread CPU, first 9 s", v["cpu_ratio"],
          v["cpu_with"], v["cpu_without"], cpu, verdict(v["cpu_ratio"] <= cpu)
        printf "%-44s %8.3f x   (%.2f vs %.2f ms; budget %.2f x)   %s\n", "obs_init_module, ours vs obs-websocket",
          v["init_ratio"], v["init_ours_with"], v["init_websocket_with"], init, verdict(v["init_ratio"] <= init)
        own = v["longest_later_without"] > pass ? v["longest_later_without"] : pass
        printf "%-44s %8.1f ms  (without %.1f ms; budget %.1f ms)   %s\n", "longest pass after the first, with",
          v["longest_later_with"], v["longest_later_without"], own, verdict(v["longest_later_with"] <= own)
        printf "%-44s %+8.1f ms  (budget +%g ms)   %s\n", "OBS Studio'"'"'s 5 longest passes, worst change",
          v["own_pass_delta_max"], pass, verdict(v["own_pass_delta_max"] <= pass)
        printf "%-44s %+8.1f ms  (budget +%g ms)   %s\n", "the first pass (until the loop runs)",
          v["first_pass_delta"], pass, verdict(v["first_pass_delta"] <= pass)
        printf "%-44s %+8.1f MB  (budget +%g MB)   %s\n", "VmRSS at 9 s", v["rss_delta"], memory,
          verdict(v["rss_delta"] <= memory)
        if ("rss_delta_x2" in v)
          printf "%-44s %+8.1f MB  (budget +%g MB)   %s\n", "VmRSS at 9 s, QT_SCALE_FACTOR=2", v["rss_delta_x2"],
            memory, verdict(v["rss_delta_x2"] <= memory)
        if ("stream_relayout_ratio" in v)
          printf "%-44s %8.3f x   (%.2f vs %.2f ms, %.1f vs %.1f a second; budget %.2f x)   %s\n",
            "main window relayout while streaming", v["stream_relayout_ratio"], v["stream_relayout_with"],
            v["stream_relayout_without"], v["stream_relayouts_with"], v["stream_relayouts_without"], relayout,
            verdict(v["stream_relayout_ratio"] <= relayout)
        if ("stream_cpu_ratio" in v)
          printf "%-44s %8.3f x   (%.0f vs %.0f ms of main thread; no budget)\n", "CPU while streaming",
            v["stream_cpu_ratio"], v["stream_cpu_with"], v["stream_cpu_without"]
        exit over
      }' "$out/$host/startup-summary.tsv" || status=1
  done
  return "$status"
}

if [ "${1:-}" = startup ]; then
  shift
  startup "$@"
  exit
fi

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
  function verdict(ok) { return ok ? "PASS" : "OVER" }
  # A counter as a number: Google Benchmark writes them with SI suffixes (6.95m, 2.4k).
  function counter(name,   i, kv, v, s, scale) {
    for (i = 7; i <= NF; i++) {
      split($i, kv, "=")
      if (kv[1] != name) continue
      v = kv[2]; s = substr(v, length(v)); scale = 1
      if (s == "k") scale = 1e3; else if (s == "M") scale = 1e6; else if (s == "G") scale = 1e9
      else if (s == "m") scale = 1e-3; else if (s == "u") scale = 1e-6; else if (s == "n") scale = 1e-9
      if (scale != 1) v = substr(v, 1, length(v) - 1)
      return v * scale
    }
    return ""
  }
  function bound(label, t, budget) {
    printf "%-40s %8.3f ms              (budget %g ms)   %s\n", label, t, budget, verdict(t < budget)
  }
  $1 == "BM_ChannelListChanged/50" { bound($1, ms($2, $3), 8) }
  $1 == "BM_ChannelListChanged/1000" { bound($1, ms($2, $3), 150) }
  $1 == "BM_ChannelListAllNew/50" { bound($1, ms($2, $3), 16) }
  $1 == "BM_ChannelListAllNew/1000" { bound($1, ms($2, $3), 50) }
  $1 ~ /^BM_ChannelRowMemory/ {
    bytes = counter("bytes_per_row")
    if (bytes ~ /k$/) bytes = substr(bytes, 1, length(bytes) - 1) * 1000
    kb = bytes / 1024
    printf "%-40s %8.1f KB per row         (budget 4 KB)    %s\n", "BM_ChannelRowMemory", kb, verdict(kb < 4)
  }
  $1 == "BM_ChatAllNew/500" { bound($1, ms($2, $3), 16) }
  $1 == "BM_ChatAllNew/10000" { bound($1, ms($2, $3), 200) }
  $1 == "BM_ChatChanged/500" { bound($1, ms($2, $3), 16) }
  $1 == "BM_ChatOneNew/more/10000" { bound($1, ms($2, $3), 16) }
  $1 == "BM_ChatOneNew/sliding/10000" { bound($1, ms($2, $3), 16) }
  $1 == "BM_ChatUnchanged/10000" { bound($1, ms($2, $3), 16) }
  $1 == "BM_ChatRepaintWithHugeMessage/200000" { bound($1, ms($2, $3), 16) }
  $1 == "BM_ChatUnchangedOtherBytes/10000" { bound($1, ms($2, $3), 16) }
  $1 == "BM_RefreshRoundUnchanged/50/500" {
    ratio = counter("x_parse"); painted = counter("painted")
    printf "%-40s %8d widgets painted     (budget 0)       %s\n", $1, painted, verdict(painted == 0)
    printf "%-40s %8.2f x the parse cost   (budget 3 x)    %s\n", $1, ratio, verdict(ratio <= 3)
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
  $1 ~ /^BM_FloodOf/ {
    name = $1; sub(/\/.*/, "", name)
    ratio = counter("x_parse"); beyond = counter("beyond_parse_ms"); more = counter("peak_mb") - counter("parse_peak_mb")
    printf "%-40s %8.2f x the parse cost   (budget 3 x)    %s\n", name, ratio, verdict(ratio <= 3)
    printf "%-40s %8.2f ms beyond the parse (budget 16 ms)  %s\n", name, beyond, verdict(beyond < 16)
    printf "%-40s %8.2f MB above the parse  (budget 8 MB)   %s\n", name, more, verdict(more < 8)
  }
  $1 == "BM_RefreshHealthStreaming" {
    bound($1, ms($2, $3), 2)
    relayouts = counter("window_relayouts")
    printf "%-40s %8.2f main window relayouts (budget 0)   %s\n", $1, relayouts, verdict(relayouts == 0)
  }
  $1 ~ /^BM_DockRepaint\// { bound($1 " " $NF, ms($2, $3), 8) }'

if [ "${VANTIRO_BENCH_OBS:-1}" != 0 ]; then
  startup
fi
