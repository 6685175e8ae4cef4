#!/usr/bin/python3
"""The plug-in's start-up in the real OBS Studio, measured.

Runs in the world tests/e2e/run.sh makes (bench/obs-startup.sh starts it so): a private network with the
service emulator, a keyring, Xvfb, the module installed. OBS Studio starts VANTIRO_STARTUP_RUNS times with the
stored demo session, then once signed out; the module, started with VANTIRO_STARTUP_PROBE=1, writes what it
measured into OBS Studio's log once the docks show data, and OBS Studio's profiler summary at quit gives
obs_init_module of our module and of obs-websocket from the same run. Prints a row per run and the budgets:
our UI-thread work from the finished-loading event until the docks show data under 60 ms, no pass of the
event loop with more than 16 ms of ours.
"""

import os
import re
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "obs-harness"))
from obs_driver import (  # noqa: E402
    DEMO_SESSION_TOKEN,
    DOCK_TITLES,
    START_TIMEOUT,
    Failure,
    ObsStudio,
    clear_session_token,
    init_module_ms,
    logger,
    store_session_token,
)

OUT = os.environ["VANTIRO_E2E_OUT"]
ROOT = os.environ["VANTIRO_E2E_ROOT"]
RUNS = int(os.environ.get("VANTIRO_STARTUP_RUNS", "3"))
# 0: OBS Studio without the accessibility interface, as most streamers run it (its bridge works for every
# widget shown); the windows are then seen by their X titles only.
ACCESSIBLE = os.environ.get("VANTIRO_STARTUP_ACCESSIBILITY", "1") != "0"
OBS_CONFIG = os.path.join(os.environ["HOME"], ".config", "obs-studio")
WORK_BUDGET_MS = 60
PASS_BUDGET_MS = 16

TIMING = "[Vantiro] Start-up timing"
TIMING_FIGURES = re.compile(
    r"Start-up timing \((?P<state>[^)]*)\): (?P<work>[0-9.]+) ms of UI-thread work .* showed data "
    r"(?P<after>[0-9]+) ms later, longest pass (?P<longest>[0-9.]+) ms, (?P<passes>[0-9]+) passes "
    r"\(handlers (?P<handlers>[0-9.]+) ms, layout (?P<layout>[0-9.]+) ms, paint (?P<paint>[0-9.]+) ms, "
    r"other events (?P<other>[0-9.]+) ms\); (?P<load>[0-9.]+) ms at load"
)
# Only the question of a newer version can come up by itself (ten seconds after the start).
KNOWN_WINDOWS = {"Vantiro Update Available": "No"}

log = logger("obs-startup")


def measure(number, signed_in):
    """One start of OBS Studio: the figures of its timing line and of its profiler summary."""
    if signed_in:
        store_session_token(DEMO_SESSION_TOKEN)
    else:
        clear_session_token()
    obs = ObsStudio(OBS_CONFIG, os.path.join(ROOT, f"startup-run{number}"),
                    os.path.join(OUT, f"startup-run{number}.out"), main_title=lambda title: title.startswith("OBS "),
                    dock_titles=DOCK_TITLES, known_windows=KNOWN_WINDOWS, accessible=ACCESSIBLE)
    try:
        obs.start()
        line = obs.wait_for_log(TIMING, START_TIMEOUT)
        if ACCESSIBLE:
            obs.application()
            obs.settle_windows(log)
        else:
            # Qt names a window without a title after the program ("obs"): the preview and such.
            others = [title for title in obs.x_window_titles()
                      if title not in ("", "obs") and not title.startswith("OBS ") and title not in DOCK_TITLES]
            if others:
                raise Failure(f"OBS Studio opened windows in run {number}: {others}")
        code = obs.stop()
    except Exception:
        obs.kill()
        raise
    finally:
        obs.keep_log(os.path.join(OUT, f"startup-run{number}.log"))
    if code != 0:
        raise Failure(f"OBS Studio exited with {code} in run {number}")
    found = TIMING_FIGURES.search(line)
    if not found:
        raise Failure(f"run {number}: cannot read the timing line {line!r}")
    figures = {key: (value if key == "state" else float(value)) for key, value in found.groupdict().items()}
    if figures["state"] != ("signed in" if signed_in else "signed out"):
        raise Failure(f"run {number}: the start-up ended {figures['state']!r}")
    text = obs.log_text()
    figures["init"] = init_module_ms(text, "vantiro")
    figures["websocket"] = init_module_ms(text, "obs-websocket")
    if figures["init"] is None:
        raise Failure(f"run {number}: no obs_init_module(vantiro.so) in OBS Studio's profiler summary")
    return figures


def figure(value):
    return "-" if value is None else f"{value:.2f}"


COLUMNS = [
    ("state", "session", 10),
    ("work", "work ms", 8),
    ("longest", "longest", 8),
    ("handlers", "handlers", 8),
    ("layout", "layout", 7),
    ("paint", "paint", 7),
    ("other", "other", 7),
    ("passes", "passes", 6),
    ("after", "data after", 10),
    ("init", "init ours", 9),
    ("websocket", "init obs-ws", 11),
]


def row(label, figures):
    cells = []
    for key, _, width in COLUMNS:
        value = figures[key]
        text = value if isinstance(value, str) else (f"{value:.0f}" if key in ("passes", "after") else figure(value))
        cells.append(text.rjust(width))
    return f"{label:<6} " + " ".join(cells)


def verdict(ok):
    return "within" if ok else "OVER"


def main():
    suite = os.environ.get("VANTIRO_E2E_SUITE") or "host"
    results = []
    try:
        for number in range(1, RUNS + 2):
            signed_in = number <= RUNS
            results.append(measure(number, signed_in))
            log(f"run {number} ({results[-1]['state']}) measured")
    except Failure as failure:
        log(f"FAILED: {failure}")
        return 1
    print(f"\nStart-up in OBS Studio ({suite}{'' if ACCESSIBLE else ', without the accessibility interface'}); ms of our UI-thread work from the finished-loading event until "
          "the docks show data, the longest pass of the event loop with ours in it, where the work went, and "
          "obs_init_module of ours and of obs-websocket in the same run (run 1 starts a new profile)")
    print(f"{'run':<6} " + " ".join(title.rjust(width) for _, title, width in COLUMNS))
    for number, figures in enumerate(results, 1):
        print(row(str(number), figures))
    signed = [f for f in results if f["state"] == "signed in"]
    work = statistics.median(f["work"] for f in signed)
    longest = max(f["longest"] for f in results)
    print(f"{'start-up work, median signed-in run':<44} {work:8.2f} ms   (budget {WORK_BUDGET_MS} ms)   "
          f"{verdict(work < WORK_BUDGET_MS)}")
    print(f"{'start-up work, every run':<44} {max(f['work'] for f in results):8.2f} ms   "
          f"(budget {WORK_BUDGET_MS} ms)   {verdict(all(f['work'] < WORK_BUDGET_MS for f in results))}")
    print(f"{'longest pass with ours, every run':<44} {longest:8.2f} ms   (budget {PASS_BUDGET_MS} ms)   "
          f"{verdict(longest < PASS_BUDGET_MS)}")
    with open(os.path.join(OUT, "startup.tsv"), "w") as table:
        table.write("run\t" + "\t".join(key for key, _, _ in COLUMNS) + "\n")
        for number, figures in enumerate(results, 1):
            table.write(f"{number}\t" + "\t".join(str(figures[key]) for key, _, _ in COLUMNS) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
