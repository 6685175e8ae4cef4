# SPDX-License-Identifier: GPL-2.0-or-later
# shellcheck shell=bash
# Sourced by the scripts that run OBS Studio (or the development host) in a world of their own: private folders,
# namespaces, a session bus, a keyring, Xvfb with the accessibility bus, the local servers and OBS Studio's profile.
# A script sources it with the tag of its messages (source …/isolated-session.sh demo) and calls
# harness_continue_stage right away: harness_run_isolated runs the script again inside the namespaces, and there
# inside a session bus of its own; harness_stage then says where it is: "" (started by the user), or "session".

harness_stage=${VANTIRO_HARNESS_STAGE:-}
harness_tag=${1:-harness}

harness_say() {
	if [ -t 1 ]; then printf '\033[1m[%s]\033[0m %s\n' "$harness_tag" "$*"; else printf '[%s] %s\n' "$harness_tag" "$*"; fi
}
harness_fail() {
	printf '[%s] %s\n' "$harness_tag" "$*" >&2
	exit 1
}

# ---- before the namespaces

harness_build_emulator() { # build folder [more targets...]
	local build=$1
	shift
	local targets=(--target vantiro-emulator)
	for target in "$@"; do targets+=(--target "$target"); done
	cmake --preset dev -B "$build" >/dev/null
	cmake --build "$build" -j "$(nproc)" "${targets[@]}"
}
harness_build_module() { # build folder, [preset]: by default demo-obs (Qt 5, OBS Studio's own headers, the emulator)
	cmake --preset "${2:-demo-obs}" -B "$1" >/dev/null
	cmake --build "$1" -j "$(nproc)"
}
# The demo-obs-qt6 module, against the own headers of the OBS Studio in that Debian root
# (scripts/debian-root.sh), run from the repository's top folder; the module lands in build folder/module.
harness_build_module_in_root() { # suite, build folder
	mkdir -p "$2"
	bash "$(dirname "${BASH_SOURCE[0]}")/../debian-root.sh" enter "$1" --bind "$PWD:/src" --bind "$2:/build" -- bash -c '
		cd /src && cmake --preset demo-obs-qt6 -B /build >/dev/null && cmake --build /build -j "$(nproc)"'
}

# tests/e2e/text-probe.cpp for the Qt of that OBS Studio: Qt 5 here (OBS Studio 29), Qt 6 in a Debian root.
harness_build_text_probe() { # source file, build folder, [suite]
	# shellcheck disable=SC2016 # expanded by the shell that builds it
	local build='g++ -O2 -fPIC -shared -std=c++17 "$0" $(pkg-config --cflags --libs "$1") -o "$2"'
	mkdir -p "$2"
	if [ -z "${3:-}" ]; then
		bash -c "$build" "$1" Qt5Widgets "$2/text-probe.so"
	else
		bash "$(dirname "${BASH_SOURCE[0]}")/../debian-root.sh" enter "$3" --bind "$(dirname "$1"):/probe" \
			--bind "$2:/build" -- bash -c "$build" "/probe/$(basename "$1")" Qt6Widgets /build/text-probe.so
	fi
}

# Runs a command in the Debian root of that release (scripts/debian-root.sh) in the current network, with the
# folders given bound in at the same paths and this environment's VANTIRO_*, home, XDG, locale and display
# variables (and the X socket, for a display of the caller's).
harness_enter_root() { # suite, folders to bind..., --, command...
	local suite=$1 binds=() vars=() name
	shift
	while [ $# -gt 0 ] && [ "$1" != -- ]; do
		binds+=(--bind "$1")
		shift
	done
	shift
	for name in $(compgen -e); do
		case "$name" in
		VANTIRO_* | HOME | XDG_* | TMPDIR | GSETTINGS_BACKEND | LANG | LC_ALL | DISPLAY | XAUTHORITY) vars+=("$name=${!name}") ;;
		esac
	done
	[ -n "${DISPLAY:-}" ] && [ -d /tmp/.X11-unix ] && binds+=(--bind /tmp/.X11-unix)
	[ -n "${XAUTHORITY:-}" ] && [ -f "$XAUTHORITY" ] && binds+=(--bind "$XAUTHORITY")
	bash "$(dirname "${BASH_SOURCE[0]}")/../debian-root.sh" enter "$suite" --net "${binds[@]}" -- env "${vars[@]}" "$@"
}

