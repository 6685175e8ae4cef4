#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The demo: the plug-in in Debian's OBS Studio, connected to the local demo service.
#   bash scripts/run.sh              opens OBS Studio with the docks on your display; follow the printed steps
#   bash scripts/run.sh --headless   the same session under Xvfb (also what happens without a display), walked
#                                    through by scripts/demo-walkthrough.py, which writes screenshots to docs/
#   bash scripts/run.sh --devhost    the development host (Qt 6) instead of OBS Studio
#   bash scripts/run.sh --obs 30     the same demo (with --headless too) in OBS Studio 30.2 from a Debian 13 root,
#   bash scripts/run.sh --obs 32     or 32.2 from a Debian testing root (scripts/debian-root.sh), not the system's
# Installs the Debian packages it needs, builds the module against the headers of the OBS Studio it runs in
# (Qt 5 for OBS Studio 29, Qt 6 for 30 and newer: the installed version decides) and the service emulator,
# and keeps OBS Studio's configuration, the plug-in and the keyring of the demo in build/demo/ (build/demo-obsN
# for --obs): your own OBS Studio settings, scenes and stream key are never touched.
#   VANTIRO_DEMO_NO_BUILD=1                              use the builds that are there
#   VANTIRO_DEMO_DEV_BUILD=DIR, VANTIRO_DEMO_OBS_BUILD=DIR  build folders (default build/dev, build/system-obs,
#                                                        build/demo-obs-qt6 or build/root-SUITE)
#   VANTIRO_DEMO_DOCS=DIR                                where the headless run puts its screenshots (docs/)
#   VANTIRO_DEMO_WALKTHROUGH=FILE                        a walk-through script of your own (headless)
#   VANTIRO_DEMO_THEME=NAME                              OBS Studio's theme (Acri, Dark, Grey, Light, Rachni, System,
#                                                        Yami); the headless run's pictures get its name (-light.png)
#   VANTIRO_DEMO_LOCALE=LOCALE                           OBS Studio's language (de-DE, ja-JP, ...; default: as it
#                                                        is set, English in a new demo); the development host's too
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
# shellcheck source-path=SCRIPTDIR source=obs-harness/isolated-session.sh
source "$here/obs-harness/isolated-session.sh" demo

SERVICE_PORT=18480   # the module's built-in service URL (the dev and demo-obs presets)
DOWNLOADS_PORT=18443 # the demo release's installer, over HTTPS
RTMP_PORT=1935       # the demo account's ingest
DEMO_EMAIL=demo@vantiro.test
DEMO_PASSWORD=demo-password

demo_emulator() { # the demo service (built here, so it runs outside any root)
	exec "$VANTIRO_DEMO_EMULATOR" --port $SERVICE_PORT --demo "$VANTIRO_DEMO_SERVICE_DIR" --downloads-port $DOWNLOADS_PORT \
		--chat-interval "$([ "$VANTIRO_DEMO_HEADLESS" = 1 ] && echo 1200 || echo 2500)" \
		--log "$VANTIRO_DEMO_ROOT/logs/emulator-requests.jsonl"
}

if [ "$harness_stage" = namespace ] && [ -n "${VANTIRO_DEMO_SUITE:-}" ] && [ -z "${VANTIRO_DEMO_IN_ROOT:-}" ]; then
	# OBS Studio from a root: the emulator here, everything else in the root, in the same network.
	[ "$VANTIRO_HARNESS_NETNS" = 1 ] && ip link set lo up
	mkdir -p "$VANTIRO_DEMO_ROOT/logs"
	demo_emulator >"$VANTIRO_DEMO_ROOT/logs/emulator.out" 2>&1 &
	emulator_pid=$!
	harness_logs=$VANTIRO_DEMO_ROOT/logs harness_wait_for_port emulator $DOWNLOADS_PORT $emulator_pid
	status=0
	binds=("$repo" "$VANTIRO_DEMO_ROOT" "$VANTIRO_DEMO_SERVICE_DIR")
	mkdir -p "$VANTIRO_DEMO_DOCS" && binds+=("$VANTIRO_DEMO_DOCS")
	VANTIRO_DEMO_IN_ROOT=1 VANTIRO_DEMO_EMULATOR_PID=$emulator_pid VANTIRO_DEMO_MOUNTNS=1 \
		VANTIRO_HARNESS_STAGE=namespace VANTIRO_HARNESS_NETNS=0 \
		harness_enter_root "$VANTIRO_DEMO_SUITE" "${binds[@]}" -- bash "$here/run.sh" || status=$?
	kill $emulator_pid 2>/dev/null || true
	wait $emulator_pid 2>/dev/null || true
	exit "$status"
fi
harness_continue_stage

