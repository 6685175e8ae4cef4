#!/usr/bin/env bash
# The demo: the plug-in in Debian's OBS Studio, connected to the local demo service.
#   bash scripts/run.sh              opens OBS Studio with the docks on your display; follow the printed steps
#   bash scripts/run.sh --headless   the same session under Xvfb (also what happens without a display), walked
#                                    through by scripts/demo-walkthrough.py, which writes screenshots to docs/
#   bash scripts/run.sh --devhost    the development host (Qt 6) instead of OBS Studio
# Installs the Debian packages it needs, builds the module (Qt 5, against OBS Studio's own headers) and the
# service emulator, and keeps OBS Studio's configuration, the plug-in and the keyring of the demo in
# build/demo/: your own OBS Studio settings, scenes and stream key are never touched.
#   VANTIRO_DEMO_NO_BUILD=1                              use the builds that are there
#   VANTIRO_DEMO_DEV_BUILD=DIR, VANTIRO_DEMO_OBS_BUILD=DIR  build folders (default build/dev, build/system-obs)
#   VANTIRO_DEMO_DOCS=DIR                                where the headless run puts its screenshots (docs/)
#   VANTIRO_DEMO_WALKTHROUGH=FILE                        a walk-through script of your own (headless)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)

SERVICE_PORT=18480   # the module's built-in service URL (the dev and system-obs presets)
DOWNLOADS_PORT=18443 # the demo release's installer, over HTTPS
RTMP_PORT=1935       # the demo account's ingest
DEMO_EMAIL=demo@vantiro.test
DEMO_PASSWORD=demo-password

say() { if [ -t 1 ]; then printf '\033[1m[demo]\033[0m %s\n' "$*"; else printf '[demo] %s\n' "$*"; fi; }
fail() {
	printf '[demo] %s\n' "$*" >&2
	exit 1
}

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