# unshare's options for a user namespace, which maps a normal user to root as the other namespaces need.
harness_userns=()
# shellcheck disable=SC2034 # for the scripts that source this
[ "$(id -u)" -eq 0 ] || harness_userns=(--map-root-user)

# Qt, OBS Studio and the keyring read their folders from these.
harness_use_config_folders() { # root
	export XDG_CONFIG_HOME="$1/home/.config" XDG_DATA_HOME="$1/home/.local/share" XDG_CACHE_HOME="$1/home/.cache"
	mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
	unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
}
# All of them under root: HOME, XDG folders, runtime and temporary folders; no display, no session bus.
harness_use_private_home() { # root
	harness_use_config_folders "$1"
	export HOME="$1/home" XDG_RUNTIME_DIR="$1/runtime" TMPDIR="$1/tmp" GSETTINGS_BACKEND=memory \
		LANG=C.UTF-8 LC_ALL=C.UTF-8
	mkdir -p "$XDG_RUNTIME_DIR" "$TMPDIR"
	chmod 700 "$XDG_RUNTIME_DIR"
	unset DISPLAY WAYLAND_DISPLAY SESSION_MANAGER XAUTHORITY
}

# Runs this script again inside the namespaces unshare makes from the options (none: the current ones), and there
# inside a session bus of its own. With --net, loopback is the only network and it is brought up first.
harness_run_isolated() { # [unshare options...]
	local netns=0
	case " $* " in *" --net "*) netns=1 ;; esac
	export VANTIRO_HARNESS_STAGE=namespace VANTIRO_HARNESS_NETNS=$netns
	if [ $# -gt 0 ]; then unshare "$@" -- bash "$0"; else bash "$0"; fi
}
harness_continue_stage() {
	[ "$harness_stage" = namespace ] || return 0
	[ "$VANTIRO_HARNESS_NETNS" = 1 ] && ip link set lo up
	export VANTIRO_HARNESS_STAGE=session
	exec dbus-run-session -- bash "$0"
}

harness_port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# ---- inside the session bus

