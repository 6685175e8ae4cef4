# SPDX-License-Identifier: GPL-2.0-or-later
"""Drives OBS Studio (or the development host) from outside, in the session isolated-session.sh makes: starts and
stops the program, finds its docks, buttons and texts through the accessibility interface (AT-SPI), takes
pictures of its windows."""

import glob
import os
import re
import resource
import shutil
import signal
import subprocess
import time
import warnings

warnings.simplefilter("ignore", DeprecationWarning)  # Debian 12's libatspi lacks the replacements

import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# Generous for a loaded 2-core machine; every wait polls and ends early.
START_TIMEOUT = 60
STEP_TIMEOUT = 30
EXIT_TIMEOUT = 45

# --multi: no question about another instance; no dialog about files a scene lacks.
OBS_STUDIO = ["obs", "--multi", "--disable-missing-files-check"]


# The plug-in as OBS Studio knows it: the five docks by identifier (under which OBS Studio saves their places)
# and title, in the order they are registered, and the only lines of ours in OBS Studio's log in a normal run.
DOCKS = [
    ("vantiro.account", "Vantiro Account"),
    ("vantiro.channels", "Vantiro Channels"),
    ("vantiro.stream-information", "Vantiro Stream Information"),
    ("vantiro.stream-health", "Vantiro Stream Health"),
    ("vantiro.chat", "Vantiro Chat"),
]
DOCK_TITLES = [title for _, title in DOCKS]
DOCK_TITLE_KEYS = {"vantiro.account": "Account.Title", "vantiro.channels": "Channels.Title",
                   "vantiro.stream-information": "StreamInfo.Title", "vantiro.stream-health": "Health.Title",
                   "vantiro.chat": "Chat.Title"}
LOADED_LINE = "[Vantiro] Native plugin loaded; waiting for the frontend"
UNLOADED_LINE = "[Vantiro] Native plugin unloaded"

# Where the plug-in keeps the session in the credential store (the secret service's attributes).
KEYCHAIN_SERVICE = "Vantiro/OBS Plugin"
KEYCHAIN_KEY = "sessionToken"
# The session the service emulator's demo account hands out (emulator/demo-data.cpp).
DEMO_SESSION_TOKEN = "vtr_demo_session_5b1e0c7a9d2f4836"


class Failure(Exception):
    pass


def logger(tag, started=None):
    """A log function whose lines carry the tag and the seconds since started (a time.time(); default now)."""
    started = time.time() if started is None else started

    def log(message):
        print(f"[{tag} {time.time() - started:6.1f}s] {message}", flush=True)

    return log


# What the program driven now shows besides its main window, for the messages of waits that time out.
_situation = None


def wait_for(what, check, timeout=STEP_TIMEOUT, interval=0.2, seen=None):
    """Polls check() until it returns something true; returns that. A timeout names what was awaited and what
    was seen instead: seen() (a short text) when given, and the windows the program has open."""
    deadline = time.monotonic() + timeout
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > deadline:
            message = f"timed out after {timeout} s waiting for {what}"
            details = []
            for describe_it in (seen, _situation):
                if describe_it is None:
                    continue
                try:
                    text = describe_it()
                except Exception as error:  # the program may be gone; say so rather than hide the timeout
                    text = f"(could not look: {error})"
                if text:
                    details.append(text)
            raise Failure(message + ("; saw " + "; ".join(details) if details else ""))
        time.sleep(interval)


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def run(argv):
    return subprocess.run(argv, check=True, capture_output=True, text=True).stdout


# ---------------------------------------------------------------- languages


def read_locale_file(path):
    """Key -> text of a locale file as libobs reads it (Key="value" lines, # comments, \\n \\t \\" escapes)."""
    texts = {}
    for line in read_text(path).splitlines():
        line = line.strip()
        if not line or line.startswith(("#", ";", "[")) or "=" not in line:
            continue
        key, value = line.split("=", 1)
        value = value.strip()
        if len(value) >= 2 and value[0] == value[-1] == '"':
            value = value[1:-1]
        texts[key.strip()] = value.replace("\\n", "\n").replace("\\t", "\t").replace('\\"', '"')
    return texts


