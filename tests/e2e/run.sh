#!/usr/bin/env bash
# End-to-end test of the module in Debian's real OBS Studio: builds the module
# against OBS Studio's own development files (Qt 5) and the service emulator,
# then runs OBS Studio headless in a private network namespace with only
# loopback, where the emulator, nginx's RTMP ingest and a keyring live too.
#   VANTIRO_E2E_OUT=DIR          logs and the screenshot (default build/e2e)
#   VANTIRO_E2E_NO_BUILD=1       use the builds that are already there
#   VANTIRO_E2E_MODULE_BUILD=DIR, VANTIRO_E2E_EMULATOR_BUILD=DIR   build folders
#                                (default build/system-obs and build/dev)
#   VANTIRO_E2E_MODULE=FILE, VANTIRO_E2E_EMULATOR=FILE   take these instead
#   VANTIRO_E2E_UPDATE_DOCS=1    also copy the screenshot to docs/obs-studio.png
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
# shellcheck source-path=SCRIPTDIR source=../../scripts/obs-harness/isolated-session.sh
source "$repo/scripts/obs-harness/isolated-session.sh" e2e
harness_continue_stage

SERVICE_PORT=18480  # the module's built-in service URL points here
RTMP_PORT=1935      # the emulator's ingest points here
WEBSOCKET_PORT=4455 # obs-websocket, which starts and stops the stream
PROFILE=Vantiro

if [ -z "$harness_stage" ]; then
	out=${VANTIRO_E2E_OUT:-$repo/build/e2e}
	module_build=${VANTIRO_E2E_MODULE_BUILD:-$repo/build/system-obs}
	emulator_build=${VANTIRO_E2E_EMULATOR_BUILD:-$repo/build/dev}
	if [ "${VANTIRO_E2E_NO_BUILD:-}" != 1 ]; then
		cd "$repo"
		harness_build_module "$module_build"
		harness_build_emulator "$emulator_build"
	fi
	module=$(realpath -m "${VANTIRO_E2E_MODULE:-$module_build/module/vantiro.so}")
	emulator=$(realpath -m "${VANTIRO_E2E_EMULATOR:-$emulator_build/emulator/vantiro-emulator}")
	for f in "$module" "$emulator"; do
		[ -f "$f" ] || harness_fail "missing build output: $f"
	done

	# What OBS Studio 29 sees of the module: the eight entry points, Qt 5, and only
	# functions its libobs and frontend API really have (it binds them lazily and
	# dies at the first call of a missing one).
	exported=$(nm -D --defined-only "$module" | awk 'NF == 3 && $2 ~ /^[TDBRW]$/ { print $3 }' | sort | xargs)
	expected="obs_module_description obs_module_free_locale obs_module_get_string obs_module_load"
	expected+=" obs_module_set_locale obs_module_set_pointer obs_module_unload obs_module_ver"
	[ "$exported" = "$expected" ] || harness_fail "the module exports: $exported"
	needed=$(readelf -d "$module" | awk '/NEEDED/ { print $NF }' | tr -d '[]' | xargs)
	case " $needed " in
	*libQt6*) harness_fail "the module links Qt 6: $needed" ;;
	*" libQt5Widgets.so.5 "*) ;;
	*) harness_fail "the module does not link Qt 5 Widgets: $needed" ;;
	esac
	obs_libs=(/usr/lib/*-linux-gnu/libobs.so.0 /usr/lib/*-linux-gnu/libobs-frontend-api.so.0)
	provided=$(nm -D --defined-only "${obs_libs[@]}" | awk 'NF == 3 { print $3 }' | sort -u)
	for symbol in $(nm -D --undefined-only "$module" | awk '{ print $2 }' | grep -E '^(obs_|blog$|text_lookup_)'); do
		grep -qx "$symbol" <<<"$provided" || harness_fail "OBS Studio has no $symbol"
	done

	rm -rf "$out"
	mkdir -p "$out"
	out=$(cd "$out" && pwd)
	root=$(mktemp -d "${TMPDIR:-/tmp}/vantiro-e2e.XXXXXX")
	trap 'rm -rf "$root"' EXIT

	export VANTIRO_E2E_OUT="$out" VANTIRO_E2E_ROOT="$root" VANTIRO_E2E_MODULE="$module" \
		VANTIRO_E2E_EMULATOR="$emulator" VANTIRO_E2E_REPO="$repo"
	harness_use_private_home "$root"
	started=$(date +%s%N)
	status=0
	harness_run_isolated --net "${harness_userns[@]}" || status=$?
	elapsed=$((($(date +%s%N) - started) / 100000000))
	printf 'e2e: %s after %d.%d s (logs in %s)\n' "$([ $status -eq 0 ] && echo passed || echo FAILED)" \
		$((elapsed / 10)) $((elapsed % 10)) "$out"
	exit "$status"
fi

# Inside the namespace and the private session bus.
out=$VANTIRO_E2E_OUT
harness_begin_session "$out"
harness_start_keyring vantiro-e2e-keyring "$XDG_RUNTIME_DIR"
harness_start_display 1600x1000
recordings=$VANTIRO_E2E_ROOT/nginx/recordings
harness_start_rtmp_ingest "$VANTIRO_E2E_ROOT/nginx" $RTMP_PORT "$recordings"
harness_start_server emulator $SERVICE_PORT "$VANTIRO_E2E_EMULATOR" --port $SERVICE_PORT \
	--log "$out/emulator-requests.jsonl"

# The module as a user plug-in; a blank scene and a small profile, cheap to encode with x264.
config=$XDG_CONFIG_HOME/obs-studio
plugin=$config/plugins/vantiro
mkdir -p "$plugin/bin/64bit"
cp "$VANTIRO_E2E_MODULE" "$plugin/bin/64bit/vantiro.so"
cp -R "$VANTIRO_E2E_REPO/data" "$plugin/data"
harness_write_obs_config "$config" $PROFILE $PROFILE "$here/blank-scene.json" 640x360 800 $WEBSOCKET_PORT

export VANTIRO_E2E_SERVERS="$harness_servers" VANTIRO_E2E_RECORDINGS="$recordings" \
	VANTIRO_E2E_PROFILE_DIR="$config/basic/profiles/$PROFILE" VANTIRO_E2E_RTMP_PORT=$RTMP_PORT \
	VANTIRO_E2E_WEBSOCKET_PORT=$WEBSOCKET_PORT
status=0
/usr/bin/python3 "$here/obs-e2e.py" || status=$?
exit "$status"
