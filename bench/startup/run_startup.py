#!/usr/bin/env python3
"""The launcher's start-up time against a bare Qt window's, on one display and one set of servers.

  bench/startup/run_startup.py [--build BUILD] [--runs N]

Interleaves N starts each of: the bare window (bench/startup/bare_window), the launcher warm (a
data root a first run prepared: logged in, the offered template unpacked and current, the
translations stored) and the launcher's first run (a fresh data root). A start is measured from
the monotonic clock just before the program is started to two marks:
- the first frame: the test hook's stamp of the main window's first frame at full opacity;
- the home page complete (launcher only): the first time the home page's text rows show one of
  the template's texts, polled through the hook every 10 ms (so up to 10 ms late).
The CPU time (user and system, all threads) the process has spent is read from /proc as soon as
each mark is seen (so it includes up to one poll past it). Prints medians, p90, the ratios to
the bare window and the goals beside them. Not a test: the numbers depend on the machine.
"""
import argparse
import contextlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e", "road"))
import driver  # noqa: E402
import road  # noqa: E402
import steps_start  # noqa: E402
import suite  # noqa: E402

FRAME_WAIT_S = 120
HOME_WAIT_S = 120
HOME_POLL_S = 0.01
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
FRAME_GOALS = {"launcher warm": "<= 0.15 s", "launcher first run": "<= 0.25 s", "bare window": "the peer"}
HOME_GOALS = {"launcher warm": "<= 0.4 s", "launcher first run": "none given"}


def cpu_seconds(pid):
    """User and system CPU of the process, all its threads, in seconds; 0 when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


TEMPLATE_WAIT_S = 120


def template_texts(servers_root):
    """Every en_US text item of the template the world's servers offer."""
    with open(servers_root.folder("world/bound/template/manifest.json"), encoding="utf-8") as f:
        modules = json.load(f)["modules"]
    return {item["langs"]["en_US"]["content"] for name in steps_start.TEXT_MODULES
            for item in modules.get(name, []) if "en_US" in item.get("langs", {})}


class Bench:
    def __init__(self, build, folder, servers_root, display):
        self.build = build
        self.folder = folder
        self.settings = servers_root.folder("settings.ini")
        self.display = display
        self.texts = template_texts(servers_root)
        self.serial = 0
        # Of the last start: CPU seconds by the first frame, seconds and CPU seconds by the
        # home page complete (None for the bare window).
        self.last_cpu = 0.0
        self.last_home = None
        self.last_home_cpu = None

    def root(self, name):
        root = road.DataRoot(os.path.join(self.folder, name))
        root.create()
        return root

    def environment(self, root):
        env = root.environment(self.settings)
        env["DISPLAY"] = self.display
        return env

    def start(self, root, program, window):
        """Seconds from the start to the first frame of the window; the process is left running."""
        self.serial += 1
        hook_folder = os.path.join(root.runtime, "hook%d" % self.serial)
        started = suite.Suite(root.runtime, self.environment(root), suite.hooked(self.build, hook_folder))
        begin = time.monotonic_ns()
        process = started.start(program, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            frame = driver.Driver(hook_folder, self.display).wait_frame(window, FRAME_WAIT_S, pid=process.pid)
        except driver.WaitTimeout:
            road.stop_process(process)
            raise
        self.last_cpu = cpu_seconds(process.pid)
        return (frame - begin) / 1e9, started, begin

    def wait_home(self, hook_driver, pid, begin):
        """Seconds from the start to the home page showing a text of the template, and the CPU by then."""
        deadline = time.monotonic() + HOME_WAIT_S
        while time.monotonic() < deadline:
            shown = hook_driver.find(steps_start.TEXT_WIDGET + "/QLabel", pid=pid)
            if any(match["visible"] and match["text"] in self.texts for match in shown):
                return (time.monotonic_ns() - begin) / 1e9, cpu_seconds(pid)
            time.sleep(HOME_POLL_S)
        raise driver.WaitTimeout("the home page showed no text of the template within %d s" % HOME_WAIT_S)

    def measure(self, root, program, window, home=False):
        seconds, started, begin = self.start(root, program, window)
        self.last_home = self.last_home_cpu = None
        try:
            if home:
                hook_driver = driver.Driver(os.path.join(root.runtime, "hook%d" % self.serial), self.display)
                self.last_home, self.last_home_cpu = self.wait_home(hook_driver, started.process.pid, begin)
        finally:
            road.stop_process(started.process)
            started.wait_end(timeout=60)
        return seconds

    def launcher(self):
        return os.path.join(self.build, "bin", "VeldmarkLauncherGlobal")

    def bare(self):
        return self.measure(self.root("bare"), os.path.join(self.build, "bench", "startup", "bare_window"),
                            "bareWindow")

    def first_run(self):
        name = "first"
        shutil.rmtree(os.path.join(self.folder, name), ignore_errors=True)
        return self.measure(self.root(name), self.launcher(), "VeldmakLauncher", home=True)

    def prepare_warm(self):
        """A root a first run prepared: logged in, the offered template unpacked, the translations stored."""
        root = self.root("warm")
        subprocess.run([os.path.join(self.build, "tests", "login_record_tool")], env=self.environment(root),
                       check=True)
        _, started, _ = self.start(root, self.launcher(), "VeldmakLauncher")
        deadline = time.monotonic() + TEMPLATE_WAIT_S
        while not warm_content_stored(root.path) and time.monotonic() < deadline:
            time.sleep(0.5)
        road.stop_process(started.process)
        started.wait_end(timeout=60)
        if not warm_content_stored(root.path):
            raise RuntimeError("the first run stored no offered template and translations within %d s"
                               % TEMPLATE_WAIT_S)
        return root

    def warm(self, root):
        return self.measure(root, self.launcher(), "VeldmakLauncher", home=True)


def read_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def warm_content_stored(path):
    """The offered template is unpacked in place (not the built-in one standing in) and the
    translations' version file written."""
    for folder, names, files in os.walk(path):
        if os.path.basename(folder) == "template" and "version.json" in files:
            version = read_json(os.path.join(folder, "version.json")) or {}
            parent = os.path.dirname(folder)
            if (version.get("source") == "backend" and not os.path.exists(os.path.join(parent, "template.extract"))
                    and os.path.isfile(os.path.join(parent, "lang", "langConf.dat"))):
                return True
    return False


def p90(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(0.9 * (len(ordered) - 1))))]


