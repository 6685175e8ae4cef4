#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The plug-in's cost in the real OBS Studio, measured from outside the module: Debian 12's OBS Studio 29 here,
# 30.2 in a Debian 13 root and 32.2 in a Debian testing root, each in tests/e2e/run.sh's world (private network,
# service emulator, keyring, Xvfb, nginx), driven by bench/obs-startup.py. OBS Studio starts with and without
# the module, interleaved, with a stored session: main-thread CPU and memory in the first 9 s, obs_init_module
# of ours and of obs-websocket, the event loop's stalls (bench/stall-probe.cpp, preloaded in every start), and
# CPU while streaming. scripts/bench.sh judges the figures against the budgets.
#   bench/obs-startup.sh [options] [host] [trixie] [forky]   (default: all three)
#   --tree DIR     measure the module (and emulator) built from that source tree (default: this one)
#   --module FILE  measure this vantiro.so instead (one OBS Studio only; it must fit that OBS Studio's Qt)
#   --out DIR      results (default build/obs-startup/TREE-NAME); DIR/SUITE/startup-summary.tsv per OBS Studio
#   --no-build     use the builds that are there; --build-only: only build
#   VANTIRO_STARTUP_ROUNDS=N          interleaved rounds after the warm-up starts (default 3)
#   VANTIRO_STARTUP_SCALE2=0          leave out the starts under QT_SCALE_FACTOR=2
#   VANTIRO_STARTUP_STREAM_SECONDS=N  seconds of streaming measured per start (default 30; 0 leaves it out)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
say() { printf '[obs-startup] %s\n' "$*"; }
fail() {
	say "$*" >&2
	exit 1
}

tree=$repo module="" out="" build=1 hosts=()
while [ $# -gt 0 ]; do
	case "$1" in
	--tree)
		[ $# -ge 2 ] || fail "--tree needs a folder"
		tree=$(cd "$2" && pwd)
		shift
		;;
	--module)
		[ $# -ge 2 ] || fail "--module needs a file"
		module=$(realpath "$2")
		shift
		;;
	--out)
		[ $# -ge 2 ] || fail "--out needs a folder"
		out=$(realpath -m "$2")
		shift
		;;
	--no-build) build=0 ;;
	--build-only) build=only ;;
	host | trixie | forky) hosts+=("$1") ;;
	*) fail "unknown argument: $1" ;;
	esac
	shift
done
[ ${#hosts[@]} -gt 0 ] || hosts=(host trixie forky)
[ -z "$module" ] || [ ${#hosts[@]} -eq 1 ] || fail "--module goes with one OBS Studio"
[ -f "$tree/src/plugin-main.cpp" ] || fail "not a source tree of the plug-in: $tree"
label=$(basename "$tree")
builds=$repo/build/obs-startup-build/$label
out=${out:-$repo/build/obs-startup/$label}
mkdir -p "$builds" "$out"
emulator=$builds/emulator/emulator/vantiro-emulator

# Only the module (Release, as packaged); it talks to the emulator's address in the private network.
module_options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTIRO_USE_SYSTEM_OBS=ON -DVANTIRO_BUILD_TESTS=OFF
	-DVANTIRO_SERVICE_URL=http://127.0.0.1:18480)
# shellcheck disable=SC2016 # expanded by the shell that builds it
probe_build='g++ -O2 -fPIC -shared -std=c++17 "$0" $(pkg-config --cflags --libs "$1") -o "$2"'
build_for() { # host or suite
	local suite=$1
	if [ "$suite" = host ]; then
		cmake -S "$tree" -B "$builds/module-host" "${module_options[@]}" -DVANTIRO_QT_MAJOR=5 >/dev/null
		cmake --build "$builds/module-host" -j "$(nproc)" --target vantiro
		mkdir -p "$builds/probe-host"
		bash -c "$probe_build" "$repo/bench/stall-probe.cpp" Qt5Core "$builds/probe-host/stall-probe.so"
	else
		mkdir -p "$builds/module-$suite" "$builds/probe-$suite"
		# shellcheck disable=SC2016 # expanded inside the root
		bash "$repo/scripts/debian-root.sh" enter "$suite" --bind "$tree:/src" --bind "$builds/module-$suite:/build" \
			--bind "$repo/bench:/bench" --bind "$builds/probe-$suite:/probe" -- bash -c '
			cmake -S /src -B /build "$@" -DVANTIRO_QT_MAJOR=6 >/dev/null && cmake --build /build -j "$(nproc)" --target vantiro &&
			bash -c "$0" /bench/stall-probe.cpp Qt6Core /probe/stall-probe.so' "$probe_build" "${module_options[@]}"
	fi
}

if [ "$build" != 0 ]; then
	for host in "${hosts[@]}"; do
		if [ "$host" = host ] && ! command -v obs >/dev/null; then continue; fi
		say "building the module from $tree for $host"
		build_for "$host"
	done
	say "building the service emulator from $tree"
	cmake -S "$tree" -B "$builds/emulator" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DVANTIRO_SERVICE_URL=http://127.0.0.1:18480 >/dev/null
	cmake --build "$builds/emulator" -j "$(nproc)" --target vantiro-emulator
fi
# The module's data as that tree has it, where the root sees it too (the repository is bound in).
rm -rf "$builds/data"
cp -R "$tree/data" "$builds/data"
[ "$build" != only ] || exit 0

status=0
for host in "${hosts[@]}"; do
	args=()
	if [ "$host" != host ]; then
		args=(--root "$host")
	elif ! command -v obs >/dev/null; then
		printf '\n==== obs-startup (host): no OBS Studio installed, skipped\n'
		continue
	fi
	printf '\n==== obs-startup (%s, module from %s)\n' "$host" "$tree"
	VANTIRO_E2E_NO_BUILD=1 VANTIRO_E2E_MODULE=${module:-$builds/module-$host/module/vantiro.so} \
		VANTIRO_E2E_EMULATOR=$emulator VANTIRO_E2E_DRIVER=$repo/bench/obs-startup.py VANTIRO_E2E_OUT=$out/$host \
		VANTIRO_STALL_PROBE=$builds/probe-$host/stall-probe.so VANTIRO_STARTUP_DATA=$builds/data \
		VANTIRO_STARTUP_TREE=$tree bash "$repo/tests/e2e/run.sh" "${args[@]}" || status=1
done
exit "$status"