# Everything started here, stopped in reverse order when the script ends; harness_servers lists the servers
# as name=pid for a driver that checks they still run.
harness_pids=()
harness_servers=""
harness_stop_all() {
	for ((i = ${#harness_pids[@]} - 1; i >= 0; i--)); do kill "${harness_pids[i]}" 2>/dev/null || true; done
	wait 2>/dev/null || true
}
harness_begin_session() { # logs folder
	harness_logs=$1
	mkdir -p "$harness_logs"
	trap harness_stop_all EXIT
}

harness_bus_name_owned() {
	dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
		org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}
harness_wait_for_bus_name() {
	for _ in $(seq 1 200); do
		harness_bus_name_owned "$1" && return 0
		sleep 0.05
	done
	harness_fail "nobody took $1 on the session bus"
}

# Unlocked with the password, before any display exists (or it would ask on screen), with its control socket in
# the runtime folder given.
harness_start_keyring() { # password, runtime folder
	mkdir -p "$2"
	chmod 700 "$2"
	eval "$(printf '%s' "$1" | env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$2" \
		gnome-keyring-daemon --unlock --components=secrets)"
	export GNOME_KEYRING_CONTROL
	harness_wait_for_bus_name org.freedesktop.secrets
	# It outlives the session bus otherwise.
	local pid
	pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
		org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk '/uint32/ { print $2 }')
	[ -n "$pid" ] && harness_pids+=("$pid")
	return 0
}

# Xvfb as DISPLAY (-noreset: the accessibility bus keeps its address when the last client leaves), then the
# accessibility bus, which Qt programs started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 register with.
harness_start_display() { # screen size WxH
	local display_file display
	display_file=$(mktemp)
	Xvfb -displayfd 9 -screen 0 "${1}x24" -nolisten tcp -noreset 9>"$display_file" >"$harness_logs/xvfb.log" 2>&1 &
	harness_pids+=($!)
	for _ in $(seq 1 200); do
		[ "$(wc -l <"$display_file")" -ge 1 ] && break
		sleep 0.05
	done
	[ "$(wc -l <"$display_file")" -ge 1 ] || harness_fail "Xvfb did not start"
	display=$(tr -d '\n' <"$display_file")
	rm -f "$display_file"
	export DISPLAY=":$display"
	dbus-update-activation-environment DISPLAY XDG_RUNTIME_DIR HOME GSETTINGS_BACKEND
	/usr/libexec/at-spi-bus-launcher --launch-immediately >"$harness_logs/at-spi.log" 2>&1 &
	harness_pids+=($!)
	harness_wait_for_bus_name org.a11y.Bus
}

# A headless Wayland compositor (weston) as WAYLAND_DISPLAY instead of an X display, for programs on Qt's
# Wayland platform; the accessibility bus as with Xvfb. Windows cannot place themselves there.
harness_start_wayland() { # screen size WxH
	local socket=vantiro-wayland
	unset DISPLAY
	weston --backend=headless --renderer=gl --width="${1%x*}" --height="${1#*x}" --socket=$socket --idle-time=0 \
		--no-config >"$harness_logs/weston.log" 2>&1 &
	harness_pids+=($!)
	for _ in $(seq 1 200); do
		[ -S "$XDG_RUNTIME_DIR/$socket" ] && break
		kill -0 "${harness_pids[-1]}" 2>/dev/null || harness_fail "weston exited (see $harness_logs/weston.log)"
		sleep 0.05
	done
	[ -S "$XDG_RUNTIME_DIR/$socket" ] || harness_fail "weston did not start"
	export WAYLAND_DISPLAY=$socket
	dbus-update-activation-environment WAYLAND_DISPLAY XDG_RUNTIME_DIR HOME GSETTINGS_BACKEND
	/usr/libexec/at-spi-bus-launcher --launch-immediately >"$harness_logs/at-spi.log" 2>&1 &
	harness_pids+=($!)
	harness_wait_for_bus_name org.a11y.Bus
}

# openbox on DISPLAY, as a desktop has a window manager: it places, decorates and maximises windows and keeps
# their state. Ready once it has announced itself on the root window.
harness_start_window_manager() {
	openbox --sm-disable >"$harness_logs/openbox.log" 2>&1 &
	harness_pids+=($!)
	for _ in $(seq 1 200); do
		wmctrl -m >/dev/null 2>&1 && return 0
		kill -0 "${harness_pids[-1]}" 2>/dev/null || break
		sleep 0.05
	done
	harness_fail "openbox did not start (see $harness_logs/openbox.log)"
}

harness_wait_for_port() { # name, port, pid
	for _ in $(seq 1 300); do
		kill -0 "$3" 2>/dev/null || harness_fail "$1 exited early (see $harness_logs/$1.out)"
		harness_port_free "$2" || return 0
		sleep 0.05
	done
	harness_fail "$1 does not listen on port $2"
}
# Starts a server (output in the logs as name.out) and waits until it listens on port.
harness_start_server() { # name, port, command...
	local name=$1 port=$2
	shift 2
	"$@" >"$harness_logs/$name.out" 2>&1 &
	harness_pids+=($!)
	harness_servers+="${harness_servers:+ }$name=$!"
	harness_wait_for_port "$name" "$port" $!
}

harness_nginx() { PATH=$PATH:/usr/sbin command -v nginx; } # /usr/sbin is not on a user's PATH
harness_rtmp_ingest_available() { harness_nginx >/dev/null && [ -f /usr/lib/nginx/modules/ngx_rtmp_module.so ]; }
# nginx with the RTMP module as a local ingest on 127.0.0.1:port, application "live"; it records into the
# recordings folder if one is given. Logs: nginx-error.log, nginx-rtmp-access.log.
harness_start_rtmp_ingest() { # folder, port, [recordings folder]
	local dir=$1 port=$2 recordings=${3:-} nginx record="record off;"
	nginx=$(harness_nginx) || harness_fail "nginx is not installed"
	mkdir -p "$dir"
	if [ -n "$recordings" ]; then
		mkdir -p "$recordings"
		record="record all; record_path $recordings;"
	fi
	# As root nginx drops to nobody unless told, and could not write into a private folder.
	cat >"$dir/nginx.conf" <<EOF
load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;
$([ "$(id -u)" -eq 0 ] && echo "user root;")
daemon off;
master_process off;
worker_processes 1;
pid $dir/nginx.pid;
error_log $harness_logs/nginx-error.log info;
events { worker_connections 64; }
rtmp {
    access_log $harness_logs/nginx-rtmp-access.log;
    server {
        listen 127.0.0.1:$port;
        application live { live on; $record }
    }
}
EOF
	harness_start_server nginx "$port" "$nginx" -p "$dir" -c "$dir/nginx.conf" -e "$harness_logs/nginx-error.log"
}

# ---- OBS Studio's configuration

# OBS Studio's language, as its settings dialog keeps it: [General] Language in global.ini (29, 30) and
# user.ini (31 and newer).
harness_set_obs_language() { # config, locale
	local ini
	for ini in global.ini user.ini; do
		sed -i '/^Language=/d' "$1/$ini"
		sed -i "/^\[General\]\$/a Language=$2" "$1/$ini"
	done
}

harness_write_if_missing() { [ -f "$1" ] || { mkdir -p "$(dirname "$1")" && cat >"$1"; }; }

# OBS Studio's settings in config (its obs-studio folder), where they are not there yet: no first-run wizard, no
# question on exit, no update check; one profile with a small x264 stream and one scene collection (without one,
# OBS Studio makes its own and ignores what it is asked at start). A websocket port starts obs-websocket on it
# without a password: only inside a private network namespace, it listens on every interface.
harness_write_obs_config() { # config, profile name, folder name, scene file, base WxH, video kb/s, [websocket port]
	local config=$1 name=$2 folder=$3 scene=$4 base_cx=${5%x*} base_cy=${5#*x} bitrate=$6 websocket=${7:-}
	# OBS Studio 30 and newer keep the general settings in user.ini as well.
	local ini
	for ini in global.ini user.ini; do
		harness_write_if_missing "$config/$ini" <<EOF
[General]
FirstRun=true
ConfirmOnExit=false
EnableAutoUpdates=false
[Basic]
Profile=$name
ProfileDir=$folder
SceneCollection=$name
SceneCollectionFile=$folder
$([ -n "$websocket" ] && printf '%s\n' "[OBSWebSocket]" FirstLoad=false ServerEnabled=true \
		"ServerPort=$websocket" AuthRequired=false AlertsEnabled=false)
EOF
	done
	harness_write_if_missing "$config/basic/profiles/$folder/basic.ini" <<EOF
[General]
Name=$name
[Video]
BaseCX=$base_cx
BaseCY=$base_cy
OutputCX=640
OutputCY=360
FPSType=0
FPSCommon=30
[Output]
Mode=Simple
[SimpleOutput]
VBitrate=$bitrate
ABitrate=128
StreamEncoder=x264
Preset=veryfast
EOF
	harness_write_if_missing "$config/basic/scenes/$folder.json" <"$scene"
}
