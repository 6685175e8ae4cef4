#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The headless demo: a streamer's first session with the plug-in, walked through.

run.sh starts this inside the demo's session bus, keyring and Xvfb (and, where
it can, a private network namespace), with the demo service and the RTMP ingest
already listening. It opens OBS Studio (or the development host) with the
demo's own configuration and then, like a new user would:

  signs in through the account dock with the demo account, typed on the keyboard;
  waits for the automatic update offer (asked once signed in, 10 s after the start at the
  earliest) and answers No;
  sees the channels; fills in and saves the stream information;
  starts streaming from the stream health dock, writes in the chat, waits for
  viewers, health figures and live channels; stops streaming;
  presses "Check for Updates" and answers the offer of 0.3.4 with No;
  closes OBS Studio.

Screenshots of the window, of each dock and of the update offer go to docs/.

Keys go only to a field that has the focus while no other window is open, and every field is read back
(obs_driver.Keyboard); the windows OBS Studio and the plug-in may open are listed in KNOWN_WINDOWS.
"""

import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "obs-harness"))
from obs_driver import (  # noqa: E402
    DOCK_TITLES,
    OBS_STUDIO,
    Atspi,
    Failure,
    Keyboard,
    Program,
    describe,
    dump_tree,
    extents,
    find,
    find_all,
    logger,
    press,
    push_button,
    read_text,
    run,
    showing,
    text_of,
    wait_for,
    walk,
    window_shot,
    window_text,
)

ROOT = os.environ["VANTIRO_DEMO_ROOT"]
LOGS = os.environ["VANTIRO_DEMO_LOGS"]
DOCS = os.environ["VANTIRO_DEMO_DOCS"]
HOST = os.environ["VANTIRO_DEMO_HOST"]  # "obs" or "devhost"
DEVHOST = os.environ.get("VANTIRO_DEMO_DEVHOST", "")
LOCALE_OPTION = ["--locale", os.environ["VANTIRO_DEMO_LOCALE"]] if os.environ.get("VANTIRO_DEMO_LOCALE") else []
CERTIFICATE = os.environ.get("VANTIRO_DEMO_CERT", "")
RTMP = os.environ.get("VANTIRO_DEMO_RTMP") == "1"
THEME = os.environ.get("VANTIRO_DEMO_THEME", "")  # OBS Studio's theme when not its default

EMAIL = "demo@vantiro.test"
PASSWORD = "demo-password"
TITLE = "Speedrun practice: any% attempts, chat picks the route"
CATEGORY = "Elden Ring"
TAGS = "speedrun, souls, english"
CHAT_LINE = "Thanks for tuning in on every platform!"

DOCKS = DOCK_TITLES
ACCOUNT, CHANNELS, STREAM_INFO, HEALTH, CHAT = DOCKS
SHOTS = {
    ACCOUNT: "dock-account.png",
    CHANNELS: "dock-channels.png",
    STREAM_INFO: "dock-stream-information.png",
    HEALTH: "dock-stream-health.png",
    CHAT: "dock-chat.png",
}
UPDATE_TITLE = "Vantiro Update Available"

# The windows that may open besides the main window and the docks, and the button that answers each; None:
# the window means the walk-through failed. The update question is answered where the walk-through expects
# it; at any other time (before typing) it is answered No too.
KNOWN_WINDOWS = {
    UPDATE_TITLE: "No",
    # OBS Studio's own: the stream could not reach the ingest (expected only without nginx's RTMP module).
    "Failed to connect": None if RTMP else "OK",
    "Failed to start streaming": None,
    "Encoding error": None,
    "Start Stream?": "Yes",
    "Stop Stream?": "Yes",
    "Exit OBS?": "Yes",
}

log = logger("demo", float(os.environ.get("VANTIRO_DEMO_STARTED") or time.time()))


# ---------------------------------------------------------------- the display


class Display(Keyboard):
    """Mouse, keyboard (read back, see Keyboard) and pictures through xdotool and ImageMagick."""

    def drag(self, start, end, steps=8):
        self.move_pointer(*start)
        run(["xdotool", "mousedown", "1"])
        time.sleep(0.15)
        for i in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * i // steps
            y = start[1] + (end[1] - start[1]) * i // steps
            self.move_pointer(x, y)
            time.sleep(0.04)
        run(["xdotool", "mouseup", "1"])
        time.sleep(0.3)

    def region_shot(self, path, region, margin=0):
        x, y, w, h = region
        screen = os.path.join(LOGS, "screen.png")
        run(["import", "-window", "root", screen])
        geometry = f"{w + 2 * margin}x{h + 2 * margin}+{max(0, x - margin)}+{max(0, y - margin)}"
        run(["convert", screen, "-crop", geometry, "+repage", path])


# ---------------------------------------------------------------- the host


class Host(Program):
    def __init__(self):
        if HOST == "obs":
            name, argv = "OBS Studio", OBS_STUDIO
        else:
            name, argv = "the development host", [DEVHOST] + (["--trust-cert", CERTIFICATE] if CERTIFICATE else []) + LOCALE_OPTION
        super().__init__(name, argv, os.path.join(ROOT, "run"), os.path.join(LOGS, f"{HOST}.out"),
                         main_title=self.is_main_title, dock_titles=DOCKS, known_windows=KNOWN_WINDOWS)
        self.window = None

    @staticmethod
    def is_main_title(title):
        return title.startswith("OBS ")  # OBS Studio's and the development host's main window

    def start(self):
        log(f"{self.name} started (pid {super().start()})")

    def docks(self):
        return super().docks(DOCKS)

    def main_window(self):
        self.window = super().main_window("^OBS " if HOST == "obs" else ".")
        return self.window

    def dialog(self, title):
        for node in walk(self.app, limit=2):
            role, name = describe(node)
            if name == title and role in ("dialog", "alert", "frame", "window") and showing(node):
                return node
        return None

    def answer_update_offer(self, timeout=40):
        """Waits for the automatic release check's question (once signed in) and answers No."""
        if UPDATE_TITLE in self.answered:
            log("the automatic release check's question came while the walk-through waited and was answered No")
            return
        box, no, text = update_offer(self, timeout)
        log(f"the automatic release check asks: {text!r}; answered No for now")
        press(no)
        wait_for("the question to close", lambda: not self.dialog(UPDATE_TITLE), seen=self.describe_windows)
        self.answered.append(UPDATE_TITLE)

    def stop(self):
        self.settle_windows(log)
        code = super().stop()
        if code != 0:
            raise Failure(f"{self.name} exited with {code}")
        log("closed cleanly")


