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

if [ -z "${VANTIRO_E2E_STAGE:-}" ]; then
	out=${VANTIRO_E2E_OUT:-$repo/build/e2e}
	module_build=${VANTIRO_E2E_MODULE_BUILD:-$repo/build/system-obs}
	emulator_build=${VANTIRO_E2E_EMULATOR_BUILD:-$repo/build/dev}
	if [ "${VANTIRO_E2E_NO_BUILD:-}" != 1 ]; then
		cd "$repo"
		cmake --preset system-obs -B "$module_build" >/dev/null
		cmake --build "$module_build" -j "$(nproc)"
		cmake --preset dev -B "$emulator_build" >/dev/null
		cmake --build "$emulator_build" -j "$(nproc)" --target vantiro-emulator
	fi
	module=$(realpath -m "${VANTIRO_E2E_MODULE:-$module_build/module/vantiro.so}")
	emulator=$(realpath -m "${VANTIRO_E2E_EMULATOR:-$emulator_build/emulator/vantiro-emulator}")
	for f in "$module" "$emulator"; do
		[ -f "$f" ] || { echo "missing build output: $f" >&2; exit 1; }
	done

	# What OBS Studio 29 sees of the module: the eight entry points, Qt 5, and only
	# functions its libobs and frontend API really have (it binds them lazily and
	# dies at the first call of a missing one).
	exported=$(nm -D --defined-only "$module" | awk 'NF == 3 && $2 ~ /^[TDBRW]$/ { print $3 }' | sort | xargs)
	expected="obs_module_description obs_module_free_locale obs_module_get_string obs_module_load"
	expected+=" obs_module_set_locale obs_module_set_pointer obs_module_unload obs_module_ver"
	[ "$exported" = "$expected" ] || { echo "the module exports: $exported" >&2; exit 1; }
	needed=$(readelf -d "$module" | awk '/NEEDED/ { print $NF }' | tr -d '[]' | xargs)
	case " $needed " in
	*libQt6*) echo "the module links Qt 6: $needed" >&2; exit 1 ;;
	*" libQt5Widgets.so.5 "*) ;;
	*) echo "the module does not link Qt 5 Widgets: $needed" >&2; exit 1 ;;
	esac
	obs_libs=(/usr/lib/*-linux-gnu/libobs.so.0 /usr/lib/*-linux-gnu/libobs-frontend-api.so.0)
	provided=$(nm -D --defined-only "${obs_libs[@]}" | awk 'NF == 3 { print $3 }' | sort -u)
	for symbol in $(nm -D --undefined-only "$module" | awk '{ print $2 }' | grep -E '^(obs_|blog$|text_lookup_)'); do
		grep -qx "$symbol" <<<"$provided" || { echo "OBS Studio has no $symbol" >&2; exit 1; }
	done

	rm -rf "$out"
	mkdir -p "$out"
	out=$(cd "$out" && pwd)
	root=$(mktemp -d "${TMPDIR:-/tmp}/vantiro-e2e.XXXXXX")
	trap 'rm -rf "$root"' EXIT

	# A world of its own: HOME, XDG folders, no display, no session bus.
	export VANTIRO_E2E_STAGE=namespace VANTIRO_E2E_OUT="$out" VANTIRO_E2E_ROOT="$root" \
		VANTIRO_E2E_MODULE="$module" VANTIRO_E2E_EMULATOR="$emulator" VANTIRO_E2E_REPO="$repo" \
		HOME="$root/home" XDG_CONFIG_HOME="$root/home/.config" XDG_DATA_HOME="$root/home/.local/share" \
		XDG_CACHE_HOME="$root/home/.cache" XDG_RUNTIME_DIR="$root/runtime" TMPDIR="$root/tmp" \
		GSETTINGS_BACKEND=memory LANG=C.UTF-8 LC_ALL=C.UTF-8
	mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
	chmod 700 "$XDG_RUNTIME_DIR"
	unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS SESSION_MANAGER XAUTHORITY

	userns=()
	[ "$(id -u)" -ne 0 ] && userns=(--map-root-user)
	started=$(date +%s%N)
	status=0
	unshare --net "${userns[@]}" -- bash "$0" || status=$?
	elapsed=$((($(date +%s%N) - started) / 100000000))
	printf 'e2e: %s after %d.%d s (logs in %s)\n' "$([ $status -eq 0 ] && echo passed || echo FAILED)" \
		$((elapsed / 10)) $((elapsed % 10)) "$out"
	exit "$status"
fi

if [ "$VANTIRO_E2E_STAGE" = namespace ]; then
	# Only loopback, and it starts down.
	ip link set lo up
	export VANTIRO_E2E_STAGE=session
	exec dbus-run-session -- bash "$0"
fi

# Inside the namespace and the private session bus.
pids=()
cleanup() {
	for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
	wait 2>/dev/null || true
}
trap cleanup EXIT

bus_name_owned() {
	dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
		org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}
wait_for_bus_name() {
	for _ in $(seq 1 200); do
		bus_name_owned "$1" && return 0
		sleep 0.05
	done
	echo "nobody took $1 on the session bus" >&2
	return 1
}

# The keyring comes before any display, or it would ask for its password on screen.
eval "$(printf '%s' "vantiro-e2e-keyring" | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
wait_for_bus_name org.freedesktop.secrets
# It outlives the session bus otherwise.
keyring_pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
	org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk '/uint32/ { print $2 }')
[ -n "$keyring_pid" ] && pids+=("$keyring_pid")

display_file="$VANTIRO_E2E_ROOT/display"
Xvfb -displayfd 9 -screen 0 1600x1000x24 -nolisten tcp -noreset 9>"$display_file" \
	>"$VANTIRO_E2E_OUT/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 200); do
	[ "$(wc -l <"$display_file")" -ge 1 ] && break
	sleep 0.05
done
[ "$(wc -l <"$display_file")" -ge 1 ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(tr -d '\n' <"$display_file")"

dbus-update-activation-environment DISPLAY XDG_RUNTIME_DIR HOME GSETTINGS_BACKEND
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$VANTIRO_E2E_OUT/at-spi.log" 2>&1 &
pids+=($!)
wait_for_bus_name org.a11y.Bus

status=0
/usr/bin/python3 "$VANTIRO_E2E_REPO/tests/e2e/obs-e2e.py" || status=$?
exit "$status"
