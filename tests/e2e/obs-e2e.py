#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The module in the real OBS Studio, end to end.

Runs inside run.sh's private network namespace, session bus, keyring and Xvfb
with the accessibility bus up, the service emulator and nginx's RTMP ingest
listening, the module installed and a profile and a scene collection written.
Starts OBS Studio twice with a stored session:

  first run   the service is down at the start: the account page says it cannot
              be reached, Save Stream Information sends nothing; the service
              comes back: within a refresh round the line goes, the title
              loads and no dock shows a failure; account, channels and ingest
              are requested; the
              custom streaming service holds the emulator's ingest; a stream
              reaches nginx and the service hears it start and stop; the chat
              dock is closed; a clean exit with the unload line.
  second run  the docks come back where OBS Studio saved them (the chat dock
              stays closed); "Sign Out" empties the streaming service and the
              stored session; a clean exit.
  third run   signed out: the docks come back as saved again, the chat dock
              still closed; signed in by typing into the account dock (read
              back; not on Wayland); while OBS Studio streams the service ends
              the session: every dock shows the signed-out state, the stream
              key stays in service.json until the stream stops; a clean exit.
  own service the profile holds a Twitch service with its own key and a second
              profile a custom one: signing in through the account dock (on
              Wayland: a stored session and the stream button) writes the
              ingest and keeps Twitch; a switch to the other
              profile (obs-websocket) leaves it alone and the stream button
              says so; back in the first, the ingest is in place; "Sign Out"
              brings Twitch back with its key.
  two copies  a second copy of the module through OBS_PLUGINS_PATH: one set of
              docks, one line naming both files, the account dock says so.

Every run's log holds no error of ours: of our lines only the load and unload
lines, and no frontend call after OBS Studio has torn its frontend down.

OBS Studio is driven only from outside: obs-websocket for streaming, the
accessibility interface for the docks' buttons. With VANTIRO_E2E_WAYLAND=1
(run.sh --wayland) OBS Studio runs on Qt's Wayland platform in a headless
weston; the same runs, without the screenshot.
"""

import base64
import configparser
import glob
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "obs-harness"))
from obs_driver import (  # noqa: E402
    DEMO_SESSION_TOKEN,
    DOCK_TITLES,
    DOCKS,
    LOADED_LINE,
    Keyboard,
    LOCALE,
    OURS,
    START_TIMEOUT,
    STEP_TIMEOUT,
    UNLOADED_LINE,
    Atspi,
    Failure,
    GLib,
    HungAtExit,
    crashed_thread_frames,
    ObsStudio,
    describe,
    dock_frames,
    dump_tree,
    extents,
    find,
    find_all,
    logger,
    press,
    push_button,
    read_text,
    showing,
    shown_title,
    store_session_token,
    stored_session_token,
    text_of,
    wait_for,
    walk,
    window_shot,
)
from gi.repository import Atspi  # noqa: E402  (its version chosen by obs_driver)
from docks_language import Language, TextProbe  # noqa: E402

OUT = os.environ["VANTIRO_E2E_OUT"]
ROOT = os.environ["VANTIRO_E2E_ROOT"]
REPO = os.environ["VANTIRO_E2E_REPO"]
PROFILE_DIR = os.environ["VANTIRO_E2E_PROFILE_DIR"]
RECORDINGS = os.environ["VANTIRO_E2E_RECORDINGS"]
RTMP_PORT = int(os.environ["VANTIRO_E2E_RTMP_PORT"])  # the emulator's ingest points here
WEBSOCKET_PORT = int(os.environ["VANTIRO_E2E_WEBSOCKET_PORT"])
SERVICE_PORT = int(os.environ["VANTIRO_E2E_SERVICE_PORT"])
OBS_CONFIG = os.path.join(os.environ["HOME"], ".config", "obs-studio")

WAYLAND = os.environ.get("VANTIRO_E2E_WAYLAND") == "1"  # on Qt's Wayland platform: no X windows to look at
TEST_SERVICE_LINE = "[Vantiro] This build talks to a test service at "  # the warning of a build for the emulator
CLOSED_DOCK = "Vantiro Chat"
SCREEN = tuple(int(n) for n in os.environ.get("VANTIRO_E2E_SCREEN", "1920x1080").split("x"))  # run.sh's display
WINDOW_MANAGER = os.environ.get("VANTIRO_E2E_WM") == "1"  # openbox runs on the display
OWN_DOCKS = ["Scenes", "Sources", "Audio Mixer", "Scene Transitions", "Controls"]  # OBS Studio's, by default
# run.sh --locale: OBS Studio set to that language, and text-probe.so preloaded to read our docks' texts.
TEXT_PROBE = os.environ.get("VANTIRO_E2E_TEXT_PROBE", "")
LANGUAGE = Language(REPO) if os.environ.get("VANTIRO_E2E_LOCALE") else None

log = logger("e2e")


def still_running(pid):
    """Whether the process is there and not a zombie waiting for run.sh to reap it."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, IndexError):
        return False


# ---------------------------------------------------------------- servers


class Servers:
    """The emulator and nginx that run.sh started: what they logged, and whether they still run."""

    def __init__(self):
        self.processes = [entry.split("=") for entry in os.environ["VANTIRO_E2E_SERVERS"].split()]
        self.recordings = RECORDINGS
        self.nginx_error_log = os.path.join(OUT, "nginx-error.log")
        self.nginx_access_log = os.path.join(OUT, "nginx-rtmp-access.log")
        self.emulator_log = os.path.join(OUT, "emulator-requests.jsonl")

    def check_alive(self):
        for name, pid in self.processes:
            if not still_running(int(pid)):
                raise Failure(f"{name} exited early (see {os.path.join(OUT, name + '.out')})")

    def emulator_offline(self, offline):
        """The emulator stops listening (connections refused) or listens again."""
        pid = int(dict(self.processes)["emulator"])
        os.kill(pid, signal.SIGUSR1 if offline else signal.SIGUSR2)
        said = "Offline: connections are refused" if offline else "Online again"
        wait_for(f"the emulator to say {said!r}", lambda: said in read_text(os.path.join(OUT, "emulator.out")))

    def requests(self):
        result = []
        for line in read_text(self.emulator_log).splitlines():
            try:
                result.append(json.loads(line))
            except ValueError:
                pass
        return result

    def requests_to(self, method, path, since=0):
        return [r for r in self.requests()[since:] if r.get("method") == method and r.get("path") == path]

    def stream_states(self, since=0):
        states = []
        for r in self.requests_to("POST", "/api/stream/state", since):
            try:
                states.append(json.loads(r.get("body") or "{}").get("active"))
            except ValueError:
                states.append(None)
        return states


# ---------------------------------------------------------------- OBS Studio's files


def read_ini(path):
    parser = configparser.RawConfigParser(strict=False)
    parser.optionxform = str
    parser.read(path, encoding="utf-8-sig")
    return parser


