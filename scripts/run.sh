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
#   VANTIRO_DEMO_THEME=NAME                              OBS Studio's theme (Acri, Dark, Grey, Light, Rachni, System,
#                                                        Yami); the headless run's pictures get its name (-light.png)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
# shellcheck source-path=SCRIPTDIR source=obs-harness/isolated-session.sh
source "$here/obs-harness/isolated-session.sh" demo
harness_continue_stage

SERVICE_PORT=18480   # the module's built-in service URL (the dev and system-obs presets)
DOWNLOADS_PORT=18443 # the demo release's installer, over HTTPS
RTMP_PORT=1935       # the demo account's ingest
DEMO_EMAIL=demo@vantiro.test
DEMO_PASSWORD=demo-password

if [ -z "$harness_stage" ]; then
	headless=0
	host=obs
	for arg in "$@"; do
		case "$arg" in
		--headless) headless=1 ;;
		--devhost) host=devhost ;;
		-h | --help)
			sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'
			exit 0
			;;
		*) harness_fail "unknown option: $arg (try --help)" ;;
		esac
	done
	[ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && headless=1
	started=$(date +%s)

	harness_say "installing what the demo needs (Debian packages)"
	bash "$here/install-deps.sh" build qt5
	if [ "$host" = obs ] && ! bash "$here/install-deps.sh" obs; then
		harness_say "OBS Studio could not be installed: using the development host instead"
		host=devhost
	fi
	[ "$host" = obs ] && ! command -v obs >/dev/null && host=devhost
	if [ "$host" = devhost ] || [ "$headless" = 1 ]; then
		bash "$here/install-deps.sh" session ||
			harness_say "some tools of the headless session could not be installed"
	fi

	demo=$repo/build/demo
	dev_build=$(cd "$repo" && realpath -m "${VANTIRO_DEMO_DEV_BUILD:-build/dev}")
	obs_build=$(cd "$repo" && realpath -m "${VANTIRO_DEMO_OBS_BUILD:-build/system-obs}")
	if [ "$headless" = 1 ]; then
		root=$demo/headless
		rm -rf "$root"
	else
		root=$demo/desktop
	fi
	config=$root/home/.config
	mkdir -p "$config" "$demo/service"

	cd "$repo"
	if [ "${VANTIRO_DEMO_NO_BUILD:-}" != 1 ]; then
		harness_say "building the service emulator (dev preset)"
		if [ "$host" = devhost ]; then
			harness_build_emulator "$dev_build" vantiro-devhost vantiro
		else
			harness_build_emulator "$dev_build"
		fi
		if [ "$host" = obs ]; then
			harness_say "building the module for OBS Studio (system-obs preset: Qt 5, OBS Studio's own headers)"
			harness_build_module "$obs_build"
		fi
	fi
	if [ "$host" = obs ]; then
		cmake --install "$obs_build" --prefix "$config/obs-studio/plugins" >/dev/null
		harness_say "plug-in installed into $config/obs-studio/plugins/vantiro"
	fi
	for f in "$dev_build/emulator/vantiro-emulator" \
		$([ "$host" = devhost ] && echo "$dev_build/host/devhost/vantiro-devhost"); do
		[ -x "$f" ] || harness_fail "missing build output: $f"
	done

	# The namespaces OBS Studio runs in: a mount namespace lets it trust the demo's download certificate
	# through a bind-mounted copy of the system's CA folder (Qt 5 reads no environment variable for that);
	# headless, a network namespace of its own with only loopback keeps every port of the demo private.
	# On a desktop the browser must reach the service, so the network stays shared.
	want=()
	[ "$headless" = 1 ] && want=(--net)
	[ "$host" = obs ] && want+=(--mount)
	if [ ${#want[@]} -gt 0 ]; then
		if [ "$headless" = 0 ] && [ "$(id -u)" -ne 0 ]; then
			# A browser started from inside a user namespace would run as its root: keep the desktop plain.
			want=()
		elif unshare "${want[@]}" "${harness_userns[@]}" true 2>/dev/null; then
			:
		elif [ "$headless" = 1 ] && unshare --net "${harness_userns[@]}" true 2>/dev/null; then
			want=(--net)
		else
			want=()
		fi
	fi
	case " ${want[*]} " in *" --net "*) netns=1 ;; *) netns=0 ;; esac
	case " ${want[*]} " in *" --mount "*) mountns=1 ;; *) mountns=0 ;; esac
	if [ "$netns" = 0 ]; then
		for port in $SERVICE_PORT $DOWNLOADS_PORT $RTMP_PORT; do
			harness_port_free "$port" ||
				harness_fail "port $port is in use on 127.0.0.1; stop what uses it and run again"
		done
	fi

	export VANTIRO_DEMO_REPO="$repo" VANTIRO_DEMO_ROOT="$root" \
		VANTIRO_DEMO_SERVICE_DIR="$demo/service" VANTIRO_DEMO_HOST="$host" VANTIRO_DEMO_HEADLESS="$headless" \
		VANTIRO_DEMO_MOUNTNS="$mountns" VANTIRO_DEMO_STARTED="$started" \
		VANTIRO_DEMO_EMULATOR="$dev_build/emulator/vantiro-emulator" \
		VANTIRO_DEMO_DEVHOST="$dev_build/host/devhost/vantiro-devhost" \
		VANTIRO_DEMO_DOCS="${VANTIRO_DEMO_DOCS:-$repo/docs}"
	if [ "$headless" = 1 ]; then
		harness_use_private_home "$root"
	else
		harness_use_config_folders "$root"
	fi
	status=0
	unshare_options=()
	[ ${#want[@]} -gt 0 ] && unshare_options=("${want[@]}" "${harness_userns[@]}")
	harness_run_isolated "${unshare_options[@]}" || status=$?
	if [ "$headless" = 1 ]; then
		outcome=$([ $status -eq 0 ] && echo finished || echo FAILED)
		harness_say "$outcome after $(($(date +%s) - started)) s (logs in $root/logs)"
	fi
	exit "$status"
fi

# ---- inside the demo's session bus (and namespaces)
root=$VANTIRO_DEMO_ROOT
logs=$root/logs
config=$XDG_CONFIG_HOME/obs-studio
harness_begin_session "$logs"

# The demo's own keyring, unlocked without a prompt, with a runtime folder of its own so that it never meets
# the keyring of your desktop session.
harness_start_keyring vantiro-demo-keyring "$root/keyring-runtime"
if [ "$VANTIRO_DEMO_HEADLESS" = 1 ]; then
	harness_start_display 1920x1200
fi

# The account's ingest: nginx with the RTMP module, recording nothing.
rtmp=0
if harness_rtmp_ingest_available; then
	harness_start_rtmp_ingest "$root/nginx" $RTMP_PORT
	rtmp=1
fi

harness_start_server emulator $SERVICE_PORT "$VANTIRO_DEMO_EMULATOR" --port $SERVICE_PORT \
	--demo "$VANTIRO_DEMO_SERVICE_DIR" --downloads-port $DOWNLOADS_PORT \
	--chat-interval "$([ "$VANTIRO_DEMO_HEADLESS" = 1 ] && echo 1200 || echo 2500)" \
	--log "$logs/emulator-requests.jsonl"
harness_wait_for_port emulator $DOWNLOADS_PORT "${harness_pids[-1]}"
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

# ---- OBS Studio's configuration in the demo's own folder, kept from one desktop session to the next
if [ "$VANTIRO_DEMO_HOST" = obs ]; then
	harness_write_obs_config "$config" "Vantiro Demo" Vantiro_Demo "$here/demo-scene.json" 1280x720 1200
	# OBS Studio 29 keeps its theme here (30 and newer under [Appearance]).
	sed -i '/^CurrentTheme3=/d' "$config/global.ini"
	if [ -n "${VANTIRO_DEMO_THEME:-}" ]; then
		sed -i "/^\[General\]\$/a CurrentTheme3=$VANTIRO_DEMO_THEME" "$config/global.ini"
	fi
fi

if [ "$VANTIRO_DEMO_HEADLESS" = 1 ]; then
	harness_say "headless: a walk-through signs in as $DEMO_EMAIL / $DEMO_PASSWORD, saves stream information, streams"
	harness_say "for a few seconds, chats, and is offered version 0.3.4; pictures go to $VANTIRO_DEMO_DOCS"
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