if [ -z "${VANTIRO_DEMO_STAGE:-}" ]; then
	headless=0
	host=obs
	for arg in "$@"; do
		case "$arg" in
		--headless) headless=1 ;;
		--devhost) host=devhost ;;
		-h | --help)
			sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
			exit 0
			;;
		*) fail "unknown option: $arg (try --help)" ;;
		esac
	done
	[ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && headless=1
	started=$(date +%s)

	say "installing what the demo needs (Debian packages)"
	bash "$here/install-deps.sh" build qt5
	if [ "$host" = obs ] && ! bash "$here/install-deps.sh" obs; then
		say "OBS Studio could not be installed: using the development host instead"
		host=devhost
	fi
	[ "$host" = obs ] && ! command -v obs >/dev/null && host=devhost
	if [ "$host" = devhost ] || [ "$headless" = 1 ]; then
		bash "$here/install-deps.sh" session || say "some tools of the headless session could not be installed"
	fi

	demo=$repo/build/demo
	dev_build=${VANTIRO_DEMO_DEV_BUILD:-$repo/build/dev}
	obs_build=${VANTIRO_DEMO_OBS_BUILD:-$repo/build/system-obs}
	if [ "$headless" = 1 ]; then
		root=$demo/headless
		rm -rf "$root"
	else
		root=$demo/desktop
	fi
	config=$root/home/.config
	mkdir -p "$config" "$root/home/.local/share" "$root/home/.cache" "$demo/service"

	cd "$repo"
	jobs=$(nproc)
	if [ "${VANTIRO_DEMO_NO_BUILD:-}" != 1 ]; then
		say "building the service emulator (dev preset)"
		cmake --preset dev -B "$dev_build" >/dev/null
		targets=(--target vantiro-emulator)
		[ "$host" = devhost ] && targets+=(--target vantiro-devhost --target vantiro)
		cmake --build "$dev_build" -j "$jobs" "${targets[@]}"
		if [ "$host" = obs ]; then
			say "building the module for OBS Studio (system-obs preset: Qt 5, OBS Studio's own headers)"
			cmake --preset system-obs -B "$obs_build" >/dev/null
			cmake --build "$obs_build" -j "$jobs"
		fi
	fi
	if [ "$host" = obs ]; then
		cmake --install "$obs_build" --prefix "$config/obs-studio/plugins" >/dev/null
		say "plug-in installed into $config/obs-studio/plugins/vantiro"
	fi
	for f in "$dev_build/emulator/vantiro-emulator" \
		$([ "$host" = devhost ] && echo "$dev_build/host/devhost/vantiro-devhost"); do
		[ -x "$f" ] || fail "missing build output: $f"
	done

	# The namespaces OBS Studio runs in: a mount namespace lets it trust the demo's download certificate
	# through a bind-mounted copy of the system's CA folder (Qt 5 reads no environment variable for that);
	# headless, a network namespace of its own with only loopback keeps every port of the demo private.
	# On a desktop the browser must reach the service, so the network stays shared.
	want=()
	[ "$headless" = 1 ] && want=(--net)
	[ "$host" = obs ] && want+=(--mount)
	userns=()
	[ "$(id -u)" -ne 0 ] && userns=(--map-root-user)
	unshare_cmd=()
	if [ ${#want[@]} -gt 0 ]; then
		if [ "$headless" = 0 ] && [ "$(id -u)" -ne 0 ]; then
			# A browser started from inside a user namespace would run as its root: keep the desktop plain.
			want=()
		elif unshare "${want[@]}" "${userns[@]}" true 2>/dev/null; then
			unshare_cmd=(unshare "${want[@]}" "${userns[@]}" --)
		elif [ "$headless" = 1 ] && unshare --net "${userns[@]}" true 2>/dev/null; then
			unshare_cmd=(unshare --net "${userns[@]}" --)
			want=(--net)
		else
			want=()
		fi
	fi
	case " ${want[*]} " in *" --net "*) netns=1 ;; *) netns=0 ;; esac
	case " ${want[*]} " in *" --mount "*) mountns=1 ;; *) mountns=0 ;; esac
	if [ "$netns" = 0 ]; then
		for port in $SERVICE_PORT $DOWNLOADS_PORT $RTMP_PORT; do
			port_free "$port" || fail "port $port is in use on 127.0.0.1; stop what uses it and run again"
		done
	fi

	export VANTIRO_DEMO_STAGE=namespace VANTIRO_DEMO_REPO="$repo" VANTIRO_DEMO_ROOT="$root" \
		VANTIRO_DEMO_SERVICE_DIR="$demo/service" VANTIRO_DEMO_HOST="$host" VANTIRO_DEMO_HEADLESS="$headless" \
		VANTIRO_DEMO_NETNS="$netns" VANTIRO_DEMO_MOUNTNS="$mountns" VANTIRO_DEMO_STARTED="$started" \
		VANTIRO_DEMO_EMULATOR="$dev_build/emulator/vantiro-emulator" \
		VANTIRO_DEMO_DEVHOST="$dev_build/host/devhost/vantiro-devhost" \
		VANTIRO_DEMO_DOCS="${VANTIRO_DEMO_DOCS:-$repo/docs}"
	# OBS Studio, Qt and the keyring read their folders from these.
	export XDG_CONFIG_HOME="$config" XDG_DATA_HOME="$root/home/.local/share" XDG_CACHE_HOME="$root/home/.cache"
	if [ "$headless" = 1 ]; then
		export HOME="$root/home" XDG_RUNTIME_DIR="$root/runtime" TMPDIR="$root/tmp" GSETTINGS_BACKEND=memory \
			LANG=C.UTF-8 LC_ALL=C.UTF-8
		mkdir -p "$XDG_RUNTIME_DIR" "$TMPDIR"
		chmod 700 "$XDG_RUNTIME_DIR"
		unset DISPLAY WAYLAND_DISPLAY XAUTHORITY SESSION_MANAGER
	fi
	unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
	status=0
	"${unshare_cmd[@]}" bash "$0" || status=$?
	if [ "$headless" = 1 ]; then
		say "$([ $status -eq 0 ] && echo finished || echo FAILED) after $(($(date +%s) - started)) s (logs in $root/logs)"
	fi
	exit "$status"
fi

if [ "$VANTIRO_DEMO_STAGE" = namespace ]; then
	[ "$VANTIRO_DEMO_NETNS" = 1 ] && ip link set lo up
	export VANTIRO_DEMO_STAGE=session
	exec dbus-run-session -- bash "$0"
fi