def streaming_service():
    text = read_text(os.path.join(PROFILE_DIR, "service.json"))
    try:
        return json.loads(text) if text else {}
    except ValueError:
        return {}


def saved_dock_state():
    """The object names in the dock layout OBS Studio saved (Qt stores them as UTF-16): in user.ini from
    OBS Studio 31, in global.ini before."""
    encoded = ""
    for ini in ("user.ini", "global.ini"):
        encoded = read_ini(os.path.join(OBS_CONFIG, ini)).get("BasicWindow", "DockState", fallback="")
        if encoded:
            break
    state = base64.b64decode(encoded) if encoded else b""
    return {dock_id for dock_id, _ in DOCKS if dock_id.encode("utf-16-be") in state}


def forget_window_geometry():
    """Without a window manager, Qt 6 brings the saved window geometry back with the frame's offsets added
    (the window grew by 44 px in OBS Studio 30): every run starts at OBS Studio's default size instead,
    so that the docks' places can be compared."""
    for ini in ("user.ini", "global.ini"):
        path = os.path.join(OBS_CONFIG, ini)
        text = read_text(path)
        if text:
            with open(path, "w", encoding="utf-8") as f:
                f.writelines(line for line in text.splitlines(True) if not line.startswith("geometry="))


# ---------------------------------------------------------------- obs-websocket


class WebSocket:
    """Just enough of RFC 6455 for obs-websocket 5: text frames, client masking."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(
            (
                f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
                "Sec-WebSocket-Protocol: obswebsocket.json\r\n\r\n"
            ).encode()
        )
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            self.buffer += self.receive_bytes()
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        if not head.startswith(b"HTTP/1.1 101"):
            raise Failure(f"obs-websocket refused the upgrade: {head[:80]!r}")

    def receive_bytes(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise Failure("obs-websocket closed the connection")
        return chunk

    def take(self, n):
        while len(self.buffer) < n:
            self.buffer += self.receive_bytes()
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def send(self, message):
        payload = json.dumps(message).encode()
        header = bytes([0x81])
        if len(payload) < 126:
            header += bytes([0x80 | len(payload)])
        elif len(payload) < 65536:
            header += bytes([0x80 | 126]) + struct.pack("!H", len(payload))
        else:
            header += bytes([0x80 | 127]) + struct.pack("!Q", len(payload))
        mask = os.urandom(4)
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def receive(self):
        message = b""
        while True:
            first, second = self.take(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack("!H", self.take(2))[0]
            elif length == 127:
                length = struct.unpack("!Q", self.take(8))[0]
            payload = self.take(length)
            opcode = first & 0x0F
            if opcode == 0x8:
                raise Failure("obs-websocket closed the session")
            if opcode == 0x9:  # ping
                continue
            message += payload
            if first & 0x80 and opcode in (0x0, 0x1):
                return json.loads(message)

    def close(self):
        self.sock.close()


class ObsWebSocket:
    def __init__(self):
        self.ws = WebSocket(WEBSOCKET_PORT)
        hello = self.ws.receive()
        if hello.get("op") != 0:
            raise Failure(f"expected obs-websocket's Hello, got {hello}")
        # Subscribe to nothing: only request responses come back.
        self.ws.send({"op": 1, "d": {"rpcVersion": 1, "eventSubscriptions": 0}})
        identified = self.ws.receive()
        if identified.get("op") != 2:
            raise Failure(f"obs-websocket did not identify us: {identified}")
        self.next_id = 0

    def request(self, request_type, data=None):
        self.next_id += 1
        request_id = str(self.next_id)
        body = {"requestType": request_type, "requestId": request_id}
        if data:
            body["requestData"] = data
        self.ws.send({"op": 6, "d": body})
        while True:
            reply = self.ws.receive()
            if reply.get("op") == 7 and reply["d"].get("requestId") == request_id:
                status = reply["d"].get("requestStatus", {})
                if not status.get("result"):
                    raise Failure(f"obs-websocket {request_type} failed: {status}")
                return reply["d"].get("responseData", {})

    def close(self):
        self.ws.close()


def connect_websocket():
    def attempt():
        try:
            return ObsWebSocket()
        except (OSError, Failure):
            return None

    return wait_for("obs-websocket", attempt, interval=0.5)


# ---------------------------------------------------------------- OBS Studio


TORN_DOWN = "Tried to call "  # OBS Studio's line for a frontend call after it dropped its frontend

# The frontend calls after the teardown that OBS Studio and its own modules make without ours, from run 0.
frontend_errors_without_us = []


def frontend_errors(lines):
    """The "Tried to call ... with no callbacks!" messages, without their times."""
    return sorted(line.split(": ", 1)[-1] for line in lines if TORN_DOWN in line)


# The windows OBS Studio may open while keys are typed, and the button that answers each. OBS Studio 32 tells
# that a dock was closed (the chat dock, in the first run), at later starts too until the notice is answered.
KNOWN_WINDOWS = {"Closing Dockable Window": "OK"}


class ObsRun(ObsStudio):
    def __init__(self, number, with_module=True, also_ours=()):
        super().__init__(
            OBS_CONFIG, os.path.join(ROOT, f"obs-run{number}"), os.path.join(OUT, f"obs-run{number}.out"),
            waits_for=LOADED_LINE if with_module else ObsStudio.STARTED_LINE, known_windows=KNOWN_WINDOWS,
        )
        self.number = number
        self.with_module = with_module
        self.also_ours = also_ours  # lines of ours this run may log besides load and unload
        self.probe = None
        if LANGUAGE and with_module:
            self.probe = TextProbe(os.path.join(ROOT, f"text-probe-run{number}"))
            self.environment.update(self.probe.environment(TEXT_PROBE))

    def started(self, pid):
        log(f"OBS Studio run {self.number} started (pid {pid})")

    def docks(self):
        """Waits until all five docks are on screen and returns title -> frame."""
        try:
            return super().docks(DOCK_TITLES)
        except Failure:
            if self.app is not None:
                dump_tree(self.app, os.path.join(OUT, f"accessibility-run{self.number}.txt"))
            raise

    def stop(self):
        """SIGINT is OBS Studio's clean way out: exit event, module unload, exit code 0."""
        code = super().stop()
        self.keep_log()
        if code != 0:
            raise Failure(f"OBS Studio exited with {code}" + (f" (see {self.keep_crash()})" if code < 0 else ""))
        if not self.with_module:
            return
        if UNLOADED_LINE not in self.log_text():
            raise Failure(f"{UNLOADED_LINE!r} missing from OBS Studio's log")
        lines = self.log_lines()
        unexpected = [line for line in lines if "[Vantiro]" in line and not line.endswith((LOADED_LINE, UNLOADED_LINE))
                      and TEST_SERVICE_LINE not in line and not any(text in line for text in self.also_ours)]
        # The frontend's teardown line does not say whose call it was: ours are those beyond run 0's.
        extra = list(frontend_errors(lines))
        for message in frontend_errors_without_us:
            if message in extra:
                extra.remove(message)
        if unexpected or extra:
            raise Failure(f"OBS Studio's log holds lines of ours beyond load and unload: {unexpected + extra}")
        log(f"OBS Studio run {self.number} exited cleanly")

    def keep_log(self):
        super().keep_log(os.path.join(OUT, f"obs-run{self.number}.log"))

    def kill(self):
        """After a failed check: what the docks showed, then the program gone; or, if it had died meanwhile,
        its core and backtrace."""
        if self.process and self.process.poll() is not None:
            trace = self.keep_crash()
            log(f"OBS Studio run {self.number} had ended with {self.process.returncode}" +
                (f" (see {trace})" if trace else ""))
            for frame in crashed_thread_frames(trace) if trace else ():
                log(f"    {frame}")
            try:
                self.keep_log()
            except OSError as error:
                log(f"no log of run {self.number}: {error}")
        elif self.app is not None and self.process:
            try:
                dump_tree(self.app, os.path.join(OUT, f"accessibility-run{self.number}.txt"))
            except Exception as error:  # the tree is for reading; the failure that brought us here counts
                log(f"no accessibility tree of run {self.number}: {error}")
        killed = super().kill()
        if killed:
            self.keep_log()
        return killed


