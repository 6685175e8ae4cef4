#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The plug-in's cost in the real OBS Studio, measured from outside the module.

Runs in the world tests/e2e/run.sh makes (bench/obs-startup.sh starts it so): a private network with the
service emulator and nginx, a keyring holding the demo session, Xvfb, the module installed. Each variant of
OBS Studio's configuration (with and without the plug-in, at scale 1 and, unless VANTIRO_STARTUP_SCALE2=0, at
QT_SCALE_FACTOR=2) has a folder of its own, started once to warm up (a new profile: the first-start dock
placement, not counted); then VANTIRO_STARTUP_ROUNDS rounds start every variant once, the order rotated each
round. Each start runs 9 s: OBS Studio's main-thread CPU (schedstat, sampled every 10 ms), its resident memory
at the end, the waits of the stall probe's events (bench/stall-probe.cpp, preloaded in every start), and at
quit obs_init_module of ours and of obs-websocket from OBS Studio's profiler. Then, unless
VANTIRO_STARTUP_STREAM_SECONDS=0, the same rounds with --startstreaming: CPU over that many seconds of streaming
to nginx, and the main-thread CPU each relayout of the main window took then (the probe times them). Writes
runs.tsv (a row per start) and startup-summary.tsv (medians) into VANTIRO_E2E_OUT.
"""

import contextlib
import glob
import importlib.util
import json
import os
import shutil
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "obs-harness"))
from obs_driver import (  # noqa: E402
    DEMO_SESSION_TOKEN,
    DOCK_TITLES,
    LOADED_LINE,
    OBS_STUDIO,
    Failure,
    ObsStudio,
    Program,
    dock_frames,
    init_module_ms,
    logger,
    read_text,
    showing,
    store_session_token,
    wait_for,
)

OUT = os.environ["VANTIRO_E2E_OUT"]
ROOT = os.environ["VANTIRO_E2E_ROOT"]
SUITE = os.environ.get("VANTIRO_E2E_SUITE") or "host"
PROBE = os.environ["VANTIRO_STALL_PROBE"]
DATA = os.environ.get("VANTIRO_STARTUP_DATA", "")
ROUNDS = int(os.environ.get("VANTIRO_STARTUP_ROUNDS", "3"))
SCALE2 = os.environ.get("VANTIRO_STARTUP_SCALE2", "1") != "0"
STREAM_SECONDS = float(os.environ.get("VANTIRO_STARTUP_STREAM_SECONDS", "30"))
TEMPLATE = os.path.join(os.environ["HOME"], ".config", "obs-studio")  # written by run.sh, the module in it
PROFILE = "Vantiro"

WINDOW_S = 9.0
SAMPLE_S = 0.010
# Streaming is measured once it has settled: this long after the stream started, and not before the start-up
# window is over.
STREAM_SETTLE_S = 5.0
STREAM_LINE = "==== Streaming Start"
PASS_MS = 16.0
TOP_PASSES = 5

log = logger("obs-startup")


def websocket_client():
    """tests/e2e's obs-websocket client (its module reads the world run.sh made, as this one does)."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "obs-e2e.py")
    spec = importlib.util.spec_from_file_location("obs_e2e", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.connect_websocket()


class Variant:
    def __init__(self, name, plugin, scale):
        self.name, self.plugin, self.scale = name, plugin, scale
        self.home = os.path.join(ROOT, "variants", name)
        self.config = os.path.join(self.home, "config", "obs-studio")

    def prepare(self):
        shutil.copytree(TEMPLATE, self.config, symlinks=True)
        plugin = os.path.join(self.config, "plugins", "vantiro")
        if not self.plugin:
            shutil.rmtree(plugin)  # out of the plug-in path: OBS Studio as it is without us
        elif DATA:
            shutil.rmtree(os.path.join(plugin, "data"))
            shutil.copytree(DATA, os.path.join(plugin, "data"))


@contextlib.contextmanager
def environment(changes):
    saved = {key: os.environ.get(key) for key in changes}
    os.environ.update({key: value for key, value in changes.items() if value is not None})
    for key, value in changes.items():
        if value is None:
            os.environ.pop(key, None)
    try:
        yield
    finally:
        for key, value in saved.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value


def main_thread_ns(pid):
    with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
        return int(f.read().split()[0])


def process_cpu_ns(pid):
    """User and system time of every thread, the exited ones too."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1e9 / os.sysconf("SC_CLK_TCK")


def memory_kb(pid):
    found = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                found["rss"] = int(line.split()[1])
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                found["pss"] = int(line.split()[1])
    return found


class Start:
    """One start of OBS Studio in a variant's configuration folder."""

    def __init__(self, variant, tag, streaming=False):
        self.variant, self.tag, self.streaming = variant, tag, streaming
        self.stall_log = os.path.join(OUT, "runs", f"{tag}.stalls")
        self.obs = ObsStudio(variant.config, os.path.join(ROOT, "work", tag), os.path.join(OUT, "runs", f"{tag}.out"))
        if streaming:
            self.obs.argv = OBS_STUDIO + ["--startstreaming"]
        self.launched_ns = 0

    def run(self, check_docks=False):
        changes = {"XDG_CONFIG_HOME": os.path.dirname(self.variant.config), "LD_PRELOAD": PROBE,
                   "VANTIRO_STALL_LOG": self.stall_log,
                   "QT_SCALE_FACTOR": "2" if self.variant.scale == 2 else None}
        if check_docks:
            changes["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.obs.accessible = check_docks
        logs = os.path.join(self.variant.config, "logs")
        before = set(glob.glob(os.path.join(logs, "*.txt")))
        since = len(emulator_requests())
        figures = {"variant": self.variant.name, "tag": self.tag}
        try:
            with environment(changes):
                self.launched_ns = time.monotonic_ns()
                pid = Program.start(self.obs)  # without ObsStudio's waits: the sampling starts at once
            figures.update(self.sample_startup(pid))
            self.obs.log_file = wait_for("OBS Studio's log file",
                                         lambda: sorted(set(glob.glob(os.path.join(logs, "*.txt"))) - before)[-1:])[0]
            if self.streaming:
                figures.update(self.sample_streaming(pid))
            if check_docks:
                figures["docks"] = self.docks_showing()
            code = self.obs.stop()
        except Exception:
            self.obs.kill()
            raise
        finally:
            self.obs.keep_log(os.path.join(OUT, "runs", f"{self.tag}.log"))
        figures["quit_code"] = code
        if code != 0 and not self.streaming:
            raise Failure(f"{self.tag}: OBS Studio exited with {code}")
        if code != 0:
            # Seen now and then after the stream stopped (OBS Studio 29 and 30): the figures were taken already.
            log(f"{self.tag}: OBS Studio exited with {code} at quit, after the measurement")
        text = self.obs.log_text()
        if self.variant.plugin != (LOADED_LINE in text):
            raise Failure(f"{self.tag}: the plug-in {'did not load' if self.variant.plugin else 'loaded'}")
        if self.variant.plugin and not signed_in(since):
            raise Failure(f"{self.tag}: the stored session was not used (no signed-in GET /api/me)")
        figures["init_ours"] = init_module_ms(text, "vantiro")
        figures["init_websocket"] = init_module_ms(text, "obs-websocket")
        if not self.streaming and (figures["init_websocket"] is None or
                                   (self.variant.plugin and figures["init_ours"] is None)):
            raise Failure(f"{self.tag}: obs_init_module missing from OBS Studio's profiler summary")
        figures.update(self.stalls())
        return figures

    def sample_startup(self, pid):
        """Main-thread CPU every 10 ms for the first 9 s; memory and process CPU at the end."""
        samples = []
        start = self.launched_ns
        end = start + int(WINDOW_S * 1e9)
        tick = start
        while True:
            self.obs.check_running()
            now = time.monotonic_ns()
            samples.append((now - start, main_thread_ns(pid)))
            if now >= end:
                break
            tick += int(SAMPLE_S * 1e9)
            time.sleep(max(0, tick - time.monotonic_ns()) / 1e9)
        memory = memory_kb(pid)
        process = process_cpu_ns(pid)
        with open(os.path.join(OUT, "runs", f"{self.tag}.cpu"), "w") as f:
            f.writelines(f"{t / 1e6:.1f}\t{ns / 1e6:.3f}\n" for t, ns in samples)
        # At exactly 9 s, between the two samples around it.
        (t0, c0), (t1, c1) = samples[-2], samples[-1]
        at_window = c0 + (c1 - c0) * (end - start - t0) / max(1, t1 - t0)
        return {"cpu": at_window / 1e6, "process_cpu": process / 1e6, "rss": memory["rss"] / 1024,
                "pss": memory["pss"] / 1024}

    def sample_streaming(self, pid):
        self.obs.wait_for_log(STREAM_LINE, 60)
        streaming_since = time.monotonic_ns()
        begin = max(streaming_since + STREAM_SETTLE_S * 1e9, self.launched_ns + (WINDOW_S + 1) * 1e9)
        time.sleep(max(0, begin - time.monotonic_ns()) / 1e9)
        begin_ns = time.monotonic_ns()
        main0, process0 = main_thread_ns(pid), process_cpu_ns(pid)
        time.sleep(STREAM_SECONDS)
        self.obs.check_running()
        main1, process1 = main_thread_ns(pid), process_cpu_ns(pid)
        end_ns = time.monotonic_ns()
        if "==== Streaming Stop" in self.obs.log_text():
            raise Failure(f"{self.tag}: the stream stopped while measured")
        self.stream_window = (begin_ns, end_ns)
        # OBS Studio 30.2 was seen to crash when told to quit while streaming, with and without the plug-in.
        client = websocket_client()
        try:
            client.request("StopStream")
        finally:
            client.close()
        self.obs.wait_for_log("==== Streaming Stop", 30)
        scale = STREAM_SECONDS * 1e9 / (end_ns - begin_ns)
        return {"stream_cpu": (main1 - main0) * scale / 1e6, "stream_process_cpu": (process1 - process0) * scale / 1e6}

    def docks_showing(self):
        app = self.obs.application()
        found = dock_frames(app, DOCK_TITLES)
        return sum(1 for node in found.values() if showing(node))

    def stalls(self):
        """The waits of the probe's events: in the first 9 s, the longest passes (the first one is the wait
        for OBS Studio's event loop to run at all); while streaming, the worst pass of each second."""
        waits = []
        relayouts = []
        for line in read_text(self.stall_log).splitlines():
            if line.startswith("relayout "):
                began, took = (int(value) for value in line.split()[1:3])
                relayouts.append((began, took / 1e6))
                continue
            try:
                posted, waited = (int(value) for value in line.split())
            except ValueError:
                continue
            waits.append((posted, waited / 1e6))
        if not waits:
            raise Failure(f"{self.tag}: the stall probe wrote nothing ({self.stall_log})")
        window = [(posted, waited) for posted, waited in waits if posted < self.launched_ns + WINDOW_S * 1e9]
        first = window[0][1]
        later = [waited for _, waited in window[1:]]
        top = sorted(((waited, (posted - self.launched_ns) / 1e9) for posted, waited in window), reverse=True)
        figures = {"first_pass": first, "first_pass_at": (window[0][0] - self.launched_ns) / 1e9,
                   "longest_later": max(later, default=0.0),
                   "passes_over": sum(1 for waited in later if waited > PASS_MS),
                   "top": top[:TOP_PASSES]}
        if self.streaming:
            begin, end = self.stream_window
            seconds = {}
            for posted, waited in waits:
                if begin <= posted < end:
                    second = (posted - begin) // 1000000000
                    seconds[second] = max(seconds.get(second, 0.0), waited)
            streamed = [w for p, w in waits if begin <= p < end]
            laid_out = [took for began, took in relayouts if begin <= began < end]
            figures.update({"stream_relayout": statistics.median(laid_out) if laid_out else None,
                            "stream_relayouts": len(laid_out) * 1e9 / (end - begin),
                            "stream_relayout_total": sum(laid_out) * 1e9 / (end - begin),"stream_second_worst": statistics.median(seconds.values()) if seconds else 0.0,
                            "stream_longest": max(streamed, default=0.0),
                            "stream_passes_over": sum(1 for w in streamed if w > PASS_MS)})
        return figures


def emulator_requests():
    result = []
    for line in read_text(os.path.join(OUT, "emulator-requests.jsonl")).splitlines():
        try:
            result.append(json.loads(line))
        except ValueError:
            pass
    return result


def signed_in(since):
    return any(r.get("method") == "GET" and r.get("path") == "/api/me" and r.get("authorized") is True
               for r in emulator_requests()[since:])


def rotated(items, by):
    by %= len(items)
    return items[by:] + items[:by]


def median(runs, key):
    values = [run[key] for run in runs if run.get(key) is not None]
    return statistics.median(values) if values else None


def ranked_deltas(with_runs, without_runs):
    """The k-th longest pass of the first 9 s, median over the rounds, with minus without (k = 1..5)."""
    deltas = []
    for k in range(TOP_PASSES):
        def kth(runs):
            return statistics.median(run["top"][k][0] if len(run["top"]) > k else 0.0 for run in runs)
        deltas.append((kth(with_runs), kth(without_runs)))
    return deltas


def main():
    os.makedirs(os.path.join(OUT, "runs"), exist_ok=True)
    store_session_token(DEMO_SESSION_TOKEN)
    variants = [Variant("with", True, 1), Variant("without", False, 1)]
    if SCALE2:
        variants += [Variant("with-x2", True, 2), Variant("without-x2", False, 2)]
    starts = []
    try:
        for variant in variants:
            variant.prepare()
        for variant in variants:
            Start(variant, f"warmup-{variant.name}").run()
            log(f"warm-up start {variant.name} done")
        # The stream goes to the ingest the plug-in wrote; OBS Studio without it gets the same service.
        service = os.path.join("basic", "profiles", PROFILE, "service.json")
        for variant in variants:
            if not variant.plugin:
                shutil.copy(os.path.join(variants[0].config, service), os.path.join(variant.config, service))
        for number in range(1, ROUNDS + 1):
            for variant in rotated(variants, number - 1):
                figures = Start(variant, f"round{number}-{variant.name}").run()
                figures["round"] = number
                starts.append(figures)
                log(f"round {number} {variant.name}: main thread {figures['cpu']:.0f} ms, "
                    f"RSS {figures['rss']:.1f} MB, longest later pass {figures['longest_later']:.1f} ms")
        streams = []
        if STREAM_SECONDS > 0:
            for number in range(1, ROUNDS + 1):
                for variant in rotated(variants[:2], number - 1):
                    figures = Start(variant, f"stream{number}-{variant.name}", streaming=True).run()
                    figures["round"] = number
                    streams.append(figures)
                    log(f"streaming {number} {variant.name}: main thread {figures['stream_cpu']:.0f} ms "
                        f"in {STREAM_SECONDS:.0f} s")
        checked = Start(variants[0], "docks-check").run(check_docks=True)
        log(f"docks showing in a stored-session start: {checked['docks']} of {len(DOCK_TITLES)}")
    except Failure as failure:
        log(f"FAILED: {failure}")
        return 1
    report(starts, streams, checked["docks"])
    return 0


def report(starts, streams, docks):
    def of(name, runs=starts):
        return [run for run in runs if run["variant"] == name]

    summary = {}

    def put(key, value):
        summary[key] = value

    for name, suffix in (("with", "with"), ("without", "without"), ("with-x2", "with_x2"),
                         ("without-x2", "without_x2")):
        runs = of(name)
        if not runs:
            continue
        for key in ("cpu", "process_cpu", "rss", "pss", "first_pass", "longest_later", "passes_over",
                    "init_websocket"):
            put(f"{key}_{suffix}", median(runs, key))
        if name.startswith("with") and not name.startswith("without"):
            put(f"init_ours_{suffix}", median(runs, "init_ours"))
        put(f"longest_later_max_{suffix}", max(run["longest_later"] for run in runs))
    put("cpu_ratio", summary["cpu_with"] / summary["cpu_without"])
    put("process_cpu_ratio", summary["process_cpu_with"] / summary["process_cpu_without"])
    put("init_ratio", summary["init_ours_with"] / summary["init_websocket_with"])
    for mem in ("rss", "pss"):
        put(f"{mem}_delta", summary[f"{mem}_with"] - summary[f"{mem}_without"])
        if f"{mem}_with_x2" in summary:
            put(f"{mem}_delta_x2", summary[f"{mem}_with_x2"] - summary[f"{mem}_without_x2"])
    deltas = ranked_deltas(of("with"), of("without"))
    put("own_pass_delta_max", max(with_ - without for with_, without in deltas))
    put("first_pass_delta", summary["first_pass_with"] - summary["first_pass_without"])
    put("docks_showing", docks)
    if streams:
        for name in ("with", "without"):
            for key in ("stream_cpu", "stream_process_cpu", "stream_second_worst", "stream_longest",
                        "stream_passes_over", "stream_relayout", "stream_relayouts", "stream_relayout_total"):
                put(f"{key}_{name}", median(of(name, streams), key))
        put("stream_cpu_ratio", summary["stream_cpu_with"] / summary["stream_cpu_without"])
        if summary["stream_relayout_with"] is not None and summary["stream_relayout_without"]:
            put("stream_relayout_ratio", summary["stream_relayout_with"] / summary["stream_relayout_without"])
        put("stream_process_cpu_ratio", summary["stream_process_cpu_with"] / summary["stream_process_cpu_without"])
        for name in ("with", "without"):
            put(f"stream_quit_crashes_{name}", sum(1 for run in of(name, streams) if run["quit_code"] != 0))
    put("rounds", ROUNDS)

    columns = ["round", "variant", "quit_code", "cpu", "process_cpu", "rss", "pss", "init_ours", "init_websocket", "first_pass",
               "longest_later", "passes_over", "stream_cpu", "stream_process_cpu", "stream_second_worst",
               "stream_longest", "stream_relayout", "stream_relayouts"]
    with open(os.path.join(OUT, "runs.tsv"), "w") as table:
        table.write("\t".join(columns) + "\ttop passes (ms@s)\n")
        for run in starts + streams:
            cells = [run.get(key) for key in columns]
            top = " ".join(f"{w:.1f}@{t:.2f}" for w, t in run["top"])
            table.write("\t".join("" if c is None else (f"{c:.2f}" if isinstance(c, float) else str(c))
                                  for c in cells) + f"\t{top}\n")
    with open(os.path.join(OUT, "startup-summary.tsv"), "w") as table:
        for key, value in summary.items():
            table.write(f"{key}\t{value:.4f}\n" if isinstance(value, float) else f"{key}\t{value}\n")

    def f(value, digits=1):
        return "-" if value is None else f"{value:.{digits}f}"

    print(f"\nOBS Studio ({SUITE}), module from {os.environ.get('VANTIRO_STARTUP_TREE', '?')}: "
          f"medians of {ROUNDS} interleaved rounds (warm-up starts not counted)")
    print(f"{'':34} {'with':>9} {'without':>9}  {'difference':>12}")
    rows = [("main-thread CPU, first 9 s (ms)", "cpu", 0), ("process CPU, first 9 s (ms)", "process_cpu", 0),
            ("VmRSS at 9 s (MB)", "rss", 1), ("Pss at 9 s (MB)", "pss", 1),
            ("first pass: until the loop runs (ms)", "first_pass", 1),
            ("longest later pass (ms)", "longest_later", 1), ("passes over 16 ms after it", "passes_over", 0),
            ("obs_init_module obs-websocket (ms)", "init_websocket", 2)]
    for label, key, digits in rows:
        w, wo = summary.get(f"{key}_with"), summary.get(f"{key}_without")
        diff = "" if w is None or wo is None else f"{w - wo:+.{digits}f}"
        if key in ("cpu", "process_cpu"):
            diff += f" (x{w / wo:.3f})"
        print(f"{label:<34} {f(w, digits):>9} {f(wo, digits):>9}  {diff:>12}")
    print(f"{'obs_init_module ours (ms)':<34} {f(summary['init_ours_with'], 2):>9}")
    if "rss_with_x2" in summary:
        for label, key in (("VmRSS at 9 s, scale 2 (MB)", "rss"), ("Pss at 9 s, scale 2 (MB)", "pss")):
            w, wo = summary[f"{key}_with_x2"], summary[f"{key}_without_x2"]
            print(f"{label:<34} {w:9.1f} {wo:9.1f}  {w - wo:+12.1f}")
        w, wo = summary["cpu_with_x2"], summary["cpu_without_x2"]
        print(f"{'main-thread CPU, scale 2 (ms)':<34} {w:9.0f} {wo:9.0f}  {w - wo:+6.0f} (x{w / wo:.3f})")
    print("k-th longest pass of the first 9 s (ms), with / without: "
          + ", ".join(f"{w:.1f}/{wo:.1f}" for w, wo in ranked_deltas(of("with"), of("without"))))
    for name in ("with", "without"):
        worst = sorted(((w, t, run["round"]) for run in of(name) for w, t in run["top"]), reverse=True)[:TOP_PASSES]
        print(f"worst passes {name:<8}: " + ", ".join(f"{w:.1f} ms at {t:.2f} s (round {r})" for w, t, r in worst))
    if streams:
        print(f"while streaming, {STREAM_SECONDS:.0f} s:")
        for label, key, digits in (("main-thread CPU (ms)", "stream_cpu", 0),
                                   ("process CPU (ms)", "stream_process_cpu", 0),
                                   ("worst pass of each second (ms)", "stream_second_worst", 1),
                                   ("longest pass (ms)", "stream_longest", 1),
                                   ("main window relayout, median (ms)", "stream_relayout", 2),
                                   ("main window relayouts a second", "stream_relayouts", 2),
                                   ("main window relayouts, ms a second", "stream_relayout_total", 2)):
            w, wo = summary[f"{key}_with"], summary[f"{key}_without"]
            if w is None or wo is None:
                print(f"  {label:<32} {'-':>9} {'-':>9}")
                continue
            ratio = f" (x{w / wo:.3f})" if key in ("stream_cpu", "stream_process_cpu", "stream_relayout") and wo else ""
            print(f"  {label:<32} {w:9.{digits}f} {wo:9.{digits}f}  {w - wo:+.{digits}f}{ratio}")
        print(f"  OBS Studio did not exit cleanly after the stream: {summary['stream_quit_crashes_with']} with, "
              f"{summary['stream_quit_crashes_without']} without (of {ROUNDS} each)")
    print(f"docks showing in a stored-session start: {docks} of {len(DOCK_TITLES)}")
    print(f"(a row per start in {os.path.join(OUT, 'runs.tsv')}, the figures judged by scripts/bench.sh in "
          f"{os.path.join(OUT, 'startup-summary.tsv')})")


if __name__ == "__main__":
    sys.exit(main())
