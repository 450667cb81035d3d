#!/usr/bin/env python3
"""The launcher's start-up time against a bare Qt window's, on one display and one set of servers.

  bench/startup/run_startup.py [--build BUILD] [--runs N] [--peer-build OTHER]

Interleaves N starts each of: the bare window (bench/startup/bare_window), the launcher warm (a
data root a first run prepared: logged in, the offered template unpacked and current, the
translations stored) and the launcher's first run (a fresh data root). A start is measured from
the monotonic clock just before the program is started to two marks:
- the first frame: the test hook's stamp of the main window's first frame at full opacity;
- the home page complete (launcher only): the first time the home page's text rows show one of
  the template's texts, polled through the hook every 10 ms (so up to 10 ms late).
The CPU time (user and system, all threads) the process has spent is read from /proc as soon as
each mark is seen (so it includes up to one poll past it), and the GUI thread's own by the
first frame. Prints medians, p90, the ratios to
the bare window and the goals beside them. With --peer-build, the launcher of that build tree
(another version of the tree, built the same way) starts warm and first run too, on roots of
its own, interleaved with the others (every other round the peer's first), and each of this
build's rows gets the median of its paired ratios to the peer's (start i of this build over
start i of the peer). Not a test: the numbers depend on the machine.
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


def cpu_seconds(pid, thread=None):
    """User and system CPU of the process, all its threads (or only the thread given), in
    seconds; 0 when it is gone."""
    path = "/proc/%d/stat" % pid if thread is None else "/proc/%d/task/%d/stat" % (pid, thread)
    try:
        with open(path) as stat:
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
        self.last_gui_cpu = 0.0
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

    def start(self, root, program, window, build=None):
        """Seconds from the start to the first frame of the window; the process is left running."""
        self.serial += 1
        hook_folder = os.path.join(root.runtime, "hook%d" % self.serial)
        started = suite.Suite(root.runtime, self.environment(root), suite.hooked(build or self.build, hook_folder))
        begin = time.monotonic_ns()
        process = started.start(program, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            frame = driver.Driver(hook_folder, self.display).wait_frame(window, FRAME_WAIT_S, pid=process.pid)
        except driver.WaitTimeout:
            road.stop_process(process)
            raise
        self.last_cpu = cpu_seconds(process.pid)
        # The GUI thread is the process's first thread: its CPU is what stands before the frame.
        self.last_gui_cpu = cpu_seconds(process.pid, process.pid)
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

    def measure(self, root, program, window, home=False, build=None):
        seconds, started, begin = self.start(root, program, window, build)
        self.last_home = self.last_home_cpu = None
        try:
            if home:
                hook_driver = driver.Driver(os.path.join(root.runtime, "hook%d" % self.serial), self.display)
                self.last_home, self.last_home_cpu = self.wait_home(hook_driver, started.process.pid, begin)
        finally:
            road.stop_process(started.process)
            started.wait_end(timeout=60)
        return seconds

    def launcher(self, build=None):
        return os.path.join(build or self.build, "bin", "VeldmarkLauncherGlobal")

    def bare(self):
        return self.measure(self.root("bare"), os.path.join(self.build, "bench", "startup", "bare_window"),
                            "bareWindow")

    def first_run(self, build=None, name="first"):
        shutil.rmtree(os.path.join(self.folder, name), ignore_errors=True)
        return self.measure(self.root(name), self.launcher(build), "VeldmakLauncher", home=True, build=build)

    def prepare_warm(self, build=None, name="warm"):
        """A root a first run prepared: logged in, the offered template unpacked, the translations stored."""
        root = self.root(name)
        subprocess.run([os.path.join(build or self.build, "tests", "login_record_tool")],
                       env=self.environment(root), check=True)
        _, started, _ = self.start(root, self.launcher(build), "VeldmakLauncher", build)
        deadline = time.monotonic() + TEMPLATE_WAIT_S
        while not warm_content_stored(root.path) and time.monotonic() < deadline:
            time.sleep(0.5)
        road.stop_process(started.process)
        started.wait_end(timeout=60)
        if not warm_content_stored(root.path):
            raise RuntimeError("the first run stored no offered template and translations within %d s"
                               % TEMPLATE_WAIT_S)
        return root

    def warm(self, root, build=None):
        return self.measure(root, self.launcher(build), "VeldmakLauncher", home=True, build=build)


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
    parser.add_argument("--peer-build", help="another build tree whose launcher is measured alongside")
    args = parser.parse_args(argv)
    build = os.path.abspath(args.build)
    peer = os.path.abspath(args.peer_build) if args.peer_build else None
    folder = os.path.join(build, "bench", "startup", "roots")
    shutil.rmtree(folder, ignore_errors=True)
    try:
        with bench_on_servers(build, folder) as bench:
            return measure(bench, args.runs, peer)
    except KeyboardInterrupt:
        return 130


PEER_SUFFIX = " (peer)"


def measure(bench, runs_each, peer=None):
    """Runs each start runs_each times, interleaved, and prints what they took."""
    warm_root = bench.prepare_warm()
    names = ["bare window", "launcher warm", "launcher first run"]
    runs = {"bare window": bench.bare, "launcher warm": lambda: bench.warm(warm_root),
            "launcher first run": bench.first_run}
    if peer:
        peer_warm = bench.prepare_warm(peer, "peerwarm")
        names += ["launcher warm" + PEER_SUFFIX, "launcher first run" + PEER_SUFFIX]
        runs["launcher warm" + PEER_SUFFIX] = lambda: bench.warm(peer_warm, peer)
        runs["launcher first run" + PEER_SUFFIX] = lambda: bench.first_run(peer, "peerfirst")
    frame = {name: [] for name in names}
    frame_cpu = {name: [] for name in names}
    frame_gui_cpu = {name: [] for name in names}
    home = {name: [] for name in names[1:]}
    home_cpu = {name: [] for name in names[1:]}
    for round_index in range(runs_each):
        # Every other round the peer's starts come first, so that neither build always follows
        # the same neighbour (a start's leftovers, the machine's drift within a round).
        order = names
        if peer and round_index % 2 == 1:
            order = names[:1] + names[3:] + names[1:3]
        for name in order:
            frame[name].append(runs[name]())
            frame_cpu[name].append(bench.last_cpu)
            frame_gui_cpu[name].append(bench.last_gui_cpu)
            if name in home:
                home[name].append(bench.last_home)
                home_cpu[name].append(bench.last_home_cpu)
    bare = statistics.median(frame["bare window"])

    def to_peer(name, table):
        """The median of the paired ratios of this build's starts to the peer's."""
        if not peer or name.endswith(PEER_SUFFIX) or name + PEER_SUFFIX not in table:
            return ""
        return "%.2f" % statistics.median(a / b for a, b in zip(table[name], table[name + PEER_SUFFIX]))

    def goal(goals, name):
        return goals.get(name[:-len(PEER_SUFFIX)] if name.endswith(PEER_SUFFIX) else name, "")

    print("%-27s %-14s %8s %8s %8s %8s %11s %10s  %s" % (
        "start", "mark", "median", "p90", "CPU", "GUI CPU", "ratio/bare", "ratio/peer", "goal"))
    for name in names:
        values = frame[name]
        ratio = "" if name == "bare window" else "%.2f" % (statistics.median(values) / bare)
        print("%-27s %-14s %7.3fs %7.3fs %7.3fs %7.3fs %11s %10s  %s" % (
            name, "first frame", statistics.median(values), p90(values), statistics.median(frame_cpu[name]),
            statistics.median(frame_gui_cpu[name]), ratio, to_peer(name, frame), goal(FRAME_GOALS, name)))
        if name in home:
            values = home[name]
            print("%-27s %-14s %7.3fs %7.3fs %7.3fs %8s %11s %10s  %s" % (
                name, "home complete", statistics.median(values), p90(values), statistics.median(home_cpu[name]),
                "", "%.2f" % (statistics.median(values) / bare), to_peer(name, home), goal(HOME_GOALS, name)))
    print("%d starts each, interleaved; CPU = user + system of all threads by the mark, GUI CPU = of the "
          "GUI thread alone by the first frame (medians)" % runs_each)
    if peer:
        print("peer: the launcher of %s; ratio/peer = median of the paired ratios (this build / the peer)" % peer)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
