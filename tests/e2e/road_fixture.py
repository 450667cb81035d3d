"""Shared by the road harness's tests: a private folder, an Xvfb of the test's own, and the hook
fixture program started with the preload under the name of a hooked program."""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "road"))
import hook  # noqa: E402
import road  # noqa: E402

BUILD = os.environ.get("VELDMARK_BUILD_DIR", os.path.join(road.SOURCE, "build"))
FIXTURE = os.path.join(BUILD, "tests", "hooklib", "testhook_fixture")
WAIT_S = 60


def private_folder(test):
    """A fresh folder for one test, under the test's own TMPDIR; removed when it ends."""
    folder = tempfile.mkdtemp(prefix="road-")
    test.addCleanup(shutil.rmtree, folder, True)
    return folder


def own_display(test, folder):
    """An Xvfb of the test's own (the current display, if any, is never used)."""
    display = road.Display()
    display.name = ""
    display.start(folder)
    test.addCleanup(display.stop)
    return display.name


class FixtureProgram:
    """The fixture, started under a given program name, its printed lines gathered."""

    def __init__(self, test, folder, display, name="bare_window", preload=True):
        self.out = os.path.join(folder, "out")
        self.hook_folder = os.path.join(folder, "hook")
        os.makedirs(self.out, exist_ok=True)
        os.makedirs(self.hook_folder, mode=0o700, exist_ok=True)
        program = os.path.join(folder, name)
        shutil.copy2(FIXTURE, program)
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
        if preload:
            env.update(hook.hook_environment(BUILD, self.hook_folder))
        self.lines = []
        self.ready = threading.Event()
        self.process = subprocess.Popen([program, self.out], env=env, stdout=subprocess.PIPE, text=True)
        test.addCleanup(self.process.stdout.close)
        test.addCleanup(road.stop_process, self.process)
        threading.Thread(target=self.read, daemon=True).start()
        if not self.ready.wait(WAIT_S):
            test.fail("the fixture did not get ready; it printed %s" % self.lines)

    def read(self):
        for line in self.process.stdout:
            self.lines.append(line.split())
            if line.strip() == "ready":
                self.ready.set()

    def geometry(self, name):
        """(x, y, width, height) of a widget as the program reported it."""
        for words in self.lines:
            if words[:2] == ["geometry", name]:
                return tuple(int(w) for w in words[2:6])
        raise KeyError(name)

    def time_of(self, event):
        """The monotonic ns the program printed for an event."""
        for words in self.lines:
            if words[0] == event:
                return int(words[1])
        raise KeyError(event)


def wait_for(condition, what, timeout=WAIT_S):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("no %s within %d s" % (what, timeout))
        time.sleep(0.1)