# ---- inside the demo's session bus (and namespaces)
root=$VANTIRO_DEMO_ROOT
logs=$root/logs
mkdir -p "$logs"
config=$XDG_CONFIG_HOME/obs-studio
pids=()
cleanup() {
	for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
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
	fail "nobody took $1 on the session bus"
}
wait_for_port() { # name, port, pid
	for _ in $(seq 1 300); do
		kill -0 "$3" 2>/dev/null || fail "$1 exited early (see $logs/$1.out)"
		port_free "$2" || return 0
		sleep 0.05
	done
	fail "$1 does not listen on port $2"
}

# The demo's own keyring, unlocked without a prompt: no display yet, and a runtime folder of its own so
# that it never meets the keyring of your desktop session.
keyring_runtime=$root/keyring-runtime
mkdir -p "$keyring_runtime"
chmod 700 "$keyring_runtime"
eval "$(printf '%s' "vantiro-demo-keyring" | env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$keyring_runtime" \
	gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
wait_for_bus_name org.freedesktop.secrets
keyring_pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
	org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk '/uint32/ { print $2 }')
[ -n "$keyring_pid" ] && pids+=("$keyring_pid")

if [ "$VANTIRO_DEMO_HEADLESS" = 1 ]; then
	display_file=$root/display
	Xvfb -displayfd 9 -screen 0 1920x1200x24 -nolisten tcp -noreset 9>"$display_file" >"$logs/xvfb.log" 2>&1 &
	pids+=($!)
	for _ in $(seq 1 200); do
		[ "$(wc -l <"$display_file")" -ge 1 ] && break
		sleep 0.05
	done
	[ "$(wc -l <"$display_file")" -ge 1 ] || fail "Xvfb did not start"
	export DISPLAY=":$(tr -d '\n' <"$display_file")"
	dbus-update-activation-environment DISPLAY XDG_RUNTIME_DIR HOME GSETTINGS_BACKEND
	/usr/libexec/at-spi-bus-launcher --launch-immediately >"$logs/at-spi.log" 2>&1 &
	pids+=($!)
	wait_for_bus_name org.a11y.Bus
fi

# The account's ingest: nginx with the RTMP module, recording nothing.
rtmp=0
nginx=$(PATH=$PATH:/usr/sbin command -v nginx || true) # /usr/sbin is not on a user's PATH
if [ -n "$nginx" ] && [ -f /usr/lib/nginx/modules/ngx_rtmp_module.so ]; then
	mkdir -p "$root/nginx"
	cat >"$root/nginx/nginx.conf" <<EOF
load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;
$([ "$(id -u)" -eq 0 ] && echo "user root;")
daemon off;
master_process off;
worker_processes 1;
pid $root/nginx/nginx.pid;
error_log $logs/nginx-error.log info;
events { worker_connections 64; }
rtmp {
    access_log $logs/nginx-rtmp-access.log;
    server {
        listen 127.0.0.1:$RTMP_PORT;
        application live { live on; record off; }
    }
}
EOF
	"$nginx" -p "$root/nginx" -c "$root/nginx/nginx.conf" -e "$logs/nginx-error.log" >"$logs/nginx.out" 2>&1 &
	pids+=($!)
	wait_for_port nginx $RTMP_PORT $!
	rtmp=1
fi

"$VANTIRO_DEMO_EMULATOR" --port $SERVICE_PORT --demo "$VANTIRO_DEMO_SERVICE_DIR" --downloads-port $DOWNLOADS_PORT \
	--chat-interval "$([ "$VANTIRO_DEMO_HEADLESS" = 1 ] && echo 1200 || echo 2500)" \
	--log "$logs/emulator-requests.jsonl" >"$logs/emulator.out" 2>&1 &
pids+=($!)
wait_for_port emulator $SERVICE_PORT $!
wait_for_port emulator $DOWNLOADS_PORT "${pids[-1]}"
certificate=$VANTIRO_DEMO_SERVICE_DIR/downloads-cert.pem

