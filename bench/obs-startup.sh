#!/usr/bin/env bash
# The plug-in's start-up measured in the real OBS Studio: Debian 12's OBS Studio 29 on this machine and
# OBS Studio 30.2 in a Debian 13 root, each in tests/e2e/run.sh's world (private network, service emulator,
# keyring, Xvfb) and driven by bench/obs-startup.py: a few starts with a stored session and one signed out,
# a row of figures per start, and the budgets (our UI-thread work from the finished-loading event until the
# docks show data under 60 ms, no pass of the event loop with more than 16 ms of ours).
#   bench/obs-startup.sh [host] [trixie] [forky]   (default: host and trixie)
#   VANTIRO_STARTUP_RUNS=N     starts with the stored session per OBS Studio (default 3)
#   VANTIRO_STARTUP_ACCESSIBILITY=0   OBS Studio without the accessibility interface (the harness has it on)
#   VANTIRO_E2E_NO_BUILD=1     use the module and emulator builds that are there (see tests/e2e/run.sh)
# Logs in build/bench-startup and build/bench-startup-SUITE.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
hosts=("$@")
[ ${#hosts[@]} -gt 0 ] || hosts=(host trixie)
status=0
for host in "${hosts[@]}"; do
	args=()
	out=$repo/build/bench-startup
	if [ "$host" != host ]; then
		args=(--root "$host")
		out=$repo/build/bench-startup-$host
	elif ! command -v obs >/dev/null; then
		printf '\n==== obs-startup (host): no OBS Studio installed, skipped\n'
		continue
	fi
	printf '\n==== obs-startup (%s)\n' "$host"
	VANTIRO_STARTUP_PROBE=1 VANTIRO_E2E_DRIVER=$repo/bench/obs-startup.py VANTIRO_E2E_OUT=$out \
		bash "$repo/tests/e2e/run.sh" "${args[@]}" || status=1
done
exit "$status"
