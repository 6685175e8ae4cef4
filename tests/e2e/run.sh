#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# End-to-end test of the module in a real OBS Studio, built against that OBS Studio's own development files,
# with the service emulator: OBS Studio runs headless in a private network namespace with only loopback,
# where the emulator, nginx's RTMP ingest and a keyring live too.
#   bash tests/e2e/run.sh                 Debian 12's OBS Studio 29 with the Qt 5 module
#   bash tests/e2e/run.sh --root trixie   OBS Studio 30.2 (Debian 13, Qt 6.8) in its root, the Qt 6 module
#   bash tests/e2e/run.sh --root forky    OBS Studio 32.2 (Debian testing, Qt 6.11) in its root
#   --wayland (with --root)               OBS Studio on its Wayland platform in a headless weston
#                                         (roots made and cached by scripts/debian-root.sh)
#   bash tests/e2e/run.sh --wm --screen 1366x768   with openbox on a screen of that size (default 1920x1080,
#                                         no window manager): OBS Studio maximised must fit it, as it does
#                                         without the plug-in, at the first start and after a restart
#   --locale LOCALE (e.g. de-DE, ja-JP)   OBS Studio set to that language: our docks must show only texts of
#                                         data/locale/LOCALE.ini (or the service's), none cut, read inside
#                                         OBS Studio by tests/e2e/text-probe.cpp (preloaded); with --wm the
#                                         signed-out docks are checked after the restart too
#   VANTIRO_E2E_OUT=DIR          logs and the screenshot (default build/e2e, build/e2e-SUITE)
#   VANTIRO_E2E_NO_BUILD=1       use the builds that are already there
#   VANTIRO_E2E_MODULE_BUILD=DIR, VANTIRO_E2E_EMULATOR_BUILD=DIR   build folders
#                                (default build/system-obs or build/root-SUITE, and build/dev)
#   VANTIRO_E2E_MODULE=FILE, VANTIRO_E2E_EMULATOR=FILE   take these instead
#   VANTIRO_E2E_UPDATE_DOCS=1    also copy the screenshot to docs/obs-studio.png
#   VANTIRO_E2E_DRIVER=FILE      drive OBS Studio with this script instead of obs-e2e.py, in the same world
#                                (bench/obs-startup.py)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
# shellcheck source-path=SCRIPTDIR source=../../scripts/obs-harness/isolated-session.sh
source "$repo/scripts/obs-harness/isolated-session.sh" e2e
SERVICE_PORT=18480  # the module's built-in service URL points here
RTMP_PORT=1935      # the emulator's ingest points here
WEBSOCKET_PORT=4455 # obs-websocket, which starts and stops the stream
PROFILE=Vantiro

if [ "$harness_stage" = namespace ] && [ -n "${VANTIRO_E2E_SUITE:-}" ] && [ -z "${VANTIRO_E2E_IN_ROOT:-}" ]; then
	# The emulator (built here) in the private network, everything else from the root, in the same network.
	ip link set lo up
	emulator_log=$VANTIRO_E2E_OUT/emulator.out
	"$VANTIRO_E2E_EMULATOR" --port $SERVICE_PORT --log "$VANTIRO_E2E_OUT/emulator-requests.jsonl" >"$emulator_log" 2>&1 &
	emulator_pid=$!
	harness_logs=$VANTIRO_E2E_OUT harness_wait_for_port emulator $SERVICE_PORT $emulator_pid
	status=0
	VANTIRO_E2E_IN_ROOT=1 VANTIRO_HARNESS_STAGE=namespace VANTIRO_HARNESS_NETNS=0 \
		VANTIRO_E2E_SERVERS="emulator=$emulator_pid" GSETTINGS_BACKEND=memory LANG=C.UTF-8 LC_ALL=C.UTF-8 \
		harness_enter_root "$VANTIRO_E2E_SUITE" "$repo" "$VANTIRO_E2E_OUT" "$VANTIRO_E2E_ROOT" -- \
		bash "$here/run.sh" || status=$?
	kill $emulator_pid 2>/dev/null || true
	wait $emulator_pid 2>/dev/null || true
	exit "$status"
fi
harness_continue_stage

