#!/usr/bin/env python3
"""The launcher's getting of the game against the plain tools on the same bytes, in one run.

  bench/road/run_road.py [--build BUILD] [--pak-mib 256] [--runs 3]

Generates a world whose paks are --pak-mib MiB each, in build/bench/road/world-<MiB> (kept, and
reused by the next run of the same size: remove it once the generator changed), and walks the
road's first steps (world, install, start, sign in, get the game) on a root of its own,
build/testroot/bench_road: one install of release A through the driver. Then, in the same run and
on the same servers, --runs times each, the order rotating from run to run:

  curl    curl --parallel --parallel-max 4 of the signed volume addresses the launcher fetched
  7zz     7zz x of the same volumes
  md5sum  md5sum of the installed files

The launcher's download time is read from nginx's log (the first volume request's start to the
last one's end), and so is curl's, so both are timed alike; its extraction and validation times
are the state machine's time in "Extracting" and in "ResourceVerifing" (its log lines), and the
archiver's own run within the first is shown beside it. Prints the medians and the three ratios,
the launcher's time over the tool's. Not a test: the numbers depend on the machine.
"""
import argparse
import datetime
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e", "road"))
import road  # noqa: E402
import steps_game  # noqa: E402
import steps_install  # noqa: E402
import steps_road  # noqa: E402
import steps_signin  # noqa: E402
import steps_start  # noqa: E402

RELEASE = "A"
STEPS = (("00_world", steps_install.step_world), ("01_install", steps_install.step_install),
         ("02_start", steps_start.step_start), ("03_signin", steps_signin.step_signin),
         ("04_game", steps_game.step_game))
WORLD_MARK = "bench_world.json"
RECORD_TIME = re.compile(r"^(?:\[[^\]]*\] )?(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})")
NEW_STATE = re.compile(r"newState=\s*(\w+)")
EXTRACT_START = "[SevenZipExtractor|StartExtract]"
EXTRACT_END = "[SevenZipExtractor|ExtractSuccess]"
# The goals the figures are held against. No goal is written for the road as a whole; the
# download engine's own benchmark holds its four-at-a-time download to curl's.
GOALS = {"download": "none for the road; the engine's own bench holds 1.05x of curl --parallel-max 4",
         "extraction": "none written", "validation": "none written"}
TOOL_TIMEOUT_S = 1800


def generate_world(build, pak_mib):
    """build/bench/road/world-<MiB>: generated once for each size."""
    folder = os.path.join(build, "bench", "road", "world-%g" % pak_mib)
    mark = os.path.join(folder, WORLD_MARK)
    if os.path.isfile(mark) and os.path.isfile(os.path.join(folder, "world.json")):
        return folder
    shutil.rmtree(folder, ignore_errors=True)
    began = time.monotonic()
    subprocess.run([sys.executable, road.WORLD_SCRIPT, "generate", "--out", folder, "--build", build, "--pak-mib",
                    str(pak_mib)], check=True)
    with open(mark, "w", encoding="utf-8") as f:
        json.dump({"pakMib": pak_mib}, f)
    print("world of %g MiB paks generated in %.0f s: %s" % (pak_mib, time.monotonic() - began, folder))
    return folder


def release_index(world):
    """The world's index of the release the road installs."""
    with open(os.path.join(world, "world.json"), encoding="utf-8") as f:
        return json.load(f)["releases"][RELEASE]


def walk(walked):
    """The road's steps as far as the installed game; a failing step keeps its artifacts."""
    for name, step in STEPS:
        began = time.monotonic()
        try:
            step(walked)
        except steps_road.Skip as missing:
            raise SystemExit("step %s cannot run: %s" % (name, missing))
        except Exception:
            walked.keep_artifacts(name)
            raise
        print("step %s passed in %.0f s" % (name, time.monotonic() - began))


# Reading the launcher's figures ------------------------------------------------------------------

def volume_requests(entries):
    """nginx's log entries of whole volumes (the range probe left out)."""
    return [e for e in entries if "/chunks/" in e["uri"] and not e["range"] and e["status"] == 200]


def served_window(entries):
    """Seconds from the first request's start to the last one's end."""
    starts = [e["msec"] - e["request_time"] for e in entries]
    return max(e["msec"] for e in entries) - min(starts)


def record_time(record):
    found = RECORD_TIME.match(record)
    if not found:
        return None
    stamp = datetime.datetime.strptime(found.group(1), "%Y-%m-%d %H:%M:%S.%f")
    return time.mktime(stamp.timetuple()) + stamp.microsecond / 1e6


def state_times(records):
    """[(state, time entered)] in the order the state machine entered them; an event that left the
    state as it was is no entry."""
    entered = []
    for record in records:
        moved = "[StateMachine]" in record and "transitioned= true" in record
        state = NEW_STATE.search(record) if moved else None
        moment = record_time(record) if state else None
        if moment is not None:
            entered.append((state.group(1), moment))
    return entered


def time_in(entered, state):
    """Seconds of the last stay in the state: from entering it to entering the next one."""
    stays = [(moment, entered[index + 1][1]) for index, (name, moment) in enumerate(entered[:-1]) if name == state]
    if not stays:
        raise AssertionError("the launcher's log shows no stay in %s: %s" % (state, [n for n, _ in entered]))
    return stays[-1][1] - stays[-1][0]


def archiver_run(records, first_volume):
    """Seconds from the extractor's start on the release's first volume to its success line: the
    archiver's own share of the time in "Extracting"."""
    marks = {}
    for record in records:
        for mark in (EXTRACT_START, EXTRACT_END):
            if mark in record and first_volume in record:
                marks[mark] = record_time(record)
    if None in marks.values() or len(marks) < 2:
        return None
    return marks[EXTRACT_END] - marks[EXTRACT_START]


