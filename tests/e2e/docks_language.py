# SPDX-License-Identifier: GPL-2.0-or-later
"""Whether the docks speak OBS Studio's language, read inside the real OBS Studio by text-probe.so (preloaded):
every text of ours that shows is a text of the language's locale file (or holds only what the service sent),
and none needs more room than it has."""

import glob
import json
import os
import re

from obs_driver import OURS, Failure, read_text, wait_for

LETTER = re.compile(r"[^\W\d_]")
PLACEHOLDER = re.compile(r"(%L?[1-9][0-9]?)")
ELLIPSIS = "\u2026"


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


class Language:
    def __init__(self, repo):
        self.patterns = text_patterns(OURS.local)
        self.service = service_strings(os.path.join(repo, "emulator"))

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

    def faults(self, report):
        """What is wrong in a probe report: texts not of the language, texts cut or elided."""
        found = []
        for item in report:
            where = f"{item['dock']} {item['kind']} {item['text']!r} ({item['class']} {item['name']})".strip()
            text = item["text"]
            if not self.is_ours_or_the_services(text):
                found.append(f"not in {OURS.locale}.ini: {where}")
            if item["need"] > item["have"] and item["kind"] not in ("dock title", "combo item"):
                found.append(f"cut: {where} needs {item['need']} px, has {item['have']}")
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
