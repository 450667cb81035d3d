"""Drives the suite's windows as a player would: the hook says where a widget is, xdotool moves
the real pointer there and clicks, so event filters, modal dialogs and layers that let the
mouse through are all on the path. The hook only reads; every action is a pointer event.

  driver.py --hook FOLDER --display :N find|wait|click SELECTOR [--program NAME] [--timeout S]
"""
import argparse
import json
import os
import re
import subprocess
import sys
import time
import xml.etree.ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hook  # noqa: E402
import road  # noqa: E402

PEERS = os.path.join(hook.SOURCE, "tests", "peers")
sys.path.insert(0, PEERS)
import local_log_decrypt  # noqa: E402
CATALOGUE = os.path.join(hook.SOURCE, "base", "translation", "catalogue", "translations.xml")
LOG_SETTINGS = os.path.join(hook.SOURCE, "base", "log", "sources.cmake")


class WaitTimeout(AssertionError):
    """A wait ran out: what it waited for and the last thing it saw."""


def centre(match):
    return match["x"] + match["width"] // 2, match["y"] + match["height"] // 2


def build_setting(name):
    """A setting's default as the build declares it."""
    with open(LOG_SETTINGS, encoding="utf-8") as f:
        found = re.search(r'veldmark_setting\(\s*\w+\s+%s\s+"([^"]*)"' % re.escape(name), f.read())
    return found.group(1) if found else ""


# (path, key, iv) -> ((size, mtime), records) of the logs read so far.
_read_logs = {}


def decrypt_log(path, key, iv):
    """The records of one encrypted local log; [] when the file is not one. The steps look at
    the logs several times a second while the programs run: a file whose size and time stamp
    are those of the last read is not read again."""
    try:
        info = os.stat(path)
    except OSError:
        return []
    stamp = (info.st_size, info.st_mtime_ns)
    cached = _read_logs.get((path, key, iv))
    if cached and cached[0] == stamp:
        return list(cached[1])
    try:
        records = local_log_decrypt.read_log(path, key, iv)["records"]
    except (OSError, ValueError):
        records = []
    _read_logs[(path, key, iv)] = (stamp, records)
    return list(records)


class Driver:
    def __init__(self, hook_folder, display, data_root=None):
        self.hook = hook.HookClient(hook_folder)
        self.display = display
        self.data_root = data_root
        self.catalogue = None

    def find(self, selector, program=None, pid=None):
        """The matches of a selector in the newest live program of that name (any when None)."""
        return self.hook.find(selector, program, pid)

    def wait(self, selector, timeout=60.0, program=None, pid=None, visible=True):
        """The first match that is shown (or any, visible=False), within the deadline."""
        deadline = time.monotonic() + timeout
        last = None
        while True:
            last = self.find(selector, program, pid)
            shown = [m for m in last if m["visible"] or not visible]
            if shown:
                return shown[0]
            if time.monotonic() > deadline:
                raise WaitTimeout("no %s within %.0f s; last seen: %s" % (selector, timeout, json.dumps(last)))
            time.sleep(0.2)

    def wait_frame(self, window_name, timeout=60.0, program=None, pid=None):
        """The hook's first-frame stamp (CLOCK_MONOTONIC ns) of a top-level window named so."""
        deadline = time.monotonic() + timeout
        while True:
            frames = self.hook.frames(program, pid)
            for frame in frames:
                if window_name in (frame["name"], frame["class"]):
                    return frame["ns"]
            if time.monotonic() > deadline:
                raise WaitTimeout("no first frame of %s within %.0f s; frames: %s"
                                  % (window_name, timeout, json.dumps(frames)))
            time.sleep(0.1)

    def click(self, selector, timeout=60.0, program=None, pid=None):
        """A real click at the centre of the first shown match; the match clicked."""
        match = self.wait(selector, timeout, program, pid)
        x, y = centre(match)
        self.xdotool("mousemove", "--sync", str(x), str(y), "click", "1")
        return match

    def xdotool(self, *arguments):
        subprocess.run([road.program_path("xdotool")] + list(arguments), check=True,
                       env=dict(os.environ, DISPLAY=self.display), stdout=subprocess.DEVNULL)

    def log(self, program):
        """The records of the program's local logs in the data root, oldest file first."""
        key = build_setting("local_log_key")
        iv = build_setting("local_log_iv")
        dated = []
        for folder, _, names in os.walk(self.data_root):
            for name in names:
                if name.endswith(".log") and program in folder:
                    path = os.path.join(folder, name)
                    # The program's log clean-up may remove a file between the listing and here.
                    try:
                        dated.append((os.path.getmtime(path), path))
                    except FileNotFoundError:
                        pass
        records = []
        for _, path in sorted(dated):
            records += decrypt_log(path, key, iv)
        return records

    def text(self, key):
        """A translation key's en_US text from the built-in catalogue."""
        if self.catalogue is None:
            self.catalogue = read_catalogue(CATALOGUE)
        return self.catalogue[key]


def read_catalogue(path):
    """{key: en_US text} of the built-in translations file (the first context naming a key)."""
    texts = {}
    for entry in xml.etree.ElementTree.parse(path).getroot().iter("translation"):
        english = entry.find("en_US")
        if english is not None:
            texts.setdefault(entry.get("key"), english.text or "")
    return texts


def main(argv):
    parser = argparse.ArgumentParser(prog="driver.py")
    parser.add_argument("--hook", required=True)
    parser.add_argument("--display", default=os.environ.get("DISPLAY", ""))
    parser.add_argument("--program")
    parser.add_argument("--timeout", type=float, default=60.0)
    parser.add_argument("command", choices=("find", "wait", "click"))
    parser.add_argument("selector")
    args = parser.parse_args(argv)
    driver = Driver(args.hook, args.display)
    if args.command == "find":
        print(json.dumps(driver.find(args.selector, args.program)))
    elif args.command == "wait":
        print(json.dumps(driver.wait(args.selector, args.timeout, args.program)))
    else:
        print(json.dumps(driver.click(args.selector, args.timeout, args.program)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
