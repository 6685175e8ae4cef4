# SPDX-License-Identifier: GPL-2.0-or-later
"""Whether the docks speak OBS Studio's language, read inside the real OBS Studio by text-probe.so (preloaded):
every text of ours that shows is a text of the language's locale file (or holds only what the service sent),
and none needs more room than it has."""

import glob
import json
import os
import re
import shutil
import subprocess

from obs_driver import OURS, Failure, read_text, wait_for

LETTER = re.compile(r"[^\W\d_]")
PLACEHOLDER = re.compile(r"(%L?[1-9][0-9]?)")
ELLIPSIS = "\u2026"
# Names every language shows as they are (the brand line writes it in capitals).
NAMES = ["Vantiro"]


def has_letters(text):
    return bool(LETTER.search(text))


def text_patterns(texts):
    """A pattern for each text of the language that has words of its own (%1 stands for anything)."""
    patterns = []
    for key, value in texts.items():
        if not has_letters(PLACEHOLDER.sub("", value)):
            continue
        parts = PLACEHOLDER.split(value)
        body = "".join("(.+?)" if PLACEHOLDER.fullmatch(part) else re.escape(part) for part in parts)
        patterns.append((key, re.compile(body + r"\Z", re.S)))
    return patterns


def service_strings(emulator_folder):
    """What the service may send: the string literals of the emulator's sources with a word in them,
    longest first."""
    found = set()
    for path in glob.glob(os.path.join(emulator_folder, "*.cpp")) + glob.glob(os.path.join(emulator_folder, "*.hpp")):
        for literal in re.findall(r'"((?:[^"\\\n]|\\.)*)"', read_text(path)):
            literal = literal.replace('\\"', '"').replace("\\n", "\n")
            if len(literal) >= 3 and has_letters(literal):
                found.add(literal)
    return sorted(found, key=len, reverse=True)


def check_font_for(locale):
    """OBS Studio draws boxes for characters no font has, and lays them out at a box's width."""
    language = locale.split("-")[0]
    if language not in ("ja", "ko", "zh"):
        return
    if shutil.which("fc-list"):
        fonts = subprocess.run(["fc-list", f":lang={language}", "family"], capture_output=True, text=True).stdout
    else:
        fonts = " ".join(glob.glob("/usr/share/fonts/**/*CJK*", recursive=True))
    if not fonts.strip():
        raise Failure(f"no font for {locale} on this system (install fonts-noto-cjk)")


class Language:
    def __init__(self, repo):
        check_font_for(OURS.locale)
        self.patterns = text_patterns(OURS.local)
        self.service = service_strings(os.path.join(repo, "emulator")) + NAMES

    def key_of(self, text):
        for key, pattern in self.patterns:
            if pattern.match(text):
                return key
        return None
    def is_ours_or_the_services(self, text):
        """A text of the language, or what is left once the service's texts are taken out is one (or has
        no words)."""
        text = text.strip()
        if not has_letters(text) or self.key_of(text):
            return True
        rest = text
        for literal in self.service:
            # The plug-in may show a platform's name in capitals.
            rest = rest.replace(literal, " ").replace(literal.upper(), " ")
        rest = rest.strip()
        return not has_letters(rest) or self.key_of(rest) is not None

    @staticmethod
    def room(item):
        """The width a text on one line has: its widget's, as far as the dock's view shows it (content that
        does not fit scrolls); for a wrapping label, its height."""
        if item["kind"] == "wrapped label":
            return item["have"]
        return min(item["have"], item.get("in_view", item["have"]))

    def too_small(self, item):
        return item["kind"] not in ("dock title", "combo item") and item["need"] > self.room(item)

    def cut(self, item):
        """Needs more room than it has, where its English text would not (a cut English already has is
        English's, seen by an English run)."""
        if not self.too_small(item):
            return False
        return OURS.locale == "en-US" or item.get("english_need", 0) <= self.room(item)

    def cut_in_english_too(self, report):
        notes = [f"{item['dock']} {item['kind']} {item['text']!r} needs {item['need']} px, has {self.room(item)} "
                 f"(in English {item['english_need']})" for item in report if self.too_small(item) and not self.cut(item)]
        # A wrapping label is as wide as the layout makes it, in any language: past the view's edge, it is
        # the layout's.
        notes += [f"{item['dock']} {item['kind']} {item['text']!r} runs past the view's edge: {item['in_view']} of "
                  f"{item['width']} px show" for item in report
                  if item["kind"] == "wrapped label" and item.get("in_view", 0) < item.get("width", 0) - 1]
        return notes

    def faults(self, report):
        """What is wrong in a probe report: texts not of the language, texts cut or elided."""
        found = []
        for item in report:
            where = f"{item['dock']} {item['kind']} {item['text']!r} ({item['class']} {item['name']})".strip()
            text = item["text"]
            if not self.is_ours_or_the_services(text):
                found.append(f"not in {OURS.locale}.ini: {where}")
            if self.cut(item):
                found.append(f"cut: {where} needs {item['need']} px, has {self.room(item)}"
                             + (" in view" if self.room(item) < item["have"] else ""))
            if ELLIPSIS in text and not (self.key_of(text) and ELLIPSIS in OURS.local[self.key_of(text)]):
                # Only what the service sent may be elided, with the whole text in the tool tip.
                whole = item["tooltip"]
                if not whole or self.key_of(whole.strip()) or not whole.startswith(text.rstrip(ELLIPSIS)[:8]):
                    found.append(f"elided: {where}, tool tip {whole!r}")
        return found


class TextProbe:
    """The request FIFO and reports of text-probe.so in one OBS Studio process."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        request = os.path.join(folder, "request")
        if not os.path.exists(request):
            os.mkfifo(request)
        # The language's texts that hold no placeholder, with their English ones.
        english = {OURS.local[key]: value for key, value in OURS.english.items()
                   if not PLACEHOLDER.search(value)}
        with open(os.path.join(folder, "english.json"), "w", encoding="utf-8") as out:
            json.dump(english, out, ensure_ascii=False)
        self.reports = 0

    def environment(self, library):
        return {"LD_PRELOAD": library, "VANTIRO_TEXT_PROBE": self.folder}

    def read(self):
        """The docks' texts as OBS Studio shows them now."""
        try:
            fd = os.open(os.path.join(self.folder, "request"), os.O_WRONLY | os.O_NONBLOCK)
        except OSError as error:
            raise Failure(f"the text probe does not listen in OBS Studio ({error}): was it preloaded?")
        try:
            os.write(fd, b"?")
        finally:
            os.close(fd)
        self.reports += 1
        path = os.path.join(self.folder, f"report-{self.reports}.json")
        wait_for(f"the text probe's report {path}", lambda: os.path.exists(path))
        with open(path, encoding="utf-8") as f:
            return json.load(f)
