#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs what the tests need, then builds and runs the whole suite: the
# development build, the sanitizer build, the module for Qt 5, and the
# end-to-end tests in OBS Studio 29, 30.2 and 32.2.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
bash scripts/install-deps.sh build qt5 obs package checks roots

step() { printf '\n==== %s\n' "$*"; }

step "licence line in every source file"
bash tests/package/licence-lines.sh
step "AppStream metainfo and the Flatpak extension's manifest"
bash tests/package/metadata.sh

step "development build and tests"
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs"
# The docks are measured in the themes of OBS Studio 29 (installed here) and 30 (Debian 13's root).
themes30="$(bash scripts/debian-root.sh make trixie)/usr/share/obs/obs-studio/themes"
VANTIRO_OBS_THEMES="/usr/share/obs/obs-studio/themes:$themes30" ctest --preset dev -j "$jobs"

# ---- scaling: ten times the items of each dock list may cost at most twelve times the time,
# measured as ratios within one run (the absolute budgets are scripts/bench.sh's)
step "scaling of the dock lists"
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs" --target scaling-check
QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='qt.qpa.*=false' VANTIRO_TEST_KEYRING=none \
  bash tests/support/run-isolated.sh "$PWD/build/bench/bench/scaling-check" 2>/dev/null |
  grep -v '^This plugin does not support'

step "module for Qt 5"
cmake --preset qt5 >/dev/null
cmake --build --preset qt5 -j "$jobs"

step "AddressSanitizer and UndefinedBehaviorSanitizer build and tests"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --preset asan -j "$jobs"

# ---- fuzzing: every reader of service data, a bounded time each, in the sanitizer build
step "fuzzing the readers of service data"
bash scripts/fuzz.sh

# ---- end-to-end: the Qt 5 module built against OBS Studio's own files, in Debian's real OBS Studio
step "end-to-end test in OBS Studio"
bash scripts/install-deps.sh obs
bash tests/e2e/run.sh
# with a window manager, maximised on a laptop's screen
VANTIRO_E2E_NO_BUILD=1 bash tests/e2e/run.sh --wm --screen 1366x768
VANTIRO_E2E_NO_BUILD=1 bash tests/e2e/run.sh --wm --screen 1280x720
# in OBS Studio's language: German, among the longest translations, on a laptop's screen
VANTIRO_E2E_NO_BUILD=1 bash tests/e2e/run.sh --wm --screen 1366x768 --locale de-DE

# ---- end-to-end in OBS Studio 30.2 (Debian 13) and 32.2 (Debian testing), each in a root of its release
# with the Qt 6 module built there against its own headers; both roots made at once, cached on the machine
step "end-to-end test in OBS Studio 30.2 and 32.2 (Debian 13 and testing roots)"
bash scripts/debian-root.sh make trixie >/dev/null &
trixie_root=$!
bash scripts/debian-root.sh make forky >/dev/null &
forky_root=$!
wait $trixie_root
wait $forky_root
bash tests/e2e/run.sh --root trixie
VANTIRO_E2E_NO_BUILD=1 bash tests/e2e/run.sh --root trixie --wm --screen 1366x768
VANTIRO_E2E_NO_BUILD=1 bash tests/e2e/run.sh --root trixie --wm --screen 1280x720
# Japanese: another script, drawn by a CJK font (Debian 13's fonts-noto-cjk in the root)
VANTIRO_E2E_NO_BUILD=1 bash tests/e2e/run.sh --root trixie --wm --screen 1366x768 --locale ja-JP
bash tests/e2e/run.sh --root forky
VANTIRO_E2E_NO_BUILD=1 bash tests/e2e/run.sh --root forky --wm --screen 1366x768
# the same on OBS Studio's Wayland platform (the modules built above), in a headless weston
VANTIRO_E2E_NO_BUILD=1 bash tests/e2e/run.sh --root trixie --wayland
VANTIRO_E2E_NO_BUILD=1 bash tests/e2e/run.sh --root forky --wayland

# ---- the Debian packages: the source package and both releases' packages built with dpkg-buildpackage
# and checked by lintian; each installed with apt in a fresh root of its release (the Debian 13 one also in
# Debian testing), OBS Studio loading it, and purged; piuparts on both; published in a signed apt repository,
# upgraded from it and kept across the upgrade to Debian 13; a second build gives the same bytes
step "Debian packages built and checked by lintian"
debs=$(bash scripts/package.sh all)
mapfile -t debs <<<"$debs"
export VANTIRO_PACKAGE_DEB_debian12=${debs[0]} VANTIRO_PACKAGE_DEB_debian13=${debs[1]}
bash tests/package/lint.sh
step "Debian packages installed, loaded by OBS Studio and purged in fresh Debian 12, 13 and testing roots"
bash tests/package/run.sh
step "piuparts on the Debian 12 and 13 packages"
bash tests/package/piuparts.sh
step "the signed apt repository: install, upgrade, and the upgrade from Debian 12 to 13"
bash tests/package/apt-repository.sh
step "the Debian packages built again give the same bytes"
bash tests/package/reproducible.sh --against build/packages