@contextlib.contextmanager
def bench_on_servers(build, folder):
    """A display and the world's servers on a data root under folder, and a Bench on them.

    Both are stopped and the root closed however the body ends (SIGTERM ends it like Ctrl-C)."""
    servers_root = road.DataRoot(os.path.join(folder, "servers"))
    servers_root.create()
    display = road.Display()
    servers = road.Servers(servers_root, os.path.join(build, "world"))
    road.interrupt_as_exit()
    try:
        display.start(servers_root.folder("tmp"))
        servers.start()
        yield Bench(build, folder, servers_root, display.name)
    finally:
        servers.stop()
        display.stop()
        servers_root.close()


def main(argv):
    parser = argparse.ArgumentParser(prog="run_startup.py")
    parser.add_argument("--build", default=os.path.join(road.SOURCE, "build"))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args(argv)
    build = os.path.abspath(args.build)
    folder = os.path.join(build, "bench", "startup", "roots")
    shutil.rmtree(folder, ignore_errors=True)
    try:
        with bench_on_servers(build, folder) as bench:
            return measure(bench, args.runs)
    except KeyboardInterrupt:
        return 130


def measure(bench, runs_each):
    """Runs each start runs_each times, interleaved, and prints what they took."""
    warm_root = bench.prepare_warm()
    names = ("bare window", "launcher warm", "launcher first run")
    frame = {name: [] for name in names}
    frame_cpu = {name: [] for name in names}
    home = {name: [] for name in names[1:]}
    home_cpu = {name: [] for name in names[1:]}
    runs = {"bare window": bench.bare, "launcher warm": lambda: bench.warm(warm_root),
            "launcher first run": bench.first_run}
    for _ in range(runs_each):
        for name in names:
            frame[name].append(runs[name]())
            frame_cpu[name].append(bench.last_cpu)
            if name in home:
                home[name].append(bench.last_home)
                home_cpu[name].append(bench.last_home_cpu)
    bare = statistics.median(frame["bare window"])
    print("%-20s %-14s %8s %8s %8s %12s  %s" % ("start", "mark", "median", "p90", "CPU", "ratio/bare", "goal"))
    for name in names:
        values = frame[name]
        ratio = "" if name == "bare window" else "%.2f" % (statistics.median(values) / bare)
        print("%-20s %-14s %7.3fs %7.3fs %7.3fs %12s  %s" % (
            name, "first frame", statistics.median(values), p90(values), statistics.median(frame_cpu[name]),
            ratio, FRAME_GOALS[name]))
        if name in home:
            values = home[name]
            print("%-20s %-14s %7.3fs %7.3fs %7.3fs %12s  %s" % (
                name, "home complete", statistics.median(values), p90(values), statistics.median(home_cpu[name]),
                "%.2f" % (statistics.median(values) / bare), HOME_GOALS[name]))
    print("%d starts each, interleaved; CPU = user + system of all threads by the mark (median)" % runs_each)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