# ---------------------------------------------------------------- the walk-through

# The screen, and the room each column of docks gets once the window fills it: the preview keeps the left
# edge, the docks take the rest.
SCREEN = (1920, 1200)
PREVIEW_WIDTH = 430
COLUMN_WIDTHS = (470, 450)  # account and chat; channels and health; stream information takes the rest
ACCOUNT_HEIGHT = 330
CHANNELS_HEIGHT = 540


def label_nodes(root):
    """The labels under root, found once: their texts are then read one call each."""
    return find_all(root, "label", visible=False)


def channel_details(channels):
    """The detail lines ("Provider  |  Status") of the channel rows: the description of each row's text cell."""
    details = []
    for node in find_all(channels, "table cell", visible=False):
        try:
            description = node.get_description() or ""
        except Exception:  # a row replaced while it is read
            continue
        if "  |  " in description:
            details.append(description)
    return details


def names(nodes):
    return [describe(n)[1] for n in nodes]


def first_name(nodes, check):
    return next((n for n in names(nodes) if check(n)), None)


def arrange_docks(display, frames):
    """Makes the window fill the screen and drags the docks' separators so that each dock shows whole."""
    run(["xdotool", "windowmove", "--sync", display.window, "0", "0"])
    run(["xdotool", "windowsize", "--sync", display.window, str(SCREEN[0]), str(SCREEN[1])])
    time.sleep(0.8)
    if HOST != "obs":
        return  # the development host stacks its docks in one column

    def box(title):
        return extents(frames[title])

    x, y, _, h = box(ACCOUNT)
    display.drag((x - 3, y + h // 2), (PREVIEW_WIDTH, y + h // 2))  # the central widget's edge
    x, y, w, h = box(ACCOUNT)
    display.drag(((x + w + box(CHANNELS)[0]) // 2, y + h // 2), (x + COLUMN_WIDTHS[0], y + h // 2))
    x, y, w, h = box(CHANNELS)
    display.drag(((x + w + box(STREAM_INFO)[0]) // 2, y + h // 2), (x + COLUMN_WIDTHS[1], y + h // 2))
    x, y, w, h = box(ACCOUNT)
    display.drag((x + w // 2, (y + h + box(CHAT)[1]) // 2), (x + w // 2, y + ACCOUNT_HEIGHT))
    x, y, w, h = box(CHANNELS)
    display.drag((x + w // 2, (y + h + box(HEALTH)[1]) // 2), (x + w // 2, y + CHANNELS_HEIGHT))
    time.sleep(0.5)
    log("docks arranged: " + ", ".join(f"{t.split()[-1]} {box(t)[2]}x{box(t)[3]}" for t in DOCKS))


def picture(name):
    """The pictures of a run in another theme carry its name: dock-chat-light.png."""
    if not THEME:
        return name
    stem, ext = os.path.splitext(name)
    return f"{stem}-{THEME.lower()}{ext}"


def photograph_dock(display, frames, title, last=None):
    """A picture of the dock as it sits in the window; below last (a node) only empty room is cut off."""
    x, y, w, h = extents(frames[title])
    if last is not None:
        lx, ly, lw, lh = extents(last)
        h = min(h, ly + lh + 14 - y)
    path = os.path.join(DOCS, picture(SHOTS[title]))
    display.region_shot(path, (x, y, w, h))
    log(f"screenshot {os.path.relpath(path)}")


def union(a, b, margin):
    left, top = min(a[0], b[0]) - margin, min(a[1], b[1]) - margin
    right, bottom = max(a[0] + a[2], b[0] + b[2]) + margin, max(a[1] + a[3], b[1] + b[3]) + margin
    return max(0, left), max(0, top), right - max(0, left), bottom - max(0, top)


def requests_to(path):
    """How many requests for path the demo service has logged so far."""
    count = 0
    for line in read_text(os.path.join(LOGS, "emulator-requests.jsonl")).splitlines():
        try:
            count += json.loads(line).get("path") == path
        except ValueError:
            pass  # a line still being written
    return count


def account_status(account):
    """The account dock's status line: the label under "Sign In" ("Signing in...", "Sign in: ...")."""
    after_button = False
    for node in walk(account):
        role, name = describe(node)
        if role in ("push button", "button") and name == "Sign In":
            after_button = True
        elif after_button and role == "label":
            return name
    return ""


def sign_in(display, frames):
    account = frames[ACCOUNT]
    def fields():
        return "the account dock's showing fields " + repr([describe(n)[0] for n in walk(account)
                                                              if describe(n)[0].endswith("text") and showing(n)])

    email = wait_for("the e-mail field", lambda: find(account, "text"), seen=fields)
    password = wait_for("the password field", lambda: find(account, "password text"), seen=fields)
    display.type_into(email, EMAIL, "the e-mail field")
    display.type_into(password, PASSWORD, "the password field", secret=True, tab_from=email)
    before = account_status(account)
    display.submit(push_button(account, "Sign In"), password, "Sign In",
                   lambda: account_status(account) != before or push_button(account, "Sign Out"))
    log(f"typed {EMAIL} and the password into the account dock (both read back), clicked Sign In")

    def signed_in():
        status = account_status(account)
        if status.startswith("Sign in: "):
            raise Failure(f"the sign-in failed; the account dock says {status!r}")
        return push_button(account, "Sign Out")

    wait_for("the account page", signed_in,
             seen=lambda: f"the account dock's status line {account_status(account)!r}")
    wait_for("the account's name", lambda: find(account, "label", "Demo Streamer"),
             seen=lambda: "the account page's labels " + repr(names(label_nodes(account))[:4]))
    log("signed in: Demo Streamer, Pro plan")


def update_offer(host, timeout=25):
    box = wait_for(f"the {UPDATE_TITLE!r} question", lambda: host.dialog(UPDATE_TITLE), timeout, 0.3,
                   seen=lambda: "the update line " + repr(first_name(
                       label_nodes(host.app), lambda n: n.startswith(("Vantiro OBS Plugin v", "Version ", "Update ")))))
    no = wait_for("its No button", lambda: push_button(box, "No"), seen=lambda: window_text(box))
    text = first_name(label_nodes(box), lambda n: "is available" in n) or describe(box)[1]
    return box, no, text.replace("\n", " ")


def fill_stream_information(display, frames):
    dock = frames[STREAM_INFO]
    status = label_nodes(dock)[-1]  # the status line under the save button

    def says():
        return f"the status line {describe(status)[1]!r}"

    wait_for("the loaded stream information", lambda: describe(status)[1] == "Synced with Vantiro.", seen=says)
    title = find(dock, "text", "Title")
    tags = find(dock, "text", "Tags")
    combos = find_all(dock, "combo box")
    if not title or not tags or len(combos) < 2:
        raise Failure("the stream information dock lacks its fields")
    display.type_into(title, TITLE, "the title")
    for combo, provider in zip(combos[:2], ("twitch", "kick")):
        field = find(combo, "text") or combo
        display.type_into(field, CATEGORY, f"the {provider} category")
        found = wait_for(f"{provider} category suggestions",
                         lambda: describe(status)[1].endswith(f"{provider} category suggestions loaded.") and
                         describe(status)[1], seen=says)
        log(f"typed {CATEGORY!r} in the {provider} category: {found}")
    display.type_into(tags, TAGS, "the tags")
    before = describe(status)[1]
    display.click_confirmed(push_button(dock, "Save Stream Information"), "Save Stream Information",
                            lambda: describe(status)[1] != before)
    result = wait_for("the save's sync result", lambda: describe(status)[1] if describe(status)[1].startswith(
        ("Stream information pushed to", "Updated ")) else None, seen=says)
    log(f"saved the stream information: {result}")


def stream(host, display, frames):
    health = frames[HEALTH]
    figures = label_nodes(health)
    button = push_button(health, "Start Streaming")
    press(button)
    log("pressed Start Streaming in the stream health dock")

    def button_says():
        return f"the button says {describe(button)[1]!r}"

    def health_says():
        return "the stream health dock shows " + repr([n for n in names(figures) if n][:8])

    wait_for("Stop Streaming on the button", lambda: describe(button)[1] == "Stop Streaming", seen=button_says)
    wait_for("upload figures", lambda: first_name(figures, lambda n: n.endswith(" Mbps") and n != "0.00 Mbps"),
             seen=health_says)
    if RTMP and HOST == "obs":
        wait_for("the ingest to receive the stream",
                 lambda: "PUBLISH" in read_text(os.path.join(LOGS, "nginx-rtmp-access.log")) or
                 "publish" in read_text(os.path.join(LOGS, "nginx-error.log")),
                 seen=lambda: "nginx's error log ending " + repr(read_text(os.path.join(LOGS, "nginx-error.log"))[-200:]))
        log("the local RTMP ingest receives the stream")

    chat = frames[CHAT]
    chat_list = find(chat, "list")
    chat_input = find(chat, "text")
    wait_for("the chat input to be enabled", lambda: chat_input.get_state_set().contains(Atspi.StateType.ENABLED),
             seen=lambda: "it disabled")
    display.type_into(chat_input, CHAT_LINE, "the chat input")
    sent = requests_to("/api/chat/send")
    display.click_confirmed(push_button(chat, "Send"), "Send", lambda: requests_to("/api/chat/send") > sent)
    wait_for("the chat input to empty once the message is sent", lambda: not text_of(chat_input),
             seen=lambda: f"it holds {text_of(chat_input)!r}; the account dock's status line "
                          f"{account_status(frames[ACCOUNT])!r}")
    log(f"wrote {CHAT_LINE!r} to all connected channels")
    wait_for("viewers writing in the chat", lambda: chat_list.get_child_count() >= 12, 40, 0.5,
             seen=lambda: f"{chat_list.get_child_count()} chat rows")
    wait_for("the live platforms", lambda: first_name(figures, lambda n: " live / " in n and not n.startswith("0 ")),
             25, 0.5, seen=health_says)
    channels = frames[CHANNELS]
    wait_for("live channels in the list", lambda: any(d.endswith("|  Live") for d in channel_details(channels)),
             25, 0.5, seen=lambda: "the channel rows " + repr(channel_details(channels)[:6]))
    log("live: " + ", ".join(n for n in names(figures) if "Mbps" in n or " live / " in n or "%)" in n or
                             n in ("Excellent", "Good", "Needs attention")) +
        f"; {chat_list.get_child_count()} chat rows")
    time.sleep(0.5)
    shot = os.path.join(DOCS, picture("obs-studio.png" if HOST == "obs" else "devhost.png"))
    window_shot(display.window, shot)
    log(f"screenshot {os.path.relpath(shot)}")
    photograph_dock(display, frames, STREAM_INFO, label_nodes(frames[STREAM_INFO])[-1])
    for title in (CHANNELS, HEALTH, CHAT):
        photograph_dock(display, frames, title)

    press(button)
    wait_for("the stream to stop", lambda: describe(button)[1] == "Start Streaming", seen=button_says)
    log("stopped streaming")


def walk_through():
    os.makedirs(DOCS, exist_ok=True)
    host = Host()
    host.start()
    try:
        host.application()
        frames = host.docks()
        display = Display(host, host.main_window(), log)
        log("the five docks are on screen")
        arrange_docks(display, frames)

        sign_in(display, frames)
        # The automatic release check asks once the user is signed in, 10 s after the start at the earliest.
        host.answer_update_offer()
        count = find(frames[CHANNELS], "label", predicate=lambda n: describe(n)[1].endswith(" selected"))
        wait_for("the channel list", lambda: " of " in describe(count)[1],
                 seen=lambda: f"the count line {describe(count)[1]!r}")
        log(f"channels listed: {describe(count)[1]}")

        fill_stream_information(display, frames)
        stream(host, display, frames)

        account = frames[ACCOUNT]
        host.settle_windows(log)
        press(push_button(account, "Check for Updates"))
        log("pressed Check for Updates")
        box, no, text = update_offer(host)
        time.sleep(0.5)
        offer = os.path.join(DOCS, picture("update-offer.png"))
        display.region_shot(offer, union(extents(box), extents(account), 12))
        log(f"screenshot {os.path.relpath(offer)}: {text!r}")
        press(no)
        wait_for("the question to close", lambda: not host.dialog(UPDATE_TITLE), seen=host.describe_windows)
        wait_for("the version line", lambda: find(account, "label", "Version 0.3.4 is available."),
                 seen=lambda: "the update line " + repr(first_name(
                     label_nodes(account), lambda n: n.startswith(("Vantiro OBS Plugin v", "Version ", "Update ")))))
        photograph_dock(display, frames, ACCOUNT)
        host.stop()
    except Exception:
        if host.app is not None:
            try:
                dump_tree(host.app, os.path.join(LOGS, "accessibility-failure.txt"))
                subprocess.run(["import", "-window", "root", os.path.join(LOGS, "failure.png")])
            except Exception:
                pass
        host.kill()
        raise


def main():
    try:
        walk_through()
    except Failure as failure:
        log(f"FAILED: {failure}")
        return 1
    log(f"screenshots in {DOCS}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