# ---------------------------------------------------------------- the checks


def expect(condition, message):
    if not condition:
        raise Failure(message)


def check_session_restored(servers, since):
    for path in ("/api/me", "/api/channels", "/api/stream-engine/ingest"):
        wait_for(
            f"GET {path} with the stored session",
            lambda: any(
                r.get("authorized") is True for r in servers.requests_to("GET", path, since)
            ),
        )
    log("stored session restored: account, channels and ingest requested")


def check_ingest_written():
    def written():
        service = streaming_service()
        settings = service.get("settings", {})
        return service.get("type") == "rtmp_custom" and settings.get("server") and settings.get("key")

    wait_for("the ingest in the profile's service.json", written)
    settings = streaming_service()["settings"]
    expect(
        settings["server"] == f"rtmp://127.0.0.1:{RTMP_PORT}/live",
        f"service.json holds the server {settings['server']!r}",
    )
    expect(settings.get("use_auth") is False or "use_auth" not in settings, "use_auth is set in service.json")
    log(f"service.json: rtmp_custom {settings['server']} with the account's key")
    return settings["key"]


def check_stream(servers, key, since):
    obs = connect_websocket()
    try:
        obs.request("StartStream")
        log("StartStream sent through obs-websocket")
        wait_for("nginx to receive the stream", lambda: f"name='{key}'" in read_text(servers.nginx_error_log))
        wait_for("the service to hear the stream is active", lambda: True in servers.stream_states(since))
        # A few seconds of video in the recording.
        wait_for(
            "video in nginx's recording",
            lambda: sum(os.path.getsize(p) for p in glob.glob(os.path.join(servers.recordings, "*"))) > 100_000,
        )
        obs.request("StopStream")
        log("StopStream sent through obs-websocket")
        wait_for("the service to hear the stream is over", lambda: servers.stream_states(since)[-1:] == [False])
        wait_for("nginx's PUBLISH record", lambda: f'PUBLISH "live" "{key}"' in read_text(servers.nginx_access_log))
        expect(servers.stream_states(since) == [True, False], f"stream states sent: {servers.stream_states(since)}")
        log("stream received by nginx; the service told active, then not")
    finally:
        obs.close()


def checked(node):
    try:
        return node.get_state_set().contains(Atspi.StateType.CHECKED)
    except GLib.Error:
        return None


def toggle(node):
    for i in range(node.get_n_actions()):
        if node.get_action_name(i) in ("Toggle", "toggle"):
            node.do_action(i)
            return
    raise Failure(f"{describe(node)} has no toggle action")


def check_channel_switch(servers, frame):
    """A channel's switch toggles through its accessibility action, as a screen reader works it, and
    the service hears each toggle; toggled twice, the channel is as it was."""
    switch = wait_for("a channel's switch on the accessibility bus", lambda: find(frame, "check box"))
    name = describe(switch)[1]
    was = checked(switch)
    for turn, wanted in enumerate((not was, was)):
        since = len(servers.requests())
        toggle(find(frame, "check box", name) or switch)
        wait_for(f"the switch of {name!r} to read {'on' if wanted else 'off'}",
                 lambda: checked(find(frame, "check box", name)) == wanted)
        wait_for("the service to hear the selection",
                 lambda: [r for r in servers.requests()[since:]
                          if r.get("method") == "POST" and r.get("path", "").endswith("/selection")])
    log(f"the switch of {name!r} toggled through its accessibility action, and back")


def main_frame_if_shown(app):
    for node in walk(app, limit=1):
        role, name = describe(node)
        if role == "frame" and name.startswith("OBS "):
            return node
    return None


def main_frame(app):
    frame = main_frame_if_shown(app)
    if frame is None:
        raise Failure("no main window of OBS Studio on the accessibility bus")
    return frame


def check_docks_menu(app):
    items = {name for node in walk(app) for role, name in [describe(node)] if role in ("menu item", "check menu item")}
    missing = [shown_title(title) for _, title in DOCKS if shown_title(title) not in items]
    expect(not missing, f"missing from OBS Studio's Docks menu: {missing}")



def check_docks_fit_screen(app, frames):
    """The first start puts the five docks beside OBS Studio's own, all of them on the screen."""
    own = dock_frames(app, ["Controls", "Scenes", "Sources"])
    expect("Controls" in own, "OBS Studio's Controls dock is not on the accessibility bus")

    def outside():
        return {
            title: extents(frame)
            for title, frame in {**frames, **own}.items()
            if not (0 <= extents(frame)[0] and 0 <= extents(frame)[1]
                    and extents(frame)[0] + extents(frame)[2] <= SCREEN[0]
                    and extents(frame)[1] + extents(frame)[3] <= SCREEN[1])
        }

    try:
        wait_for("every dock on the screen", lambda: not outside(), STEP_TIMEOUT, 0.5)
    except Failure:
        raise Failure(f"docks beyond the {SCREEN[0]}x{SCREEN[1]} screen (x, y, width, height): {outside()}")
    log("the five docks and OBS Studio's own fit the screen")


def wait_for_main_window(run):
    """OBS Studio's main window on screen: an X window, or under Wayland its frame on the accessibility bus."""
    if WAYLAND:
        wait_for("OBS Studio's main window on the accessibility bus", lambda: main_frame_if_shown(run.application()))
    else:
        run.main_window("^OBS ")


def take_screenshot(run):
    if WAYLAND:
        log("no screenshot under Wayland: a client cannot read the screen")
        return
    path = os.path.join(OUT, "obs-studio.png")
    window_shot(run.main_window("^OBS "), path)
    if os.environ.get("VANTIRO_E2E_UPDATE_DOCS") == "1":
        shutil.copy(path, os.path.join(REPO, "docs", "obs-studio.png"))
    log(f"screenshot in {path}")