if [ -z "$harness_stage" ]; then
	suite=""
	wayland=""
	screen=1920x1080
	wm=""
	locale=""
	while [ $# -gt 0 ]; do
		case "$1" in
		--root)
			[ $# -ge 2 ] || harness_fail "--root needs a Debian release name"
			suite=$2
			shift
			;;
		--wayland) wayland=1 ;;
		--screen)
			[[ ${2:-} =~ ^[0-9]+x[0-9]+$ ]] || harness_fail "--screen needs a size such as 1366x768"
			screen=$2
			shift
			;;
		--wm) wm=1 ;;
		--locale)
			[[ ${2:-} =~ ^[a-z]{2,3}-[A-Z]{2}$ ]] || harness_fail "--locale needs a locale such as de-DE"
			[ -f "$repo/data/locale/$2.ini" ] || [ "$2" = en-US ] || harness_fail "no data/locale/$2.ini"
			locale=$2
			shift
			;;
		*) harness_fail "unknown option: $1" ;;
		esac
		shift
	done
	# OBS Studio 29 (Qt 5) runs on X11 only.
	[ -z "$wayland" ] || [ -n "$suite" ] || harness_fail "--wayland needs --root (OBS Studio 30 or newer)"
	[ -z "$wayland" ] || [ -z "$wm" ] || harness_fail "--wm is a window manager for X11, not for --wayland"
	export VANTIRO_E2E_WAYLAND=$wayland
	variant=${suite:+-$suite}${wm:+-wm-$screen}${locale:+-$locale}
	if [ -n "$suite" ]; then
		out=${VANTIRO_E2E_OUT:-$repo/build/e2e$variant${wayland:+-wayland}}
		module_build=${VANTIRO_E2E_MODULE_BUILD:-$repo/build/root-$suite}
		obs_root=$(bash "$repo/scripts/debian-root.sh" make "$suite")
	else
		out=${VANTIRO_E2E_OUT:-$repo/build/e2e$variant}
		module_build=${VANTIRO_E2E_MODULE_BUILD:-$repo/build/system-obs}
		obs_root=""
	fi
	emulator_build=${VANTIRO_E2E_EMULATOR_BUILD:-$repo/build/dev}
	if [ "${VANTIRO_E2E_NO_BUILD:-}" != 1 ]; then
		cd "$repo"
		if [ -n "$suite" ]; then
			harness_build_module_in_root "$suite" "$module_build"
		else
			harness_build_module "$module_build"
		fi
		harness_build_emulator "$emulator_build"
	fi
	module=$(realpath -m "${VANTIRO_E2E_MODULE:-$module_build/module/vantiro.so}")
	emulator=$(realpath -m "${VANTIRO_E2E_EMULATOR:-$emulator_build/emulator/vantiro-emulator}")
	text_probe=""
	if [ -n "$locale" ]; then
		text_probe=$module_build/text-probe/text-probe.so
		if [ "${VANTIRO_E2E_NO_BUILD:-}" != 1 ] || [ "$here/text-probe.cpp" -nt "$text_probe" ]; then
			harness_build_text_probe "$here/text-probe.cpp" "$(dirname "$text_probe")" "$suite"
		fi
	fi
	for f in "$module" "$emulator" $text_probe; do
		[ -f "$f" ] || harness_fail "missing build output: $f"
	done

	# What OBS Studio sees of the module: the eight entry points, its own Qt (5 for 29, 6 from 30), and
	# only functions its libobs and frontend API really have (it binds them lazily and dies at the first
	# call of a missing one).
	exported=$(nm -D --defined-only "$module" | awk 'NF == 3 && $2 ~ /^[TDBRW]$/ { print $3 }' | sort | xargs)
	expected="obs_module_description obs_module_free_locale obs_module_get_string obs_module_load"
	expected+=" obs_module_set_locale obs_module_set_pointer obs_module_unload obs_module_ver"
	[ "$exported" = "$expected" ] || harness_fail "the module exports: $exported"
	needed=$(readelf -d "$module" | awk '/NEEDED/ { print $NF }' | tr -d '[]' | xargs)
	if [ -n "$suite" ]; then qt=6 other=5; else qt=5 other=6; fi
	case " $needed " in
	*libQt$other*) harness_fail "the module links Qt $other: $needed" ;;
	*" libQt${qt}Widgets.so.$qt "*) ;;
	*) harness_fail "the module does not link Qt $qt Widgets: $needed" ;;
	esac
	obs_libs=("$obs_root"/usr/lib/*-linux-gnu/libobs.so.0 "$obs_root"/usr/lib/*-linux-gnu/libobs-frontend-api.so.0)
	provided=$(nm -D --defined-only "${obs_libs[@]}" | awk 'NF == 3 { print $3 }' | sort -u)
	for symbol in $(nm -D --undefined-only "$module" | awk '{ print $2 }' | grep -E '^(obs_|blog$|text_lookup_)'); do
		grep -qx "$symbol" <<<"$provided" || harness_fail "OBS Studio has no $symbol"
	done

	rm -rf "$out"
	mkdir -p "$out"
	out=$(cd "$out" && pwd)
	root=$(mktemp -d "${TMPDIR:-/tmp}/vantiro-e2e.XXXXXX")
	trap 'rm -rf "$root"' EXIT
	if [ -n "$text_probe" ]; then
		# Where the root sees it too.
		cp "$text_probe" "$root/text-probe.so"
		text_probe=$root/text-probe.so
	fi

	export VANTIRO_E2E_OUT="$out" VANTIRO_E2E_ROOT="$root" VANTIRO_E2E_MODULE="$module" \
		VANTIRO_E2E_EMULATOR="$emulator" VANTIRO_E2E_REPO="$repo" VANTIRO_E2E_SUITE="$suite" \
		VANTIRO_E2E_SCREEN="$screen" VANTIRO_E2E_WM="$wm" VANTIRO_E2E_LOCALE="$locale" \
		VANTIRO_E2E_TEXT_PROBE="$text_probe"
	harness_use_private_home "$root"
	started=$(date +%s%N)
	status=0
	harness_run_isolated --net "${harness_userns[@]}" || status=$?
	# A crash in a root without gdb left its core in the logs: this machine's gdb reads it with the root's files.
	for core in "$out"/*.core; do
		trace=${core%.core}-backtrace.txt
		[ -f "$core" ] && grep -q '^no gdb here' "$trace" 2>/dev/null || continue
		gdb -batch -nx -ex "set sysroot $obs_root" -ex "info sharedlibrary" -ex "thread apply all bt" \
			"$obs_root/usr/bin/obs" "$core" >"$trace" 2>&1 </dev/null || true
	done
	elapsed=$((($(date +%s%N) - started) / 100000000))
	printf 'e2e%s%s: %s after %d.%d s (logs in %s)\n' "${variant:+ (${variant#-})}" "${wayland:+ on Wayland}" \
		"$([ $status -eq 0 ] && echo passed || echo FAILED)" $((elapsed / 10)) $((elapsed % 10)) "$out"
	exit "$status"
fi

# Inside the namespace and the private session bus.
out=$VANTIRO_E2E_OUT
harness_begin_session "$out"
harness_start_keyring vantiro-e2e-keyring "$XDG_RUNTIME_DIR"
# By default the screen most streamers have: the first start must fit the docks onto it.
if [ -n "${VANTIRO_E2E_WAYLAND:-}" ]; then
	harness_start_wayland "$VANTIRO_E2E_SCREEN"
else
	harness_start_display "$VANTIRO_E2E_SCREEN"
	if [ "$VANTIRO_E2E_WM" = 1 ]; then harness_start_window_manager; fi
fi
recordings=$VANTIRO_E2E_ROOT/nginx/recordings
harness_start_rtmp_ingest "$VANTIRO_E2E_ROOT/nginx" $RTMP_PORT "$recordings"
if [ -n "${VANTIRO_E2E_IN_ROOT:-}" ]; then
	harness_servers+=" $VANTIRO_E2E_SERVERS" # the emulator runs outside the root, in the same network
else
	harness_start_server emulator $SERVICE_PORT "$VANTIRO_E2E_EMULATOR" --port $SERVICE_PORT \
		--log "$out/emulator-requests.jsonl"
fi

# The module as a user plug-in; a blank scene and a small profile, cheap to encode with x264.
config=$XDG_CONFIG_HOME/obs-studio
plugin=$config/plugins/vantiro
mkdir -p "$plugin/bin/64bit"
cp "$VANTIRO_E2E_MODULE" "$plugin/bin/64bit/vantiro.so"
cp -R "$VANTIRO_E2E_REPO/data" "$plugin/data"
harness_write_obs_config "$config" $PROFILE $PROFILE "$here/blank-scene.json" 640x360 800 $WEBSOCKET_PORT
[ -z "$VANTIRO_E2E_LOCALE" ] || harness_set_obs_language "$config" "$VANTIRO_E2E_LOCALE"

export VANTIRO_E2E_SERVERS="$harness_servers" VANTIRO_E2E_RECORDINGS="$recordings" \
	VANTIRO_E2E_PROFILE_DIR="$config/basic/profiles/$PROFILE" VANTIRO_E2E_RTMP_PORT=$RTMP_PORT VANTIRO_E2E_SERVICE_PORT=$SERVICE_PORT \
	VANTIRO_E2E_WEBSOCKET_PORT=$WEBSOCKET_PORT
status=0
/usr/bin/python3 "${VANTIRO_E2E_DRIVER:-$here/obs-e2e.py}" || status=$?
exit "$status"