class Texts:
    """The texts of one program (a locale folder: en-US.ini and the other languages) in one language, found
    by their English text or key: a driver written against the English texts finds the same widgets in any
    language. A text the English file lacks is shown as it is written."""

    def __init__(self, folder, locale="en-US"):
        self.locale = locale
        self.english = read_locale_file(os.path.join(folder, "en-US.ini"))
        self.local = dict(self.english)
        if locale != "en-US":
            self.local.update(read_locale_file(os.path.join(folder, f"{locale}.ini")))
        self.keys_of = {}
        for key, value in self.english.items():
            self.keys_of.setdefault(value, []).append(key)

    def key(self, key):
        return self.local.get(key, key)

    def of(self, english):
        """The text shown for that English one (the first key's, where several keys have it)."""
        keys = self.keys_of.get(english)
        return self.local[keys[0]] if keys else english

    def all_of(self, english):
        """Every text shown for that English one, when several keys have it."""
        return sorted({self.local[key] for key in self.keys_of.get(english, [])}) or [english]

    def prefix(self, english_start):
        """How a text that starts so in English starts in this language: up to its first placeholder."""
        for value, keys in self.keys_of.items():
            if value.startswith(english_start):
                return re.split(r"%L?[0-9]", self.local[keys[0]], 1)[0][:len(english_start) + 40]
        return english_start


HARNESS = os.path.dirname(os.path.abspath(__file__))
REPO_LOCALES = os.path.join(HARNESS, "..", "..", "data", "locale")
OBS_LOCALES = "/usr/share/obs/obs-studio/locale"
# The language OBS Studio is set to in this session (run.sh --locale); the module follows it.
LOCALE = os.environ.get("VANTIRO_E2E_LOCALE") or os.environ.get("VANTIRO_DEMO_LOCALE") or "en-US"
OURS = Texts(REPO_LOCALES, LOCALE)
OBS_TEXTS = Texts(OBS_LOCALES, LOCALE)
# OBS Studio's own docks, by English title, with the key of their title in OBS Studio's locale files.
OBS_DOCK_KEYS = {"Scenes": "Basic.Main.Scenes", "Sources": "Basic.Main.Sources", "Audio Mixer": "Mixer",
                 "Scene Transitions": "Basic.SceneTransitions", "Controls": "Basic.Main.Controls"}


def shown_title(title):
    """A dock's title as this language shows it, from its English title (ours or OBS Studio's)."""
    for dock_id, english in DOCKS:
        if english == title:
            return OURS.key(DOCK_TITLE_KEYS[dock_id])
    if title in OBS_DOCK_KEYS:
        return OBS_TEXTS.key(OBS_DOCK_KEYS[title])
    return title


# ---------------------------------------------------------------- accessibility


def application_of(pid):
    """The program with that process id on the accessibility bus, or None."""
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except GLib.Error:
            continue
    return None


def walk(node, depth=0, limit=40):
    if node is None or depth > limit:
        return
    yield node
    try:
        count = node.get_child_count()
    except GLib.Error:
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except GLib.Error:
            continue
        yield from walk(child, depth + 1, limit)


def describe(node):
    try:
        return node.get_role_name(), node.get_name() or ""
    except GLib.Error:
        return "", ""


def showing(node):
    try:
        return node.get_state_set().contains(Atspi.StateType.SHOWING)
    except GLib.Error:
        return False


def text_of(node):
    try:
        iface = node.get_text_iface()
        if iface:
            return Atspi.Text.get_text(iface, 0, Atspi.Text.get_character_count(iface))
    except GLib.Error:
        pass
    return ""


def extents(node, origin=None):
    """x, y, width, height on the screen, or relative to origin's x and y."""
    r = node.get_extents(Atspi.CoordType.SCREEN)
    x, y = (r.x - origin[0], r.y - origin[1]) if origin else (r.x, r.y)
    return x, y, r.width, r.height