def close_dock(frame):
    button = wait_for(f"the close button of {describe(frame)[1]}", lambda: push_button(frame, "Close"))
    press(button)
    wait_for(f"{describe(frame)[1]} to close", lambda: not showing(frame))


def once_more_if_obs_alone_hangs(run_alone):
    """OBS Studio 29 itself now and then hangs at exit with no module of ours loaded (seen under load; the
    backtrace stays beside its output): such a run says nothing about the plug-in, so it runs once more."""
    try:
        return run_alone()
    except HungAtExit as hang:
        log(f"OBS Studio without the plug-in hung at exit, {hang}; run 0 once more")
        frontend_errors_without_us.clear()
        return run_alone()


def run_alone(steps):
    """Run 0: OBS Studio started, taken through steps(run) and stopped without the plug-in, in a copy of the
    profile that is then thrown away; collects its teardown lines, which are not ours. Returns what steps gave."""
    saved = os.path.join(ROOT, "obs-studio-before-run0")
    shutil.copytree(OBS_CONFIG, saved, symlinks=True)
    shutil.rmtree(os.path.join(OBS_CONFIG, "plugins", "vantiro"))
    run = ObsRun(0, with_module=False)
    try:
        run.start()
        result = steps(run)
        run.stop()
        frontend_errors_without_us.extend(frontend_errors(run.log_lines()))
    except Exception:
        run.kill()
        raise
    finally:
        shutil.rmtree(OBS_CONFIG)
        shutil.move(saved, OBS_CONFIG)
    return result


def run_without_module():
    """OBS Studio alone, for the teardown lines that are not ours."""
    # OBS Studio 29 crashed when told to quit before its window was up.
    run_alone(wait_for_main_window)
    log(f"without the plug-in OBS Studio logs {len(frontend_errors_without_us)} calls after its teardown")


def check_language(run, what):
    """With --locale: OBS Studio speaks the language (its Controls dock's title), and every text of our docks
    is one of the language's texts (or the service's) and has the room it needs, once replies have settled."""
    if LANGUAGE is None:
        return
    controls = shown_title("Controls")
    wait_for(f"OBS Studio's Controls dock titled {controls!r} ({LOCALE})",
             lambda: find(run.application(), name=controls, predicate=lambda n: describe(n)[0] in
                          ("frame", "window", "panel", "filler")))
    reports = []

    def settled():
        reports.append(run.probe.read())
        return not LANGUAGE.faults(reports[-1]) and len(reports) > 1 and reports[-1] == reports[-2]

    try:
        wait_for(f"the docks' texts in {LOCALE}, nothing cut", settled, STEP_TIMEOUT, 0.5)
    except Failure:
        raise Failure(f"{what}, in {LOCALE}: " + "; ".join(LANGUAGE.faults(reports[-1])))
    finally:
        if reports:
            with open(os.path.join(OUT, f"texts-run{run.number}-{what.replace(' ', '-')}.json"), "w") as out:
                json.dump(reports[-1], out, ensure_ascii=False, indent=1)
    for note in LANGUAGE.cut_in_english_too(reports[-1]):
        log(f"{what}: cut in English too: {note}")
    docks = sorted({item["dock"] for item in reports[-1]})
    log(f"{what}: {len(reports[-1])} texts of ours in {LOCALE} (docks {', '.join(docks)}), none cut; "
        f"OBS Studio's own in {LOCALE} too ({controls!r})")


def label_starting(root, start):
    """A label whose text starts so in English, or as the session's language has it."""
    start = OURS.prefix(start)
    return find(root, "label", predicate=lambda node: describe(node)[1].startswith(start))


def field_text(root, name):
    name = OURS.of(name)
    node = find(root, name=name, predicate=lambda node: describe(node)[0] in ("text", "entry"))
    return text_of(node) if node else ""


UNREACHABLE_LINE = "Vantiro cannot be reached ("


def check_outage_at_start(servers, run, since):
    """The service refuses connections while OBS Studio starts with a stored session."""
    frames = run.docks()
    account = frames["Vantiro Account"]
    wait_for("the account page with Sign Out", lambda: push_button(account, "Sign Out"))
    wait_for("the line that the service cannot be reached", lambda: label_starting(account, UNREACHABLE_LINE))
    stream_info = frames["Vantiro Stream Information"]
    save = wait_for("Save Stream Information", lambda: push_button(stream_info, "Save Stream Information"))
    expect(not save.get_state_set().contains(Atspi.StateType.ENABLED), "Save is enabled with nothing loaded")
    log("service down at start: the account page says so; Save is disabled while nothing is loaded")
    servers.emulator_offline(False)
    return frames


def check_outage_over(servers, frames, since):
    """One refresh round later every dock holds the service's data and no failure line."""
    wait_for("the unreachable line to go", lambda: not label_starting(frames["Vantiro Account"], UNREACHABLE_LINE))
    wait_for("the loaded title", lambda: field_text(frames["Vantiro Stream Information"], "Title"))
    for title, frame in frames.items():
        failure = find(frame, "label", predicate=lambda node: "Connection refused" in describe(node)[1])
        expect(failure is None, f"{title} still shows {describe(failure)[1] if failure else ''!r}")
    expect(not servers.requests_to("POST", "/api/stream-profile", since), "a save went out with nothing loaded")
    log("service back: the account, the title and the docks filled without a sign-in; no failure line left")


def first_run(servers):
    run = ObsRun(1)
    try:
        since = len(servers.requests())
        servers.emulator_offline(True)
        run.start()
        if WAYLAND:
            expect("Platform: Wayland" in run.log_text(), "OBS Studio did not start on its Wayland platform")
        outage_frames = check_outage_at_start(servers, run, since)
        check_session_restored(servers, since)
        check_outage_over(servers, outage_frames, since)
        key = check_ingest_written()
        frames = run.docks()
        log("five docks on screen: " + ", ".join(sorted(frames)))
        check_docks_menu(run.app)
        check_docks_fit_screen(run.app, frames)
        wait_for("the account page", lambda: push_button(frames["Vantiro Account"], "Sign Out"))
        wait_for("the chat to load", lambda: servers.requests_to("GET", "/api/chat/messages", since))
        check_channel_switch(servers, frames["Vantiro Channels"])
        check_language(run, "signed in")
        time.sleep(1)  # the last replies paint before the picture
        take_screenshot(run)
        check_stream(servers, key, since)
        close_dock(frames[CLOSED_DOCK])
        places = settled_places(run.app, {t: f for t, f in frames.items() if t != CLOSED_DOCK})
        run.stop()
    except Exception:
        run.kill()
        raise
    expect(saved_dock_state() == {dock_id for dock_id, _ in DOCKS}, f"saved dock state holds {saved_dock_state()}")
    log("OBS Studio saved the five docks' layout")
    return places


