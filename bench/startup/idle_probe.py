#!/usr/bin/env python3
"""The launcher idle on its home page, with the background video playing, then minimised.

  bench/startup/idle_probe.py [--build BUILD] [--rounds N] [--program PATH ...] [--seconds S]

Starts the launcher on a data root a first run prepared (logged in, template stored), waits for
its first frame and a settling time, then samples for S seconds from /proc: the CPU of the
launcher's own threads and, apart, of the software rasteriser's threads ("llvmpipe-*"), as
percent of one core, and the resident memory. Then minimises the window (xdotool, which needs a
window manager on the display) and samples again. With several --program paths (builds of the
launcher to compare) the rounds alternate between them, each copied over the build's launcher
before its round (with the lib*.so files of its folder), and the medians are printed per
program. Not a test: the numbers depend
on the machine.

Minimising needs a window manager: the probe starts openbox on the display (one already running
there keeps it), and a round whose window did not become iconic reports no minimised figures
rather than those of a window still on screen.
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
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e", "road"))
import road  # noqa: E402
import run_startup  # noqa: E402

SETTLE_S = 6.0
MINIMISE_SETTLE_S = 2.0
GOALS = {"own": "<= 10 %", "own minimised": "0 %", "rss": "<= 150 MB"}
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def thread_ticks(pid):
    """{tid: (name, utime + stime ticks)} of the process's threads."""
    ticks = {}
    task = "/proc/%d/task" % pid
    for tid in os.listdir(task):
        try:
            with open(os.path.join(task, tid, "stat")) as stat:
                text = stat.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        ticks[tid] = (name, int(fields[11]) + int(fields[12]))
    return ticks


def resident_mb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def sample(pid, seconds, by_name=None):
    """(own threads' %, rasteriser threads' %) of one core over the time; by_name, when given,
    gathers the own threads' % by thread name."""
    before = thread_ticks(pid)
    time.sleep(seconds)
    after = thread_ticks(pid)
    own = raster = 0
    for tid, (name, ticks) in after.items():
        spent = ticks - before.get(tid, (name, 0))[1]
        if name.startswith("llvmpipe"):
            raster += spent
        else:
            own += spent
            if by_name is not None:
                by_name[name] = by_name.get(name, 0) + spent * 100.0 / (CLOCK_TICKS * seconds)
    scale = 100.0 / (CLOCK_TICKS * seconds)
    return own * scale, raster * scale


@contextlib.contextmanager
def window_manager(display):
    """openbox on the display for the body's time; it exits at once where a manager runs."""
    manager = subprocess.Popen([road.program_path("openbox")], env=dict(os.environ, DISPLAY=display),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.0)
        yield
    finally:
        road.stop_process(manager)


def iconic(display, wid):
    """Whether the window manager has the window iconic (minimised)."""
    state = subprocess.run(["xprop", "-id", wid, "WM_STATE"], env=dict(os.environ, DISPLAY=display),
                           capture_output=True, text=True).stdout
    return "Iconic" in state


def window_id(display, pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "."],
                         env=dict(os.environ, DISPLAY=display), capture_output=True, text=True).stdout.split()
    return out[-1] if out else None


def install_program(program, launcher):
    """Puts the program, and the suite's libraries beside it, in place of the build's launcher:
    a launcher finds its libraries in its own folder, so another build's program alone would run
    with this build's libraries. Each file is replaced whole (a running program keeps the old)."""
    source = os.path.dirname(os.path.abspath(program))
    target = os.path.dirname(os.path.abspath(launcher))
    if os.path.abspath(program) == os.path.abspath(launcher):
        return
    files = [(program, launcher)]
    if source != target:
        files += [(os.path.join(source, name), os.path.join(target, name)) for name in sorted(os.listdir(source))
                  if name.startswith("lib") and ".so" in name]
    for origin, destination in files:
        staged = destination + ".probe-new"
        shutil.copy2(origin, staged)
        os.replace(staged, destination)


def one_round(bench, root, program, seconds):
    launcher = bench.launcher()
    install_program(program, launcher)
    _, started, _ = bench.start(root, launcher, "VeldmakLauncher")
    pid = started.process.pid
    try:
        time.sleep(SETTLE_S)
        threads = {}
        own, raster = sample(pid, seconds, threads)
        rss = resident_mb(pid)
        wid = window_id(bench.display, pid)
        own_min = raster_min = float("nan")
        threads_min = {}
        if wid:
            subprocess.run(["xdotool", "windowminimize", "--sync", wid],
                           env=dict(os.environ, DISPLAY=bench.display), check=False, timeout=10)
            time.sleep(MINIMISE_SETTLE_S)
            if iconic(bench.display, wid):
                own_min, raster_min = sample(pid, seconds, threads_min)
            else:
                print("round: the window did not become iconic; no minimised figures", file=sys.stderr)
        return {"own": own, "raster": raster, "rss": rss, "own minimised": own_min, "raster minimised": raster_min,
                "threads": threads, "threads minimised": threads_min}
    finally:
        road.stop_process(started.process)
        started.wait_end(timeout=60)


def main(argv):
    parser = argparse.ArgumentParser(prog="idle_probe.py")
    parser.add_argument("--build", default=os.path.join(road.SOURCE, "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=8.0)
    parser.add_argument("--program", action="append")
    args = parser.parse_args(argv)
    build = os.path.abspath(args.build)
    programs = args.program or [os.path.join(build, "bin", "VeldmarkLauncherGlobal")]
    folder = os.path.join(build, "bench", "startup", "idle_roots")
    try:
        with run_startup.bench_on_servers(build, folder) as bench, window_manager(bench.display):
            return report(bench, programs, args.rounds, args.seconds)
    except KeyboardInterrupt:
        return 130


def print_ratios(peer, rounds):
    """The median of the rounds' ratios to the first program's round run just before them."""
    for key in ("own", "own minimised", "rss"):
        ratios = [r[key] / p[key] for p, r in zip(peer, rounds) if r[key] == r[key] and p[key] == p[key] and p[key] > 0]
        median = statistics.median(ratios) if ratios else float("nan")
        print("  %-18s paired ratio to the first program %.3f (goal %s; %d pairs)" % (key, median, GOALS[key],
                                                                                   len(ratios)))


def report(bench, programs, rounds_each, seconds):
    """Runs rounds_each rounds of every program, alternating, and prints their medians."""
    root = bench.prepare_warm()
    results = {program: [] for program in programs}
    for _ in range(rounds_each):
        for program in programs:
            results[program].append(one_round(bench, root, program, seconds))
    for program, rounds in results.items():
        print(program)
        if program != programs[0]:
            print_ratios(results[programs[0]], rounds)
        for key in ("own", "raster", "own minimised", "raster minimised", "rss"):
            values = [r[key] for r in rounds if r[key] == r[key]]
            unit = "MB" if key == "rss" else "% of a core"
            median = statistics.median(values) if values else float("nan")
            # Two decimals: minimised, one clock tick in a minute is 0.02 % of a core.
            print("  %-18s median %7.2f %s (goal %s; %d rounds)" % (key, median, unit, GOALS.get(key, "reported apart"),
                                                                len(values)))
        for key, label in (("threads", "busiest own threads"), ("threads minimised", "busiest own threads, minimised")):
            names = {}
            for r in rounds:
                for name, percent in r[key].items():
                    names.setdefault(name, []).append(percent)
            busiest = sorted(names.items(), key=lambda item: -statistics.median(item[1]))[:5]
            print("  %s (median %%): " % label + ", ".join("%s %.2f" % (name, statistics.median(values))
                                                         for name, values in busiest))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
