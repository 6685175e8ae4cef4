#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs one test program in a world of its own: throw-away HOME, XDG and temporary
# folders, a private D-Bus session and, unless VANTIRO_TEST_KEYRING says
# otherwise, an unlocked gnome-keyring as the credential store.
#   VANTIRO_TEST_KEYRING=unlocked (default) | locked | none | kwallet
# kwallet: KWallet's daemon with its wallet opened as at a KDE login, and the
# desktop said to be KDE so that QtKeychain picks KWallet.
set -euo pipefail

if [ -z "${VANTIRO_ISOLATED:-}" ]; then
  root=$(mktemp -d "${TMPDIR:-/tmp}/vantiro-test.XXXXXX")
  trap 'rm -rf "$root"' EXIT
  export VANTIRO_ISOLATED=1 HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" \
    XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" TMPDIR="$root/tmp"
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  status=0
  dbus-run-session -- bash "$0" "$@" || status=$?
  exit "$status"
fi

case "${VANTIRO_TEST_KEYRING:-unlocked}" in
  unlocked)
    eval "$(printf '%s' "vantiro-test-keyring" | gnome-keyring-daemon --unlock --components=secrets)"
    export GNOME_KEYRING_CONTROL
    ;;
  locked)
    eval "$(gnome-keyring-daemon --start --components=secrets)"
    export GNOME_KEYRING_CONTROL
    ;;
  kwallet)
    kwallet_pid=$(python3 "$(dirname "$0")/start-kwallet.py" "$TMPDIR/kwalletd.log")
    export XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5
    ;;
  none) ;;
  *) echo "unknown VANTIRO_TEST_KEYRING: $VANTIRO_TEST_KEYRING" >&2; exit 2 ;;
esac

store_name=org.freedesktop.secrets
[ "${VANTIRO_TEST_KEYRING:-}" = kwallet ] && store_name=org.kde.kwalletd5
if [ "${VANTIRO_TEST_KEYRING:-unlocked}" != none ]; then
  # The daemon claims its bus name a moment after it returns.
  for _ in $(seq 1 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:$store_name 2>/dev/null | grep -q 'boolean true'; then
      break
    fi
    sleep 0.05
  done
fi

status=0
"$@" || status=$?
[ -n "${kwallet_pid:-}" ] && { kill "$kwallet_pid" 2>/dev/null || true; }
exit "$status"