def find(root, role=None, name=None, predicate=None, visible=True):
    for node in walk(root):
        r, n = describe(node)
        if role is not None and r != role:
            continue
        if name is not None and n != name:
            continue
        if visible and not showing(node):
            continue
        if predicate is not None and not predicate(node):
            continue
        return node
    return None


def find_all(root, role, visible=True):
    return [n for n in walk(root) if describe(n)[0] == role and (not visible or showing(n))]


def dock_frames(app, titles):
    """English title to node, for the docks with those titles in the session's language (a dock is a frame
    named by its title)."""
    wanted = {shown_title(title): title for title in titles}
    found = {}
    for node in walk(app):
        role, name = describe(node)
        if name in wanted and role in ("frame", "window", "panel", "filler") and wanted[name] not in found:
            found[wanted[name]] = node
    return found


def press(node):
    for i in range(node.get_n_actions()):
        if node.get_action_name(i) in ("Press", "press", "click"):
            node.do_action(i)
            return
    raise Failure(f"{describe(node)} has no press action")


def dump_tree(app, path):
    """The accessibility tree as text: role, name, the text of labels and fields, and whether it shows."""
    with open(path, "w") as f:
        for node in walk(app):
            role, name = describe(node)
            depth, parent = 0, node
            while True:
                try:
                    parent = parent.get_parent()
                except GLib.Error:
                    break
                if parent is None or parent == app:
                    break
                depth += 1
            value = text_of(node) if role in ("text", "label") else ""
            f.write(f"{'  ' * depth}{role} {name!r}{' ' + repr(value) if value and value != name else ''}"
                    f"{' showing' if showing(node) else ''}\n")


# ---------------------------------------------------------------- windows besides the main window


def top_windows(app):
    """The program's top-level windows that show, as (role, title, node)."""
    windows = []
    try:
        count = app.get_child_count()
    except GLib.Error:
        return windows
    for i in range(count):
        try:
            node = app.get_child_at_index(i)
        except GLib.Error:
            continue
        if node is not None and showing(node):
            windows.append(describe(node) + (node,))
    return windows


def window_text(node):
    """A window's title and what its labels say, on one line."""
    role, title = describe(node)
    said = [name for name in (describe(label)[1] for label in find_all(node, "label")) if name and name != title]
    text = f"{title!r} ({role})" + (": " + " / ".join(said) if said else "")
    return " ".join(text.split())


def in_language(english):
    """The texts an English text of ours or of OBS Studio's may show as in the session's language."""
    return list(dict.fromkeys([*OURS.all_of(english), *OBS_TEXTS.all_of(english.replace(" ", "")), english]))


def push_button(root, label):
    """A showing button with that label (English, or as the session's language shows it); a button with a
    mnemonic (&No) counts."""
    for text in in_language(label):
        found = (find(root, "push button", text) or find(root, "push button", "&" + text) or
                 find(root, "button", text) or find(root, "button", "&" + text))
        if found:
            return found
    return None


# ---------------------------------------------------------------- the display


def largest_window(pid, name_pattern="."):
    """The X window id of the process's largest visible window whose name matches, or None."""
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", name_pattern],
                         capture_output=True, text=True).stdout.split()
    sized = []
    for wid in ids:
        geometry = subprocess.run(["xdotool", "getwindowgeometry", wid], capture_output=True, text=True).stdout
        for line in geometry.splitlines():
            if "Geometry:" in line:
                w, h = line.split()[-1].split("x")
                sized.append((int(w) * int(h), wid))
    return max(sized)[1] if sized else None


def focused(node):
    try:
        return node.get_state_set().contains(Atspi.StateType.FOCUSED)
    except GLib.Error:
        return False


def character_count(node):
    """The length of a field's text; a password field tells only this."""
    try:
        iface = node.get_text_iface()
        return Atspi.Text.get_character_count(iface) if iface else -1
    except GLib.Error:
        return -1