def settled_places(app, frames):
    """Title -> place in the main window, once two readings half a second apart agree."""
    window = main_frame(app)
    readings = []

    def settled():
        origin = extents(window)
        readings.append({t: extents(f, origin) for t, f in frames.items()})
        return readings[-1] if len(readings) > 1 and readings[-1] == readings[-2] else None

    return wait_for("the docks to settle", settled, STEP_TIMEOUT, 0.5)


def arrangement(places):
    """Title -> (column, row): the columns from left to right, the docks in each from the top."""
    columns = sorted({x for x, _, _, _ in places.values()})
    return {
        title: (columns.index(x), sorted(p[1] for p in places.values() if p[0] == x).index(y))
        for title, (x, y, _, _) in places.items()
    }


def check_layout_kept(app, places, exact):
    """The docks left open come back where they were, the closed one stays closed; returns their places.
    The first start lays the docks out in a window already on screen, a restart restores them before the
    window takes its size: from the first run to the second the columns and rows must be the same, from
    the second to the third (and across a restart with a window manager, the window maximised again) the
    columns' places and widths too."""
    wanted = set(places)

    def placed():
        found = {title: frame for title, frame in dock_frames(app, DOCK_TITLES).items() if showing(frame)}
        return found if set(found) == wanted else None

    try:
        frames = wait_for("the four docks left open", placed, START_TIMEOUT, 0.5)
    except Failure:
        shown = sorted(t for t, f in dock_frames(app, DOCK_TITLES).items() if showing(f))
        raise Failure(f"docks on screen after the restart: {shown}, wanted {sorted(wanted)}")
    closed = dock_frames(app, DOCK_TITLES).get(CLOSED_DOCK)
    expect(closed is None or not showing(closed), f"{CLOSED_DOCK} came back although it was closed")
    # Where the display without a window manager puts the window may change; inside it nothing may.
    window = main_frame(app)

    def now():
        origin = extents(window)
        return {t: extents(f, origin) for t, f in frames.items()}

    def same():
        current = now()
        if arrangement(current) != arrangement(places):
            return False
        if not exact:
            return True
        # Columns to within 2 px (a window that takes its size from the docks' may come out a pixel off);
        # a dock's height may follow what it shows by a line or two (Qt 6.8 under load: 25 px).
        return all(abs(current[t][0] - places[t][0]) <= 2 and abs(current[t][2] - places[t][2]) <= 2
                   and abs(current[t][1] - places[t][1]) <= 40 and abs(current[t][3] - places[t][3]) <= 40
                   for t in places)

    try:
        wait_for("the docks to settle where they were", same, STEP_TIMEOUT, 0.5)
    except Failure:
        raise Failure(f"docks moved between runs: before {places}, after {now()}; window now {extents(window)}")
    return frames, now()


def second_run(servers, places):
    forget_window_geometry()
    run = ObsRun(2)
    try:
        since = len(servers.requests())
        run.start()
        check_session_restored(servers, since)
        frames, _ = check_layout_kept(run.application(), places, exact=False)
        log("stored session: docks kept their columns and rows; the closed dock stayed closed")

        sign_out = wait_for("the Sign Out button", lambda: push_button(frames["Vantiro Account"], "Sign Out"))
        press(sign_out)
        wait_for(
            "the service to hear the sign-out",
            lambda: any(r.get("authorized") for r in servers.requests_to("POST", "/api/auth/logout", since)),
        )

        def emptied():
            service = streaming_service()
            settings = service.get("settings", {})
            return service.get("type") == "rtmp_custom" and not settings.get("key") and not settings.get("server")

        wait_for("service.json without the key", emptied)
        wait_for("the stored session to go", lambda: not stored_session_token())
        log("signed out: service.json holds no key, the stored session is gone")
        places = settled_places(run.app, frames)  # what OBS Studio saves at quit
        run.stop()
    except Exception:
        run.kill()
        raise
    expect(saved_dock_state() == {dock_id for dock_id, _ in DOCKS}, f"saved dock state holds {saved_dock_state()}")
    return places


def sign_in_through_dock(run, account, servers, since):
    """Types the demo account into the sign-in form, as a streamer does: the e-mail field clicked, the
    password field clicked where it shows or reached with Tab, each read back; Sign In, or Return where
    the small dock has scrolled the button out of sight."""
    keyboard = Keyboard(run, run.main_window("^OBS "), log)
    email = wait_for("the e-mail field", lambda: find(account, "text"))
    password = wait_for("the password field", lambda: find(account, "password text"))
    keyboard.type_into(email, "demo@vantiro.test", "the e-mail field")
    keyboard.type_into(password, "demo-password", "the password field", secret=True, tab_from=email)
    keyboard.submit(push_button(account, "Sign In"), password, "Sign In",
                    lambda: servers.requests_to("POST", "/api/auth/login", since))
    wait_for("the account page", lambda: push_button(account, "Sign Out"))
    log("signed in through the account dock (typed and read back)")


def chat_rows(chat, visible=True):
    """The chat dock's rows of the emulator's messages (visible=False: also those scrolled out of view)."""
    return [node for node in find_all(chat, "list item", visible) if describe(node)[1].endswith(CHAT_MESSAGES)]


def end_session_at_service():
    """The service ends the session, as when it is revoked elsewhere: the next request with it gets 401."""
    request = urllib.request.Request(
        f"http://127.0.0.1:{SERVICE_PORT}/api/auth/logout", method="POST", data=b"{}",
        headers={"Content-Type": "application/json", "Authorization": f"Bearer {DEMO_SESSION_TOKEN}"})
    direct = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    with direct.open(request, timeout=STEP_TIMEOUT) as reply:
        reply.read()


# The emulator's chat (emulator/demo-data.cpp): a row reads "Platform: channel • author: text".
CHAT_MESSAGES = ("hey! first time catching the stream live", "Audio sounds great today", "what split are you on?",
                 "GG on that last run")
LOADED_TITLE = "Friday night speedruns"  # its stream information
ENDED_LINE = "Your Vantiro session has ended. Sign in again."


def live_count(text):
    """The live channels of the health dock's "%1 live / %2" line (in the session's language), or None."""
    pattern = re.escape(OURS.key("Health.LiveOfSelected")).replace("%1", r"(\d+)").replace("%2", ".+")
    found = re.fullmatch(pattern, text)
    return int(found.group(1)) if found else None