# OBS Studio's Qt 5 trusts what is in the system's CA folder: inside the mount namespace that folder is a
# copy with the demo's download certificate added; outside it nothing changes.
trust=none
if [ "$VANTIRO_DEMO_HOST" = obs ] && [ "$VANTIRO_DEMO_MOUNTNS" = 1 ]; then
	certs=$root/ca-certificates
	rm -rf "$certs"
	cp -RP /etc/ssl/certs "$certs" # links kept, owner not (a user namespace cannot)
	cp "$certificate" "$certs/vantiro-demo-downloads.pem"
	ln -sf vantiro-demo-downloads.pem "$certs/$(openssl x509 -hash -noout -in "$certificate").0"
	cat "$certificate" >>"$certs/ca-certificates.crt"
	mount --bind "$certs" /etc/ssl/certs && trust=mount
elif [ "$VANTIRO_DEMO_HOST" = devhost ]; then
	trust=devhost
fi

# ---- OBS Studio's configuration in the demo's own folder
write_if_missing() { [ -f "$1" ] || { mkdir -p "$(dirname "$1")" && cat >"$1"; }; }
if [ "$VANTIRO_DEMO_HOST" = obs ]; then
	write_if_missing "$config/global.ini" <<EOF
[General]
FirstRun=true
ConfirmOnExit=false
EnableAutoUpdates=false
[Basic]
Profile=Vantiro Demo
ProfileDir=Vantiro_Demo
SceneCollection=Vantiro Demo
SceneCollectionFile=Vantiro_Demo
EOF
	write_if_missing "$config/basic/profiles/Vantiro_Demo/basic.ini" <<EOF
[General]
Name=Vantiro Demo
[Video]
BaseCX=1280
BaseCY=720
OutputCX=640
OutputCY=360
FPSType=0
FPSCommon=30
[Output]
Mode=Simple
[SimpleOutput]
VBitrate=1200
ABitrate=128
StreamEncoder=x264
Preset=veryfast
EOF
	write_if_missing "$config/basic/scenes/Vantiro_Demo.json" <"$here/demo-scene.json"
fi

if [ "$VANTIRO_DEMO_HEADLESS" = 1 ]; then
	say "headless: a walk-through signs in as $DEMO_EMAIL / $DEMO_PASSWORD, saves stream information, streams"
	say "for a few seconds, chats, and is offered version 0.3.4; pictures go to $VANTIRO_DEMO_DOCS"
	export VANTIRO_DEMO_LOGS="$logs" VANTIRO_DEMO_TRUST="$trust" VANTIRO_DEMO_CERT="$certificate" \
		VANTIRO_DEMO_RTMP="$rtmp"
	/usr/bin/python3 "${VANTIRO_DEMO_WALKTHROUGH:-$here/demo-walkthrough.py}"
	exit $?
fi

cat <<EOF

  ================================================================================
   Vantiro demo: $([ "$VANTIRO_DEMO_HOST" = obs ] && echo "OBS Studio" || echo "the development host") opens with the five Vantiro docks.

   1. In "Vantiro Account", sign in:   e-mail    $DEMO_EMAIL
                                       password  $DEMO_PASSWORD
   2. About 10 s after the start the plug-in's release check offers version 0.3.4:
      "No" for now ("Yes" downloads the installer and verifies its SHA-256).
   3. "Vantiro Channels" lists the account's channels on five platforms: tick the
      ones to stream to; "+ Add Channel" > "Twitch" opens the service's page in your
      browser, which connects the channel ("Refresh" lists it).
   4. "Vantiro Stream Information": edit the title, type two letters in a Twitch or
      Kick category to search, then "Save Stream Information".
   5. "Vantiro Stream Health" > "Start Streaming" streams to a local RTMP server$([ $rtmp = 1 ] || echo "
      (nginx's RTMP module is missing here: the stream will not connect)"); viewers
      start writing in "Vantiro Chat" within 10 s; write back from there.
   6. "Check for Updates" asks again.$([ $trust = none ] && echo " Its download fails here: the demo's certificate
      is trusted only inside a mount namespace, which needs root for a desktop session.")

   Demo configuration (not yours): $XDG_CONFIG_HOME/obs-studio
   Close the window to end the demo.
  ================================================================================

EOF
if [ "$VANTIRO_DEMO_HOST" = obs ]; then
	(cd "$root" && obs --multi --disable-missing-files-check >"$logs/obs.out" 2>&1) || true
else
	"$VANTIRO_DEMO_DEVHOST" --trust-cert "$certificate" >"$logs/devhost.out" 2>&1 || true
fi