def x_focus():
    """The X window that has the keyboard."""
    result = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True)
    return result.stdout.strip() if result.returncode == 0 else ""


class Keyboard:
    """The mouse and the keyboard on one window of a program (an X window id), through xdotool.

    Keys go only to a field that has the focus, with no other window of the program open; what the field
    then holds is read back, and typed again when it differs."""

    CHUNK = 6  # characters typed between two checks that the field still has the keyboard
    ATTEMPTS = 3

    def __init__(self, program, window, log=None):
        self.program = program
        self.window = window
        self.log = log or (lambda message: None)

    @staticmethod
    def move_pointer(x, y):
        # "mousemove --sync" waits for the pointer to move: to where it already is, it waits for nothing.
        where = dict(item.split(":") for item in run(["xdotool", "getmouselocation"]).split()[:2])
        if (int(where["x"]), int(where["y"])) != (x, y):
            run(["xdotool", "mousemove", "--sync", str(x), str(y)])

    def click(self, node):
        """Clicks the middle of what shows of the node: in a dock that scrolls, a field may show only in part."""
        x, y, w, h = visible_part(node)
        if w == 0 or h == 0:
            raise Failure(f"{describe(node)} is out of sight at {extents(node)}: nothing of it to click")
        run(["xdotool", "windowfocus", "--sync", self.window])
        self.move_pointer(x + w // 2, y + h // 2)
        run(["xdotool", "click", "1"])

    def click_confirmed(self, node, what, took, timeout=5):
        """Clicks a button until took() tells that the program had the click, and returns what took() returned.
        On a busy machine a click can reach the program before it has seen the pointer arrive, and is lost;
        took() must be true soon after a click that arrived (a text the handler sets, a request it sends)."""
        for attempt in range(1, self.ATTEMPTS + 1):
            self.program.settle_windows(self.log)
            self.click(node)
            try:
                return wait_for(f"{what} to take the click", took, timeout, 0.1)
            except Failure:
                if attempt == self.ATTEMPTS or self.program.other_windows():
                    raise
                self.log(f"{what} did not take the click (attempt {attempt} of {self.ATTEMPTS}); clicking again")
        raise Failure(f"{what} never took the click")

    def submit(self, button, field, what, took):
        """Presses a form's button: clicked where it shows in view, else with Return in the field that has the
        keyboard (a form whose button a small dock has scrolled out of sight, or left a sliver of it in
        view). took() as for click_confirmed."""
        if shown_in_view(button):
            return self.click_confirmed(button, what, took)
        if not self.has_keyboard(field):
            raise Failure(f"{what} is out of sight and {describe(field)[1]!r} has not the keyboard for Return")
        self.log(f"{what} is out of sight in its dock (at {extents(button)}, of it shows {visible_part(button)}): "
                 f"Return in {describe(field)[1]!r}")
        run(["xdotool", "key", "--clearmodifiers", "Return"])
        return wait_for(f"{what} to take Return", took, STEP_TIMEOUT, 0.1)

    def has_keyboard(self, node):
        return focused(node) and x_focus() == self.window

    def focus(self, node, what, tab_from=None):
        """Clicks the field once nothing else is open, until it has the keyboard; a window that opens
        meanwhile is answered first. A field scrolled wholly out of sight is reached with Tab from tab_from,
        when that has the keyboard, as a streamer would. Either way the field must then show in view."""
        for attempt in range(1, self.ATTEMPTS + 1):
            self.program.settle_windows(self.log)
            width, height = visible_part(node)[2:]
            if (width == 0 or height == 0) and tab_from is not None and self.has_keyboard(tab_from):
                run(["xdotool", "key", "--clearmodifiers", "Tab"])
            else:
                self.click(node)
            if wait_for(f"{what} to take the keyboard",
                        lambda: "yes" if self.has_keyboard(node) else "window" if self.program.other_windows() else "",
                        10, 0.1, seen=lambda: f"{what} focused: {focused(node)}, the keyboard on X window "
                                              f"{x_focus()!r} (ours is {self.window})") == "yes":
                wait_for(f"{what} to show in view once it has the keyboard", lambda: shown_in_view(node), 5, 0.1,
                         seen=lambda: f"{what} at {extents(node)}, of it shows {visible_part(node)}")
                return
        raise Failure(f"{what} never kept the keyboard: windows kept opening ({self.program.describe_windows()})")

    def type_into(self, node, text, what, secret=False, tab_from=None):
        """Replaces the field's text with text. secret: a password field, of which only the length shows.
        tab_from: the field before it, from which Tab reaches it when it is out of sight."""

        def reads():
            return f"{character_count(node)} characters" if secret else repr(text_of(node))

        def typed():
            return character_count(node) == len(text) if secret else text_of(node) == text

        for attempt in range(1, self.ATTEMPTS + 1):
            self.focus(node, what, tab_from)
            run(["xdotool", "key", "--clearmodifiers", "ctrl+a", "BackSpace"])
            interrupted = False
            for start in range(0, len(text), self.CHUNK):
                if self.program.other_windows() or not self.has_keyboard(node):
                    interrupted = True
                    break
                run(["xdotool", "type", "--delay", "25", "--clearmodifiers", text[start:start + self.CHUNK]])
            if not interrupted:
                try:
                    wait_for(f"{what} to read what was typed", typed, 5, 0.1, seen=reads)
                    return
                except Failure:
                    pass
            self.log(f"{what} reads {reads()} after typing{' (interrupted)' if interrupted else ''}; "
                     f"attempt {attempt} of {self.ATTEMPTS}")
        raise Failure(f"{what} still reads {reads()} after typing it {self.ATTEMPTS} times"
                      + (f"; {self.program.describe_windows()}" if self.program.other_windows() else ""))


def visible_part(node):
    """The part of the node's extents that its ancestors (a dock's scroll area, the dock) show, as x, y, width,
    height on the screen; width or height 0 when none of it shows."""
    x, y, w, h = extents(node)
    left, top, right, bottom = x, y, x + w, y + h
    parent = node
    while True:
        try:
            parent = parent.get_parent()
        except GLib.Error:
            break
        if parent is None or describe(parent)[0] == "application":
            break
        px, py, pw, ph = extents(parent)
        if pw <= 0 or ph <= 0:  # a node without a place of its own clips nothing
            continue
        left, top, right, bottom = max(left, px), max(top, py), min(right, px + pw), min(bottom, py + ph)
    return left, top, max(0, right - left), max(0, bottom - top)


def shown_in_view(node):
    """The node shows from top to bottom and from its left edge: a dock narrower than a field cannot show
    all of its width."""
    x, y, _, height = extents(node)
    vx, vy, vwidth, vheight = visible_part(node)
    return vwidth > 0 and (vx, vy, vheight) == (x, y, height)


def window_shot(window, path):
    """A picture of the window as it is on the display."""
    run(["import", "-window", window, path])


# ---------------------------------------------------------------- the program


# Signals whose default action leaves a core.
CORE_SIGNALS = {signal.SIGSEGV, signal.SIGABRT, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGQUIT,
                signal.SIGSYS, signal.SIGTRAP}


def allow_core_dump():
    """In the child before exec: a crash may leave a core (the soft limit raised to the hard one)."""
    _, hard = resource.getrlimit(resource.RLIMIT_CORE)
    resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))