def launcher_figures(walked, player, first_volume):
    volumes = volume_requests(walked.nginx_log())
    records = [str(record) for record in player.log(steps_start.LAUNCHER)]
    entered = state_times(records)
    return {"download": served_window(volumes), "extraction": time_in(entered, "Extracting"),
            "validation": time_in(entered, "ResourceVerifing"),
            "archiver": archiver_run(records, first_volume)}, volumes


# The tools -------------------------------------------------------------------------------------

class Tools:
    def __init__(self, walked, world, installed, volumes, scratch):
        self.walked = walked
        self.world = world
        self.installed = installed
        self.volumes = volumes
        self.scratch = scratch
        self.release = release_index(world)

    def fresh(self, name):
        folder = os.path.join(self.scratch, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        return folder

    def download(self):
        """curl's time as nginx served it, like the launcher's."""
        folder = self.fresh("curl")
        origin = self.walked.keeper_state()["origins"][0]
        config = os.path.join(self.scratch, "curl.config")
        with open(config, "w", encoding="utf-8") as f:
            for entry in self.volumes:
                name = entry["uri"].partition("?")[0].rpartition("/")[2]
                f.write('url = "%s%s"\noutput = "%s"\n' % (origin, entry["uri"], os.path.join(folder, name)))
        before = len(self.walked.nginx_log())
        run(["curl", "--parallel", "--parallel-max", "4", "--silent", "--show-error", "--fail", "--cacert",
             self.walked.ready()["ca"], "--config", config])
        served = volume_requests(self.walked.nginx_log()[before:])
        assert len(served) == len(self.volumes), "curl fetched %d of %d volumes" % (len(served), len(self.volumes))
        shutil.rmtree(folder)
        return served_window(served)

    def extraction(self):
        folder = self.fresh("7zz")
        first = os.path.join(self.world, "cdn", "game", RELEASE, "chunks", self.release["firstChunkName"])
        seconds = timed(["7zz", "x", "-y", "-bd", "-o" + folder, first])
        shutil.rmtree(folder)
        return seconds

    def validation(self):
        files = [entry["file_path"] for entry in self.release["files"]]
        began = time.monotonic()
        listed = run(["md5sum", "--"] + files, cwd=self.installed)
        seconds = time.monotonic() - began
        digests = dict(reversed(line.split(None, 1)) for line in listed.splitlines())
        wrong = [e["file_path"] for e in self.release["files"] if digests.get(e["file_path"]) != e["full_md5"]]
        assert not wrong, "md5sum differs from the world's index for %s" % wrong
        return seconds


def run(command, cwd=None):
    done = subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=TOOL_TIMEOUT_S,
                          stdin=subprocess.DEVNULL)
    assert done.returncode == 0, "%s ended with %d: %s" % (command[0], done.returncode, done.stderr[-2000:])
    return done.stdout


def timed(command):
    began = time.monotonic()
    run(command)
    return time.monotonic() - began


def measure(tools, runs):
    """{figure: [seconds]} of every tool, each run in another order."""
    measured = {"download": tools.download, "extraction": tools.extraction, "validation": tools.validation}
    times = {name: [] for name in measured}
    names = list(measured)
    for index in range(runs):
        for name in names[index % len(names):] + names[:index % len(names)]:
            times[name].append(measured[name]())
    return times


def report(pak_mib, count, launcher, tools, runs):
    tool_names = {"download": "curl --parallel-max 4", "extraction": "7zz x", "validation": "md5sum"}
    print("\nrelease %s, paks of %g MiB, %d volumes; tool figures are medians of %d runs" % (RELEASE, pak_mib,
                                                                                              count, runs))
    for name in ("download", "extraction", "validation"):
        median = statistics.median(tools[name])
        print("%-10s launcher %8.2f s  %-21s %8.2f s (min %.2f, max %.2f)  ratio %5.2f  goal: %s" % (
            name, launcher[name], tool_names[name], median, min(tools[name]), max(tools[name]),
            launcher[name] / median if median else float("nan"), GOALS[name]))
    if launcher["archiver"] is not None:
        print("of the launcher's extraction, its archiver ran %.2f s (ratio %.2f to 7zz x)" % (
            launcher["archiver"], launcher["archiver"] / statistics.median(tools["extraction"])))


def main(argv):
    parser = argparse.ArgumentParser(prog="run_road.py")
    parser.add_argument("--build", default=os.path.join(road.SOURCE, "build"))
    parser.add_argument("--pak-mib", type=float, default=256)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args(argv)
    build = os.path.abspath(args.build)
    world = generate_world(build, args.pak_mib)
    walked = steps_road.Road(build, os.path.join(build, "testroot", "bench_road"), world)
    road.interrupt_as_exit()
    try:
        walk(walked)
        player = walked.driver()
        scratch = os.path.join(walked.path, "bench")
        launcher, volumes = launcher_figures(walked, player, release_index(world)["firstChunkName"])
        tools = Tools(walked, world, steps_game.chosen_path(player), volumes, scratch)
        times = measure(tools, args.runs)
        shutil.rmtree(scratch, ignore_errors=True)
        report(args.pak_mib, len(volumes), launcher, times, args.runs)
        return 0
    except KeyboardInterrupt:
        return 130
    finally:
        if os.path.isdir(walked.path):
            steps_install.step_cleanup(walked)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
