#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the Debian packages the project needs. Groups: build (default), qt5, demo (what scripts/run.sh
# builds with, on any release), obs, session (the
# headless desktop, ingest and accessibility tools of obs without OBS Studio itself), stress (the load
# of scripts/stress.sh), package (what building this system's Debian package takes: Qt 5 on Debian 12,
# Qt 6 on later releases), checks (lintian, piuparts and the metainfo validator for the built
# packages, apt-ftparchive for their apt repository), roots (making root file systems of other Debian releases with
# scripts/debian-root.sh).
set -euo pipefail

build_pkgs=(cmake ninja-build g++ pkg-config git
  qt6-base-dev qt6-httpserver-dev qt6-websockets-dev qtkeychain-qt6-dev
  libsecret-1-0 gnome-keyring dbus-daemon dbus-bin libsecret-tools openssl fonts-dejavu-core
  libbenchmark-dev clang libclang-rt-14-dev)
qt5_pkgs=(qtbase5-dev qtkeychain-qt5-dev)
# The demo's builds (the emulator, the Qt 6 module) on any Debian release, without the test-only tools.
demo_pkgs=(cmake ninja-build g++ pkg-config qt6-base-dev qtkeychain-qt6-dev
  libsecret-1-0 gnome-keyring dbus-daemon dbus-bin libsecret-tools openssl fonts-dejavu-core)
session_pkgs=(xvfb xauth mesa-utils libgl1-mesa-dri nginx libnginx-mod-rtmp
  x11-utils xdotool imagemagick at-spi2-core python3-gi gir1.2-atspi-2.0 iproute2 openbox wmctrl)
# gdb reads the core of a crashed OBS Studio into the end-to-end logs; OBS Studio in Japanese, Korean or
# Chinese needs a font with their characters.
obs_pkgs=(obs-studio libobs-dev gdb fonts-noto-cjk "${session_pkgs[@]}")
stress_pkgs=(stress-ng)
package_pkgs=(debhelper dpkg-dev cmake g++ libobs-dev xz-utils)
if [ "$(. /etc/os-release && echo "${VERSION_ID:-}")" = 12 ]; then
  package_pkgs+=(qtbase5-dev qtkeychain-qt5-dev)
else
  package_pkgs+=(qt6-base-dev qtkeychain-qt6-dev)
fi
checks_pkgs=(lintian piuparts appstream apt-utils gnupg)
# KWallet as a second real credential store in the session tests (KWallet 5's daemon, which Debian 12's
# QtKeychain speaks to, and its start-up helper's python3).
if [ "$(. /etc/os-release && echo "${VERSION_ID:-}")" = 12 ]; then
  build_pkgs+=(libkf5wallet-bin python3)
fi
roots_pkgs=(mmdebstrap)
[ "$(id -u)" -ne 0 ] && roots_pkgs+=(uidmap) # mmdebstrap's user namespace as a normal user

want=()
for group in "${@:-build}"; do
  case "$group" in
    build) want+=("${build_pkgs[@]}") ;;
    qt5) want+=("${qt5_pkgs[@]}") ;;
    demo) want+=("${demo_pkgs[@]}") ;;
    obs) want+=("${obs_pkgs[@]}") ;;
    session) want+=("${session_pkgs[@]}") ;;
    stress) want+=("${stress_pkgs[@]}") ;;
    package) want+=("${package_pkgs[@]}") ;;
    checks) want+=("${checks_pkgs[@]}") ;;
    roots) want+=("${roots_pkgs[@]}") ;;
    *) echo "unknown package group: $group" >&2; exit 2 ;;
  esac
done

# Installing a package that is already there upgrades it: ask only for the missing ones.
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