def where_cores_go():
    """Why a crash may have left no core in the program's folder, or "" when the kernel writes it there."""
    try:
        with open("/proc/sys/kernel/core_pattern") as f:
            pattern = f.read().strip()
    except OSError:
        return "the kernel's core pattern cannot be read"
    if pattern.startswith("|"):
        return f"the kernel hands cores to {pattern[1:].split()[0]} (core_pattern), not to the program's folder"
    if "/" in pattern:
        return f"the kernel writes cores to {pattern} (core_pattern)"
    return ""


def write_backtrace(program, core, path, sysroot=None):
    """gdb's backtrace of every thread in the core, into path; says so there when gdb is not installed."""
    with open(path, "w") as out:
        gdb = shutil.which("gdb")
        if not gdb:
            out.write(f"no gdb here to read {core}\n")
            return False
        commands = ["-ex", f"set sysroot {sysroot}"] if sysroot else []
        commands += ["-ex", "info sharedlibrary", "-ex", "thread apply all bt"]
        out.flush()
        subprocess.run([gdb, "-batch", "-nx", *commands, program, core], stdout=out, stderr=subprocess.STDOUT,
                       stdin=subprocess.DEVNULL, timeout=300)
        return True


def crashed_thread_frames(path, count=10):
    """The first frames of the thread that crashed, from a backtrace that write_backtrace wrote: a log read
    from its tail (a CI run's) then says where without the file."""
    try:
        with open(path, errors="replace") as trace:
            lines = trace.read().splitlines()
    except OSError:
        return []
    current = next((line.split()[3] for line in lines if line.startswith("[Current thread is ")), "1")
    start = next((i for i, line in enumerate(lines) if line.startswith(f"Thread {current} (")), None)
    if start is None:
        return []
    frames = []
    for line in lines[start + 1:]:
        if not line.startswith("#") or len(frames) == count:
            break
        frames.append(line)
    return frames