if [ -z "$harness_stage" ]; then
	headless=0
	host=obs
	obs_from_root=""
	while [ $# -gt 0 ]; do
		case "$1" in
		--headless) headless=1 ;;
		--devhost) host=devhost ;;
		--obs)
			case "${2:-}" in
			30) obs_from_root=trixie ;;
			32) obs_from_root=forky ;;
			*) harness_fail "--obs takes 30 (OBS Studio 30.2, Debian 13) or 32 (32.2, Debian testing)" ;;
			esac
			shift
			;;
		-h | --help)
			sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'
			exit 0
			;;
		*) harness_fail "unknown option: $1 (try --help)" ;;
		esac
		shift
	done
	[ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && headless=1
	[ -n "$obs_from_root" ] && [ "$host" = devhost ] && harness_fail "--obs and --devhost do not go together"
	started=$(date +%s)

	harness_say "installing what the demo needs (Debian packages)"
	bash "$here/install-deps.sh" demo
	obs_major=""
	if [ -n "$obs_from_root" ]; then
		bash "$here/install-deps.sh" roots
		harness_say "making the Debian $obs_from_root root with its OBS Studio (cached; a few minutes the first time)"
		bash "$here/debian-root.sh" make "$obs_from_root" >/dev/null
	else
		if [ "$host" = obs ] && ! bash "$here/install-deps.sh" obs; then
			harness_say "OBS Studio could not be installed: using the development host instead"
			host=devhost
		fi
		[ "$host" = obs ] && ! command -v obs >/dev/null && host=devhost
		if [ "$host" = obs ]; then
			# The module is built against the installed OBS Studio's own headers, with the Qt it was built with.
			obs_major=$(pkg-config --modversion libobs 2>/dev/null | cut -d. -f1)
			[ -n "$obs_major" ] || harness_fail "cannot tell the installed OBS Studio's version (pkg-config libobs)"
			[ "$obs_major" -ge 30 ] || bash "$here/install-deps.sh" qt5
			harness_say "OBS Studio $(pkg-config --modversion libobs) is installed"
		fi
		if [ "$host" = devhost ] || [ "$headless" = 1 ]; then
			bash "$here/install-deps.sh" session ||
				harness_say "some tools of the headless session could not be installed"
		fi
	fi

	demo=$repo/build/demo${obs_from_root:+-obs$([ "$obs_from_root" = trixie ] && echo 30 || echo 32)}
	dev_build=$(cd "$repo" && realpath -m "${VANTIRO_DEMO_DEV_BUILD:-build/dev}")
	if [ -n "$obs_from_root" ]; then
		default_obs_build=build/root-$obs_from_root
	elif [ "${obs_major:-0}" -ge 30 ]; then
		default_obs_build=build/demo-obs-qt6
	else
		default_obs_build=build/system-obs
	fi
	obs_build=$(cd "$repo" && realpath -m "${VANTIRO_DEMO_OBS_BUILD:-$default_obs_build}")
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
		if [ -n "$obs_from_root" ]; then
			harness_say "building the module in the $obs_from_root root (Qt 6, against its OBS Studio's own headers)"
			harness_build_module_in_root "$obs_from_root" "$obs_build"
		elif [ "$host" = obs ] && [ "$obs_major" -ge 30 ]; then
			harness_say "building the module for OBS Studio (demo-obs-qt6 preset: Qt 6, OBS Studio's own headers, the local emulator)"
			harness_build_module "$obs_build" demo-obs-qt6
		elif [ "$host" = obs ]; then
			harness_say "building the module for OBS Studio (demo-obs preset: Qt 5, OBS Studio's own headers, the local emulator)"
			harness_build_module "$obs_build"
		fi
	fi
	if [ -n "$obs_from_root" ]; then
		# What cmake --install puts there; the build's own install script holds the root's paths.
		plugin=$config/obs-studio/plugins/vantiro
		mkdir -p "$plugin/bin/64bit" "$plugin/data"
		cp "$obs_build/module/vantiro.so" "$plugin/bin/64bit/"
		cp -R "$repo/data/locale" "$plugin/data/"
		harness_say "plug-in installed into $plugin"
	elif [ "$host" = obs ]; then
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
	# The root brings its own mount namespace.
	[ "$host" = obs ] && [ -z "$obs_from_root" ] && want+=(--mount)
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
		VANTIRO_DEMO_DOCS="${VANTIRO_DEMO_DOCS:-$([ -n "$obs_from_root" ] && echo "$root/pictures" || echo "$repo/docs")}" \
		VANTIRO_DEMO_SUITE="$obs_from_root"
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

if [ -n "${VANTIRO_DEMO_IN_ROOT:-}" ]; then
	harness_servers+=" emulator=$VANTIRO_DEMO_EMULATOR_PID" # started outside the root, in the same network
else
	harness_start_server emulator $SERVICE_PORT demo_emulator
	harness_wait_for_port emulator $DOWNLOADS_PORT "${harness_pids[-1]}"
fi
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
	[ -z "${VANTIRO_DEMO_LOCALE:-}" ] || harness_set_obs_language "$config" "$VANTIRO_DEMO_LOCALE"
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
	"$VANTIRO_DEMO_DEVHOST" --trust-cert "$certificate" ${VANTIRO_DEMO_LOCALE:+--locale "$VANTIRO_DEMO_LOCALE"} \
		>"$logs/devhost.out" 2>&1 || true
fi
