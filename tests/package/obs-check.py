# SPDX-License-Identifier: GPL-2.0-or-later
"""OBS Studio as installed in the root, with the plug-in from its package: the module loads from the system's
plug-in folder and finds its data there, the five docks show, the account dock names the package's version,
and OBS Studio quits cleanly with the module unloaded, no other line of ours in its log, and the five docks in
its saved layout."""

import base64
import configparser
import glob
import os
import sys

from obs_driver import DOCK_TITLES, DOCKS, LOADED_LINE, OBS_STUDIO, START_TIMEOUT, UNLOADED_LINE, Failure, Program
from obs_driver import describe, logger, read_text, showing, wait_for, walk

OUT = os.environ["VANTIRO_PACKAGE_OUT"]
MODULE = os.environ["VANTIRO_PACKAGE_MODULE"]
VERSION = os.environ["VANTIRO_PACKAGE_VERSION"]
OBS_CONFIG = os.path.join(os.environ["HOME"], ".config", "obs-studio")

NO_LOCALE = "Failed to load 'en-US' text for module: 'vantiro"

log = logger("package-test")


def expect(condition, message):
    if not condition:
        raise Failure(message)


def saved_dock_ids():
    """The dock identifiers in the layout OBS Studio saved at quit (Qt stores object names as UTF-16)."""
    found = set()
    for name in ("global.ini", "user.ini"):
        parser = configparser.RawConfigParser(strict=False)
        parser.optionxform = str
        parser.read(os.path.join(OBS_CONFIG, name), encoding="utf-8-sig")
        encoded = parser.get("BasicWindow", "DockState", fallback="")
        state = base64.b64decode(encoded) if encoded else b""
        found |= {dock_id for dock_id, _ in DOCKS if dock_id.encode("utf-16-be") in state}
    return found


def main():
    expect(not os.path.exists(os.path.join(OBS_CONFIG, "plugins")), "a user plug-in folder exists")
    obs = Program("OBS Studio", OBS_STUDIO, os.path.join(os.environ["HOME"], "obs-run"), os.path.join(OUT, "obs.out"))
    pid = obs.start()
    log(f"OBS Studio started (pid {pid})")
    try:
        log_file = wait_for("OBS Studio's log file",
                            lambda: obs.check_running() or sorted(glob.glob(os.path.join(OBS_CONFIG, "logs", "*.txt"))),
                            START_TIMEOUT)[-1]
        wait_for(f"{LOADED_LINE!r} in OBS Studio's log",
                 lambda: obs.check_running() or LOADED_LINE in read_text(log_file), START_TIMEOUT)
        maps = read_text(f"/proc/{pid}/maps")
        expect(MODULE in maps, f"OBS Studio has not mapped {MODULE}")
        log(f"the module loaded from {MODULE}")

        frames = obs.docks(DOCK_TITLES)
        wait_for("the five docks on screen", lambda: obs.check_running() or all(showing(f) for f in frames.values()))
        log("the five docks are on screen: " + ", ".join(DOCK_TITLES))
        version_line = f"Vantiro OBS Plugin v{VERSION}"
        labels = [describe(node)[1] for node in walk(frames["Vantiro Account"]) if describe(node)[0] == "label"]
        expect(version_line in labels, f"the account dock does not say {version_line!r}: {labels}")
        log(f"the account dock says {version_line!r}")

        code = obs.stop()
    except Exception:
        obs.kill()
        raise
    finally:
        for path in glob.glob(os.path.join(OBS_CONFIG, "logs", "*.txt")):
            with open(path, errors="replace") as src, open(os.path.join(OUT, "obs-" + os.path.basename(path)), "w") as dst:
                dst.write(src.read())
    text = read_text(log_file)
    expect(code == 0, f"OBS Studio exited with {code}")
    # Nothing of ours in the log but the load and unload lines: no failure, no word of a test service.
    ours = [line[line.index("[Vantiro]"):] for line in text.splitlines() if "[Vantiro]" in line]
    expect(ours == [LOADED_LINE, UNLOADED_LINE], f"the module's lines in OBS Studio's log: {ours}")
    expect(NO_LOCALE not in text, "OBS Studio did not find the module's data in the system's folder")
    expect(saved_dock_ids() == {dock_id for dock_id, _ in DOCKS}, f"the saved layout holds {saved_dock_ids()}")
    log("OBS Studio quit cleanly; its saved layout holds the five docks")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print(f"[package-test] FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