class HungAtExit(Failure):
    """The program did not end after SIGINT; it was aborted for a backtrace."""


class Program:
    """OBS Studio or the development host, started under Xvfb with the accessibility interface on.

    Besides its main window (main_title) and the docks (dock_titles) it may open other windows: those it is
    known to open are in known_windows, title -> the button that answers it (None: the window means a
    failure). settle_windows() answers the known ones and fails on any other, so that nothing is typed into a
    window that was not meant."""

    def __init__(self, name, argv, workdir, output, preexec_fn=None, main_title=lambda title: True,
                 dock_titles=(), known_windows=None, accessible=True):
        self.name = name  # in messages: "OBS Studio", "the development host"
        self.argv = argv
        self.workdir = workdir
        self.output = output
        self.preexec_fn = preexec_fn
        self.main_title = main_title
        self.dock_titles = {shown_title(title) for title in dock_titles}
        self.known_windows = dict(known_windows or {})
        self.answered = []  # titles of the windows settle_windows() answered, in order
        self.accessible = accessible  # on the accessibility bus; without it, only X windows are seen
        self.process = None
        self.stdout = None
        self.app = None
        self.environment = {}  # set in the program's environment besides the session's

    def other_windows(self):
        """The windows that show besides the main window and floating docks, as nodes."""
        if self.app is None:
            return []
        return [node for role, title, node in top_windows(self.app)
                if not (role in ("frame", "window") and (self.main_title(title) or title in self.dock_titles))]

    def describe_windows(self):
        """What other_windows() shows, for messages; empty when nothing else is open."""
        try:
            windows = self.other_windows()
        except GLib.Error:
            return ""
        return ("open: " + "; ".join(window_text(node) for node in windows)) if windows else ""

    def settle_windows(self, log=None):
        """Answers every known window that is open and waits until it has closed; fails on any other."""
        for _ in range(10):
            windows = self.other_windows()
            if not windows:
                return
            node = windows[0]
            title = describe(node)[1]
            answer = self.known_windows.get(title)
            if answer is None:
                what = "an unexpected window" if title not in self.known_windows else "a window"
                raise Failure(f"{self.name} opened {what}: {window_text(node)}")
            button = wait_for(f"the {answer!r} button of {title!r}", lambda: push_button(node, answer),
                              seen=lambda: window_text(node))
            if log:
                log(f"{self.name} shows {window_text(node)}: answered {answer!r}")
            press(button)
            wait_for(f"{title!r} to close",
                     lambda: title not in [describe(other)[1] for other in self.other_windows()],
                     seen=self.describe_windows)
            self.answered.append(title)
        raise Failure(f"{self.name} keeps opening windows: {self.describe_windows()}")

    def start(self):
        global _situation
        _situation = self.describe_windows
        env = dict(os.environ)
        # Qt's Wayland platform where the session has only a Wayland display (the harness's weston).
        wayland = os.environ.get("WAYLAND_DISPLAY") and not os.environ.get("DISPLAY")
        env.update({"QT_QPA_PLATFORM": "wayland" if wayland else "xcb", "LIBGL_ALWAYS_SOFTWARE": "1"})
        env.update(self.environment)
        if self.accessible:
            env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        else:
            env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
        os.makedirs(self.workdir, exist_ok=True)
        self.stdout = open(self.output, "w")
        given = self.preexec_fn

        def before_exec():
            allow_core_dump()
            if given:
                given()

        self.process = subprocess.Popen(self.argv, cwd=self.workdir, env=env, stdout=self.stdout,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, preexec_fn=before_exec)
        return self.process.pid

    def check_running(self):
        if self.process.poll() is not None:
            self.keep_crash()
            raise Failure(f"{self.name} exited unexpectedly with {self.process.returncode}")

    def abort_for_backtrace(self):
        """A hung program dumps core on SIGABRT: its threads say where it hangs. Returns the backtrace's path."""
        self.process.send_signal(signal.SIGABRT)
        try:
            self.process.wait(timeout=EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.kill()
            return None
        return self.keep_crash()

    def keep_crash(self):
        """After a crash: its core beside the program's output (<output>.core) and gdb's backtrace of it
        (<output>-backtrace.txt), or there the reason why there is none. Returns the backtrace's path."""
        code = self.process.returncode if self.process else None
        if code is None or code >= 0 or -code not in CORE_SIGNALS:
            return None
        base = os.path.splitext(self.output)[0]
        trace = base + "-backtrace.txt"
        if os.path.exists(trace):
            return trace
        cores = sorted(glob.glob(os.path.join(self.workdir, "core*")), key=os.path.getmtime)
        if not cores:
            with open(trace, "w") as out:
                out.write(f"{self.name} died of {signal.Signals(-code).name} and left no core in {self.workdir}: "
                          f"{where_cores_go() or 'its core limit or the file system kept it from writing one'}\n")
            return trace
        core = base + ".core"
        shutil.move(cores[-1], core)
        write_backtrace(shutil.which(self.argv[0]) or self.argv[0], core, trace)
        return trace

    def application(self):
        def found():
            self.check_running()
            return application_of(self.process.pid)

        def programs():
            desktop = Atspi.get_desktop(0)
            seen = []
            for i in range(desktop.get_child_count()):
                try:
                    app = desktop.get_child_at_index(i)
                    seen.append(f"{app.get_name()!r} (pid {app.get_process_id()})")
                except (GLib.Error, AttributeError):
                    continue
            return "on the bus: " + (", ".join(seen) or "no program")

        self.app = wait_for(f"{self.name} (pid {self.process.pid}) on the accessibility bus", found, START_TIMEOUT,
                            0.5, seen=programs)
        return self.app

    def docks(self, titles):
        """Waits until every dock of those titles is there and returns title -> node."""
        app = self.app or self.application()

        def all_docks():
            self.check_running()
            found = dock_frames(app, titles)
            return found if len(found) == len(titles) else None

        return wait_for(f"the {len(titles)} docks", all_docks, START_TIMEOUT, 0.5,
                        seen=lambda: "only " + repr(sorted(dock_frames(app, titles))))

    def x_window_titles(self):
        """The titles of the program's visible X windows."""
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid), "--name", "."],
                             capture_output=True, text=True).stdout.split()
        return [subprocess.run(["xdotool", "getwindowname", wid], capture_output=True, text=True).stdout.strip()
                for wid in ids]

    def main_window(self, name_pattern="."):
        """The X window id of the largest visible window whose name matches."""

        def search():
            self.check_running()
            return largest_window(self.process.pid, name_pattern)

        def windows():
            ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid), "--name", "."],
                                 capture_output=True, text=True).stdout.split()
            names = [subprocess.run(["xdotool", "getwindowname", wid], capture_output=True, text=True).stdout.strip()
                     for wid in ids]
            return "its visible X windows " + repr(names)

        return wait_for(f"the main window of {self.name} on the display", search, START_TIMEOUT, 0.5, seen=windows)

    def stop(self):
        """SIGINT is the clean way out: exit event, module unload. Returns the exit code."""
        self.check_running()
        self.process.send_signal(signal.SIGINT)
        try:
            code = self.process.wait(timeout=EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            trace = self.abort_for_backtrace()
            raise HungAtExit(f"{self.name} did not exit after SIGINT" + (f" (its threads: {trace})" if trace else ""))
        self.stdout.close()
        self.keep_crash()
        return code

    def kill(self):
        """Returns whether it was still running."""
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
            return True
        return False


# ---------------------------------------------------------------- OBS Studio


class ObsStudio(Program):
    """OBS Studio with the log it writes into its configuration folder (config): start() waits for the new log
    and for a line in it (by default the plug-in's load line)."""

    STARTED_LINE = "==== Startup complete"

    def __init__(self, config, workdir, output, preexec_fn=None, waits_for=LOADED_LINE, **program):
        super().__init__("OBS Studio", OBS_STUDIO, workdir, output, preexec_fn, **program)
        self.config = config
        self.waits_for = waits_for
        self.log_file = None

    def start(self):
        before = set(glob.glob(os.path.join(self.config, "logs", "*.txt")))
        pid = super().start()
        self.started(pid)

        def new_log():
            self.check_running()
            logs = set(glob.glob(os.path.join(self.config, "logs", "*.txt"))) - before
            return sorted(logs)[-1] if logs else None

        self.log_file = wait_for("OBS Studio's log file", new_log, START_TIMEOUT)
        self.wait_for_log(self.waits_for, START_TIMEOUT)
        return pid

    def started(self, pid):
        """Called once the process runs, before the waits."""

    def log_text(self):
        return read_text(self.log_file) if self.log_file else ""

    def log_lines(self):
        return [line.rstrip() for line in self.log_text().splitlines()]

    def wait_for_log(self, line, timeout=STEP_TIMEOUT):
        """Waits for a line holding that text and returns the first such line."""

        def seen():
            for logged in self.log_lines():
                if line in logged:
                    return logged
            self.check_running()
            return None

        return wait_for(f"{line!r} in OBS Studio's log", seen, timeout)

    def keep_log(self, path):
        if self.log_file:
            shutil.copy(self.log_file, path)


def init_module_ms(log_text, module):
    """The time OBS Studio's profiler took for obs_init_module of that module (e.g. "obs-websocket"), from the
    summary it writes at quit (a no-break space before "ms"); None when it is not there."""
    found = re.search(r"obs_init_module\(" + re.escape(module) + r"\.so\):\s*([0-9.]+)\s*ms", log_text)
    return float(found.group(1)) if found else None


# ---------------------------------------------------------------- the credential store


def store_session_token(token):
    subprocess.run(
        ["secret-tool", "store", "--label=Vantiro session", "server", KEYCHAIN_SERVICE, "user", KEYCHAIN_KEY,
         "type", "plaintext"],
        input=token.encode(), check=True,
    )


def stored_session_token():
    result = subprocess.run(
        ["secret-tool", "lookup", "server", KEYCHAIN_SERVICE, "user", KEYCHAIN_KEY], capture_output=True
    )
    return result.stdout.decode() if result.returncode == 0 else ""


def clear_session_token():
    subprocess.run(["secret-tool", "clear", "server", KEYCHAIN_SERVICE, "user", KEYCHAIN_KEY], check=False)
