#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# OBS Studio as the system has it installed, started headless in a private network (loopback only), with
# a private HOME, session bus, unlocked keyring, Xvfb and the accessibility bus; obs-check.py drives it.
#   obs-session.sh OUT      (VANTIRO_PACKAGE_MODULE, VANTIRO_PACKAGE_VERSION from in-root.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
# shellcheck source-path=SCRIPTDIR source=../../scripts/obs-harness/isolated-session.sh
source "$repo/scripts/obs-harness/isolated-session.sh" package-test
harness_continue_stage

if [ -z "$harness_stage" ]; then
	root=$(mktemp -d "${TMPDIR:-/tmp}/vantiro-package.XXXXXX")
	export VANTIRO_PACKAGE_OUT=$1 VANTIRO_PACKAGE_ROOT=$root
	harness_use_private_home "$root"
	status=0
	harness_run_isolated --net || status=$?
	rm -rf "$root"
	exit "$status"
fi

harness_begin_session "$VANTIRO_PACKAGE_OUT"
harness_start_keyring vantiro-package-keyring "$XDG_RUNTIME_DIR"
harness_start_display 1600x1000
# No user plug-in folder: the module can only come from the system's.
config=$XDG_CONFIG_HOME/obs-studio
harness_write_obs_config "$config" Vantiro Vantiro "$repo/tests/e2e/blank-scene.json" 640x360 800
PYTHONPATH=$repo/scripts/obs-harness /usr/bin/python3 "$here/obs-check.py"