def check_session_ended_while_live(servers, frames, key):
    """While OBS Studio streams, the service ends the session: every dock shows the signed-out state at
    the next refresh, the ingest stays in OBS Studio's settings while the stream runs (a reconnect needs
    it) and goes once the stream has stopped."""
    account, chat = frames["Vantiro Account"], frames["Vantiro Chat"]
    health, info = frames["Vantiro Stream Health"], frames["Vantiro Stream Information"]
    wait_for("the chat's messages", lambda: chat_rows(chat),
             seen=lambda: repr([describe(n) for n in walk(chat) if showing(n)][:30]))
    wait_for("the loaded title", lambda: field_text(info, "Title") == LOADED_TITLE)
    obs = connect_websocket()
    try:
        obs.request("StartStream")
        wait_for("nginx to receive the stream", lambda: f"name='{key}'" in read_text(servers.nginx_error_log))
        wait_for("the health dock to count live channels",
                 lambda: any((live_count(describe(n)[1]) or 0) > 0 for n in find_all(health, "label")),
                 seen=lambda: repr([describe(n)[1] for n in find_all(health, "label")]))
        end_session_at_service()
        log("streaming, the channels live; the service ended the session")
        wait_for("the account dock to say the session ended",
                 lambda: label_starting(account, ENDED_LINE) and push_button(account, "Sign In"),
                 seen=lambda: repr([describe(n)[1] for n in find_all(account, "label")]))
        wait_for("the chat emptied", lambda: not chat_rows(chat, visible=False))
        chat_input = find(chat, name=OURS.key("Chat.InputName"), predicate=lambda node: describe(node)[0] == "text")
        expect(chat_input is not None and not chat_input.get_state_set().contains(Atspi.StateType.ENABLED),
               "the chat input is enabled without a session")
        wait_for("the health dock's platform line reset",
                 lambda: not any(live_count(describe(n)[1]) is not None for n in find_all(health, "label"))
                 and label_starting(health, "Sign in to stream with Vantiro."),
                 seen=lambda: repr([describe(n)[1] for n in find_all(health, "label")]))
        wait_for("the stream information emptied", lambda: field_text(info, "Title") == "")
        expect(obs.request("GetStreamStatus").get("outputActive") is True, "the stream stopped with the session")
        expect(streaming_service().get("settings", {}).get("key") == key,
               f"the stream key left OBS Studio's settings while streaming: {streaming_service()}")
        expect(not stored_session_token(), "the ended session is still in the credential store")
        log("session ended while live: every dock signed out, the chat emptied and its input disabled, "
            "the stream key kept while streaming")
        obs.request("StopStream")
        wait_for("the stream to stop", lambda: obs.request("GetStreamStatus").get("outputActive") is False)
    finally:
        obs.close()
    wait_for("service.json without the key once the stream stopped",
             lambda: not streaming_service().get("settings", {}).get("key"),
             seen=lambda: f"service.json holds {streaming_service()}")
    log("stream stopped: the stream key left OBS Studio's settings")


def third_run(servers, places):
    forget_window_geometry()
    run = ObsRun(3)
    try:
        since = len(servers.requests())
        run.start()
        frames, _ = check_layout_kept(run.application(), places, exact=True)
        account = frames["Vantiro Account"]
        wait_for("the sign-in page", lambda: push_button(account, "Sign In"))
        check_language(run, "signed out")
        log("signed out: docks kept their places; the closed dock stayed closed")
        if WAYLAND:
            log("no keys can be typed into a Wayland client from outside: no sign-in through the dock here")
        else:
            # The sign-out of run 2 ended the demo session; the dock's sign-in makes a new one.
            sign_in_through_dock(run, account, servers, since)
            key = check_ingest_written()
            # A sign-in shows every dock, the closed chat too.
            check_session_ended_while_live(servers, run.docks(), key)
        run.stop()
    except Exception:
        run.kill()
        raise


# ---------------------------------------------------------------- with a window manager, maximised


def maximise(run):
    window = run.main_window("^OBS ")
    subprocess.run(["wmctrl", "-i", "-r", window, "-b", "add,maximized_vert,maximized_horz"], check=True)


def unmaximise(run):
    window = run.main_window("^OBS ")
    subprocess.run(["wmctrl", "-i", "-r", window, "-b", "remove,maximized_vert,maximized_horz"], check=True)


def maximise_and_wait(run):
    """Asks again until the window manager has done it and OBS Studio knows where the window went: a request
    sent before the window manager manages the window is lost, and on a loaded machine Qt now and then misses
    the move that maximising made (its window then reads as maximised, off the screen), which maximising
    once more mends."""
    off_screen = []

    def asked():
        if not maximised(run):
            maximise(run)
            return False
        if on_screen(extents(main_frame(run.app))):
            return True
        off_screen.append(extents(main_frame(run.app)))
        if len(off_screen) % 6 == 0:
            log(f"maximised, but OBS Studio places its window at {off_screen[-1]}: maximised again")
            unmaximise(run)
        return False

    wait_for("OBS Studio maximised", asked)


def maximised(run):
    state = subprocess.run(["xprop", "-id", run.main_window("^OBS "), "_NET_WM_STATE"], capture_output=True,
                           text=True).stdout
    return "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state


def on_screen(rect):
    x, y, width, height = rect
    return width > 0 and height > 0 and x >= 0 and y >= 0 and x + width <= SCREEN[0] and y + height <= SCREEN[1]


