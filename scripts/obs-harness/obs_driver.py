"""Drives OBS Studio (or the development host) from outside, in the session isolated-session.sh makes: starts and
stops the program, finds its docks, buttons and texts through the accessibility interface (AT-SPI), takes
pictures of its windows."""

import os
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


class Failure(Exception):
    pass


def logger(tag, started=None):
    """A log function whose lines carry the tag and the seconds since started (a time.time(); default now)."""
    started = time.time() if started is None else started

    def log(message):
        print(f"[{tag} {time.time() - started:6.1f}s] {message}", flush=True)

    return log


def wait_for(what, check, timeout=STEP_TIMEOUT, interval=0.2):
    """Polls check() until it returns something true; returns that."""
    deadline = time.monotonic() + timeout
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def run(argv):
    return subprocess.run(argv, check=True, capture_output=True, text=True).stdout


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
    """Title to node, for the docks with those titles (a dock is a frame named by its title)."""
    found = {}
    for node in walk(app):
        role, name = describe(node)
        if name in titles and role in ("frame", "window", "panel", "filler") and name not in found:
            found[name] = node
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


def window_shot(window, path):
    """A picture of the window as it is on the display."""
    run(["import", "-window", window, path])


# ---------------------------------------------------------------- the program


class Program:
    """OBS Studio or the development host, started under Xvfb with the accessibility interface on."""

    def __init__(self, name, argv, workdir, output, preexec_fn=None):
        self.name = name  # in messages: "OBS Studio", "the development host"
        self.argv = argv
        self.workdir = workdir
        self.output = output
        self.preexec_fn = preexec_fn
        self.process = None
        self.stdout = None
        self.app = None

    def start(self):
        env = dict(os.environ)
        env.update({"QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "LIBGL_ALWAYS_SOFTWARE": "1"})
        os.makedirs(self.workdir, exist_ok=True)
        self.stdout = open(self.output, "w")
        self.process = subprocess.Popen(self.argv, cwd=self.workdir, env=env, stdout=self.stdout,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, preexec_fn=self.preexec_fn)
        return self.process.pid

    def check_running(self):
        if self.process.poll() is not None:
            raise Failure(f"{self.name} exited unexpectedly with {self.process.returncode}")

    def application(self):
        def found():
            self.check_running()
            return application_of(self.process.pid)

        self.app = wait_for(f"{self.name} on the accessibility bus", found, START_TIMEOUT, 0.5)
        return self.app

    def docks(self, titles):
        """Waits until every dock of those titles is there and returns title -> node."""
        app = self.app or self.application()

        def all_docks():
            self.check_running()
            found = dock_frames(app, titles)
            return found if len(found) == len(titles) else None

        return wait_for(f"the {len(titles)} docks", all_docks, START_TIMEOUT, 0.5)

    def main_window(self, name_pattern="."):
        """The X window id of the largest visible window whose name matches."""

        def search():
            self.check_running()
            return largest_window(self.process.pid, name_pattern)

        return wait_for(f"the main window of {self.name} on the display", search, START_TIMEOUT, 0.5)

    def stop(self):
        """SIGINT is the clean way out: exit event, module unload. Returns the exit code."""
        self.check_running()
        self.process.send_signal(signal.SIGINT)
        try:
            code = self.process.wait(timeout=EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure(f"{self.name} did not exit after SIGINT")
        self.stdout.close()
        return code

    def kill(self):
        """Returns whether it was still running."""
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
            return True
        return False
