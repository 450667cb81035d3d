#!/usr/bin/env python3
"""The launcher's start-up time against a bare Qt window's, on one display and one set of servers.

  bench/startup/run_startup.py [--build BUILD] [--runs N]

Interleaves N starts each of: the bare window (bench/startup/bare_window), the launcher warm (a
data root a first run prepared: template installed, logged in) and the launcher's first run (a
fresh data root). A start is measured from the monotonic clock just before the program is
started to the test hook's stamp of its main window's first frame at full opacity; the CPU time
(user and system, all threads) the process has spent is read from /proc as soon as that stamp is
seen (so it includes up to one 0.1 s poll past the frame). Prints medians, p90, the two ratios to
the bare window and the goals beside them. Not a test: the numbers depend on the machine.
"""
import argparse
import contextlib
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
import suite  # noqa: E402

FRAME_WAIT_S = 120
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
GOALS = {"launcher warm": "<= 0.15 s", "launcher first run": "<= 0.25 s", "bare window": "the peer"}


def cpu_seconds(pid):
    """User and system CPU of the process, all its threads, in seconds; 0 when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
TEMPLATE_WAIT_S = 120


class Bench:
    def __init__(self, build, folder, servers_root, display):
        self.build = build
        self.folder = folder
        self.settings = servers_root.folder("settings.ini")
        self.display = display
        self.serial = 0
        self.last_cpu = 0.0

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
        return (frame - begin) / 1e9, started

    def measure(self, root, program, window):
        seconds, started = self.start(root, program, window)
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
        return self.measure(self.root(name), self.launcher(), "VeldmakLauncher")

    def prepare_warm(self):
        """A root a first run prepared: logged in, its template stored."""
        root = self.root("warm")
        subprocess.run([os.path.join(self.build, "tests", "login_record_tool")], env=self.environment(root),
                       check=True)
        _, started = self.start(root, self.launcher(), "VeldmakLauncher")
        deadline = time.monotonic() + TEMPLATE_WAIT_S
        while not template_stored(root.path) and time.monotonic() < deadline:
            time.sleep(0.5)
        road.stop_process(started.process)
        started.wait_end(timeout=60)
        return root

    def warm(self, root):
        return self.measure(root, self.launcher(), "VeldmakLauncher")


def template_stored(path):
    for folder, _, names in os.walk(path):
        if "version.json" in names and "template" in folder:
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
    times = {"bare window": [], "launcher warm": [], "launcher first run": []}
    cpu = {name: [] for name in times}
    runs = {"bare window": bench.bare, "launcher warm": lambda: bench.warm(warm_root),
            "launcher first run": bench.first_run}
    for _ in range(runs_each):
        for name, run in runs.items():
            times[name].append(run())
            cpu[name].append(bench.last_cpu)
    for name, values in times.items():
        print("%-20s median %.3f s  p90 %.3f s  CPU by the frame %.3f s  (goal %s; %d starts)"
              % (name, statistics.median(values), p90(values), statistics.median(cpu[name]), GOALS[name],
                 len(values)))
    bare = statistics.median(times["bare window"])
    print("ratio warm / bare:      %.2f" % (statistics.median(times["launcher warm"]) / bare))
    print("ratio first run / bare: %.2f" % (statistics.median(times["launcher first run"]) / bare))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