def overlap(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def fit_reading(app, titles):
    """Where the main window, the Controls dock's buttons, the status bar and the docks that show are."""
    window = main_frame(app)
    docks = {title: extents(frame) for title, frame in dock_frames(app, titles + OWN_DOCKS).items() if showing(frame)}
    controls = dock_frames(app, ["Controls"]).get("Controls")
    buttons = {}
    for node in (find_all(controls, "push button") + find_all(controls, "button")) if controls else []:
        name = describe(node)[1]
        if name:
            buttons[name] = extents(node)
    status = find(app, "status bar")
    return {"window": extents(window), "docks": docks, "buttons": buttons,
            "status bar": extents(status) if status else None}


def settled_reading(app, titles):
    readings = []

    def settled():
        readings.append(fit_reading(app, titles))
        return readings[-1] if len(readings) > 1 and readings[-1] == readings[-2] else None

    return wait_for("OBS Studio's window to settle", settled, STEP_TIMEOUT, 0.5)


def misfits(reading, without):
    """What does not fit the screen as OBS Studio does without the plug-in."""
    found = []
    if not on_screen(reading["window"]):
        found.append(f"main window {reading['window']}")
    for name in without["buttons"]:
        if without["buttons"][name][3] == 0:  # a title bar button Qt keeps out of sight
            continue
        rect = reading["buttons"].get(name)
        if rect is None or not on_screen(rect) or rect[3] < without["buttons"][name][3]:
            found.append(f"Controls button {name!r} at {rect} (without the plug-in {without['buttons'][name]})")
    if reading["status bar"] is None or not on_screen(reading["status bar"]):
        found.append(f"status bar at {reading['status bar']}")
    docks = reading["docks"]
    for title, rect in docks.items():
        if not on_screen(rect):
            found.append(f"{title} at {rect}")
    titles = sorted(docks)
    for i, first in enumerate(titles):
        for second in titles[i + 1:]:
            if overlap(docks[first], docks[second]):
                found.append(f"{first} {docks[first]} overlaps {second} {docks[second]}")
    top = min(rect[1] for rect in docks.values()) if docks else 0
    ours = [rect for title, rect in docks.items() if title not in without["docks"]]
    for title, rect in without["docks"].items():
        if title not in docks:
            continue
        # OBS Studio's own docks keep their widths, to the pixel or two a split rounds off; only a
        # bottom dock that shares its row with our columns (OBS Studio 31 and newer give the right
        # area the window's height) gives up width, its buttons on screen.
        now = docks[title]
        shares_row = now[1] > top + 2 and any(r[1] < now[1] + now[3] and now[1] < r[1] + r[3] for r in ours)
        if now[2] < rect[2] - 2 and not shares_row:
            found.append(f"{title} is {now[2]} px wide, {rect[2]} px without the plug-in")
    return found


def check_fit(run, titles, without, what):
    expect(maximised(run), "OBS Studio's main window is not maximised")
    try:
        reading = wait_for(f"OBS Studio {what} to fit the screen",
                           lambda: (lambda r: r if not misfits(r, without) else None)(fit_reading(run.app, titles)),
                           STEP_TIMEOUT, 0.5)
    except Failure:
        reading = fit_reading(run.app, titles)
        widths = {title: rect[2] for title, rect in reading["docks"].items()}
        raise Failure(f"{what}, maximised on {SCREEN[0]}x{SCREEN[1]}: " + "; ".join(misfits(reading, without))
                      + f" (widths {widths})")
    widths = {title: rect[2] for title, rect in reading["docks"].items()}
    log(f"{what}: maximised {reading['window']}, every Controls button and the status bar on the screen, "
        f"no dock over another; widths {widths}")
    return reading


def screen_shot(name):
    path = os.path.join(OUT, name)
    subprocess.run(["import", "-window", "root", path], check=True)
    if os.environ.get("VANTIRO_E2E_UPDATE_DOCS") == "1":
        shutil.copy(path, os.path.join(REPO, "docs", name))
    log(f"screenshot in {path}")


def maximised_without_module():
    """OBS Studio alone, maximised: where its buttons, status bar and docks are without the plug-in."""

    def maximised_reading(run):
        run.application()
        maximise_and_wait(run)
        return settled_reading(run.app, [])

    without = run_alone(maximised_reading)
    expect(without["buttons"] and on_screen(without["window"]), f"OBS Studio alone, maximised: {without}")
    log(f"without the plug-in, maximised: window {without['window']}, Controls buttons {sorted(without['buttons'])}, "
        f"docks {without['docks']}")
    return without


def first_run_maximised(servers, without):
    run = ObsRun(1)
    try:
        since = len(servers.requests())
        run.start()
        check_session_restored(servers, since)
        frames = run.docks()
        wait_for("the account page", lambda: push_button(frames["Vantiro Account"], "Sign Out"))
        maximise_and_wait(run)
        check_fit(run, DOCK_TITLES, without, "with the five docks")
        wait_for("the chat to load", lambda: servers.requests_to("GET", "/api/chat/messages", since))
        check_language(run, "signed in")
        time.sleep(1)  # the last replies paint before the picture
        screen_shot(f"obs-studio-{SCREEN[0]}x{SCREEN[1]}{'-' + LOCALE if LANGUAGE else ''}.png")
        close_dock(frames[CLOSED_DOCK])
        places = settled_places(run.app, {t: f for t, f in frames.items() if t != CLOSED_DOCK})
        run.stop()
    except Exception:
        run.kill()
        raise
    return places


def restart_maximised(servers, places, without):
    """The window manager puts the window back maximised, the docks come back as they were, the closed one
    stays closed."""
    run = ObsRun(2)
    try:
        since = len(servers.requests())
        run.start()
        check_session_restored(servers, since)
        wait_for("OBS Studio to come back maximised", lambda: maximised(run))
        # The window has the size it had: the docks come back to the pixel.
        check_layout_kept(run.application(), places, exact=True)
        four = [t for t in DOCK_TITLES if t != CLOSED_DOCK]
        check_fit(run, four, without, "restarted with four docks")
        if LANGUAGE:
            # The other page of the account dock, and the signed-out state of the others, in the language.
            account = dock_frames(run.application(), ["Vantiro Account"])["Vantiro Account"]
            press(wait_for("the Sign Out button", lambda: push_button(account, "Sign Out")))
            wait_for("the sign-in page", lambda: push_button(account, "Sign In"))
            check_fit(run, four, without, "signed out")
            check_language(run, "signed out")
        run.stop()
    except Exception:
        run.kill()
        raise


def main_with_window_manager():
    servers = Servers()
    try:
        without = once_more_if_obs_alone_hangs(maximised_without_module)
        store_session_token(DEMO_SESSION_TOKEN)
        places = first_run_maximised(servers, without)
        servers.check_alive()
        restart_maximised(servers, places, without)
        servers.check_alive()
    except Failure as failure:
        log(f"FAILED: {failure}")
        return 1
    log("passed")
    return 0


OWN_TWITCH = {"type": "rtmp_common", "settings": {"service": "Twitch", "server": "auto", "key": "live_e2e_own_twitch_key"}}
OTHER_PROFILE = "Personal"
OTHER_SERVICE = {"type": "rtmp_custom",
                 "settings": {"server": f"rtmp://127.0.0.1:{RTMP_PORT}/personal", "key": "personal-own-key"}}
KEPT_RECORD = "vantiro-own-service.json"


def write_json(path, value):
    with open(path, "w") as out:
        json.dump(value, out)


def service_of(profile_dir):
    try:
        return json.loads(read_text(os.path.join(profile_dir, "service.json")) or "{}")
    except ValueError:
        return {}


def add_other_profile():
    """A second profile, the first's settings under another name, with a custom service of its own."""
    other = os.path.join(os.path.dirname(PROFILE_DIR), OTHER_PROFILE)
    shutil.rmtree(other, ignore_errors=True)
    shutil.copytree(PROFILE_DIR, other)
    for name in os.listdir(other):
        if name not in ("basic.ini", "streamEncoder.json", "recordEncoder.json"):
            os.remove(os.path.join(other, name))
    ini = read_ini(os.path.join(other, "basic.ini"))
    ini.set("General", "Name", OTHER_PROFILE)
    with open(os.path.join(other, "basic.ini"), "w") as out:
        ini.write(out, space_around_delimiters=False)
    write_json(os.path.join(other, "service.json"), OTHER_SERVICE)
    return other


def switch_profile(name):
    obs = connect_websocket()
    try:
        obs.request("SetCurrentProfile", {"profileName": name})
        wait_for(f"profile {name!r}", lambda: obs.request("GetProfileList").get("currentProfileName") == name)
    finally:
        obs.close()


def open_docks(run):
    """Title -> frame of the docks left open (the chat dock stays closed since the first run)."""
    app = run.application()
    wanted = [title for title in DOCK_TITLES if title != CLOSED_DOCK]
    return wait_for("the docks left open",
                    lambda: (lambda found: found if len(found) == len(wanted) else None)(
                        {t: f for t, f in dock_frames(app, wanted).items() if showing(f)}),
                    START_TIMEOUT, 0.5)


def holds_service(profile_dir, wanted):
    """The profile's service.json has the type and (at least) the settings wanted."""
    service = service_of(profile_dir)
    settings = service.get("settings", {})
    return service.get("type") == wanted["type"] and all(settings.get(k) == v for k, v in wanted["settings"].items())


def sign_in_at_service():
    request = urllib.request.Request(
        f"http://127.0.0.1:{SERVICE_PORT}/api/auth/login", method="POST",
        data=json.dumps({"email": "demo@vantiro.test", "password": "demo-password"}).encode(),
        headers={"Content-Type": "application/json"})
    direct = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    with direct.open(request, timeout=STEP_TIMEOUT) as reply:
        expect(json.load(reply).get("sessionToken") == DEMO_SESSION_TOKEN, "the service gave another session")


def own_service_run(servers):
    """The streamer's own services: kept when the ingest goes in, untouched in another profile, back at sign-out."""
    write_json(os.path.join(PROFILE_DIR, "service.json"), OWN_TWITCH)
    other = add_other_profile()
    # The sign-out of run 2 ended the demo session at the service: a new one for the stored token.
    sign_in_at_service()
    store_session_token(DEMO_SESSION_TOKEN)
    run = ObsRun(4)
    try:
        since = len(servers.requests())
        run.start()
        frames = open_docks(run)
        health = frames["Vantiro Stream Health"]
        # A restored session leaves a profile with its own service alone until the stream button asks
        # for the ingest (a sign-in would put it in at once).
        check_session_restored(servers, since)
        press(wait_for("the stream button offering the ingest",
                       lambda: push_button(health, "Use Vantiro in This Profile"),
                       seen=lambda: repr([describe(n) for n in walk(health)][:40])))
        expect(not servers.stream_states(since), "the button started a stream")
        key = check_ingest_written()
        expect(os.path.exists(os.path.join(PROFILE_DIR, KEPT_RECORD)), "no record of the kept service")

        switch_profile(OTHER_PROFILE)
        wait_for("the stream button to say the profile streams elsewhere",
                 lambda: push_button(health, "Use Vantiro in This Profile"))
        expect(holds_service(other, OTHER_SERVICE), f"the other profile's service changed: {service_of(other)}")
        log("other profile: its own service untouched, the stream button reads \"Use Vantiro in This Profile\"")

        switch_profile(os.path.basename(PROFILE_DIR))
        wait_for("the stream button to start streaming again", lambda: push_button(health, "Start Streaming"))
        expect(streaming_service().get("settings", {}).get("key") == key, "the ingest is gone after switching back")
        log("back in the first profile: the ingest as it was")

        press(wait_for("the Sign Out button", lambda: push_button(frames["Vantiro Account"], "Sign Out")))
        wait_for("Twitch with its own key in service.json", lambda: holds_service(PROFILE_DIR, OWN_TWITCH),
                 seen=lambda: f"service.json holds {streaming_service()}")
        expect(not os.path.exists(os.path.join(PROFILE_DIR, KEPT_RECORD)), "the record outlived the sign-out")
        expect(holds_service(other, OTHER_SERVICE), f"the other profile's service changed: {service_of(other)}")
        wait_for("the stored session to go", lambda: not stored_session_token())
        log("signed out: the profile's Twitch service is back with its own key")
        run.stop()
    except Exception:
        run.kill()
        raise


ANOTHER_COPY = "[Vantiro] Another copy of the Vantiro plug-in already runs from "


def two_copies_run():
    """A second copy of the module (OBS_PLUGINS_PATH, loaded before the user's plug-ins): one set of docks."""
    plugins = os.path.join(ROOT, "second-copy", "lib")
    data = os.path.join(ROOT, "second-copy", "data")
    os.makedirs(plugins, exist_ok=True)
    shutil.copy(os.path.join(OBS_CONFIG, "plugins", "vantiro", "bin", "64bit", "vantiro.so"),
                os.path.join(plugins, "vantiro.so"))
    shutil.rmtree(os.path.join(data, "vantiro"), ignore_errors=True)
    shutil.copytree(os.path.join(OBS_CONFIG, "plugins", "vantiro", "data"), os.path.join(data, "vantiro"))
    os.environ["OBS_PLUGINS_PATH"] = plugins
    os.environ["OBS_PLUGINS_DATA_PATH"] = data
    run = ObsRun(5, also_ours=(ANOTHER_COPY,))
    try:
        run.start()
        frames = open_docks(run)
        app = run.application()
        for title in DOCK_TITLES:
            count = sum(1 for node in walk(app) if describe(node)[1] == shown_title(title) and describe(node)[0] in
                        ("frame", "window", "panel", "filler") and showing(node))
            # The chat dock is open again since the last run signed in (which shows every dock).
            expect(count == 1 or (count == 0 and title == CLOSED_DOCK), f"{count} docks titled {title!r} on screen")
        lines = [line for line in run.log_lines() if ANOTHER_COPY in line]
        expect(len(lines) == 1, f"lines about another copy: {lines}")
        # OBS Studio loads OBS_PLUGINS_PATH's plug-ins before the user's: that copy runs.
        user_copy = "/plugins/vantiro/bin/64bit/vantiro.so"
        running, inactive = lines[0].split(ANOTHER_COPY, 1)[1].split("; this copy, ", 1)
        expect(os.path.realpath(running.strip()) == os.path.realpath(os.path.join(plugins, "vantiro.so"))
               and user_copy in inactive, f"the line does not name both files: {lines[0]}")
        wait_for("the account dock to name the other copy",
                 lambda: find(frames["Vantiro Account"], "label",
                              predicate=lambda n: describe(n)[1].startswith(OURS.prefix("Another copy"))
                              and user_copy in describe(n)[1]))
        expect(run.log_text().count("Dock id 'vantiro.") == 0, "OBS Studio refused a dock of ours")
        log("two copies: one set of docks, one line naming both files, the account dock names the other")
        run.stop()
    except Exception:
        run.kill()
        raise
    finally:
        del os.environ["OBS_PLUGINS_PATH"]
        del os.environ["OBS_PLUGINS_DATA_PATH"]


def main():
    if WINDOW_MANAGER:
        return main_with_window_manager()
    servers = Servers()
    try:
        once_more_if_obs_alone_hangs(run_without_module)
        store_session_token(DEMO_SESSION_TOKEN)
        places = first_run(servers)
        servers.check_alive()
        places = second_run(servers, places)
        servers.check_alive()
        third_run(servers, places)
        servers.check_alive()
        own_service_run(servers)
        servers.check_alive()
        two_copies_run()
        servers.check_alive()
    except Failure as failure:
        log(f"FAILED: {failure}")
        return 1
    log("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
