#!/usr/bin/env python3
"""The launcher's getting and updating of the game against the plain tools on the same bytes.

  bench/road/run_road.py [--build BUILD] [--pak-mib 256] [--rounds 5] [--no-update] [--keep-records FOLDER]

Generates a world whose paks are --pak-mib MiB each, in build/bench/road/world-<MiB> (kept, and
reused by the next run of the same size: remove it once the generator changed). Each round walks
the road's first steps (world, install, start, sign in, get the game) on a root of its own,
build/testroot/bench_road: one install of release A through the driver; then the update from A
to B (the delta volumes). Right after each of the two, on the same servers, the tools do the same
work once each, their order rotating from round to round:

  curl    curl --parallel --parallel-max 4 of the signed volume addresses the launcher fetched
  7zz     7zz x of the same volumes
  md5sum  md5sum of the release's files, one after another

The launcher's download time is read from nginx's log (the first volume request's start to the
last one's end), and so is curl's, so both are timed alike; its extraction and validation times
are the state machine's time in "Extracting" and in "ResourceVerifing" (its log lines). The
extraction beyond the display's climb and the success delay is the time in "Extracting" less
the stretch from 7-Zip's end to the model's "onExtractFinished"; 7-Zip's run is the time from the
launcher's start of 7zz to its end (the part of the extraction that `7zz x` does alone). The
test hook's gap probe (a
10 ms timer on the launcher's GUI thread) gives the largest time the event loop stood still from
the click to the install's last line (a stand-still that began before it). Printed for each of A and A -> B: the median of the paired
ratios (the launcher's time over the tool's in the same round) with their min and max, beside
the goal. Not a test: the numbers depend on the machine.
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
import steps_play  # noqa: E402
import steps_road  # noqa: E402
import steps_signin  # noqa: E402
import steps_start  # noqa: E402
import hook  # noqa: E402

RELEASE = "A"
STEPS = (("00_world", steps_install.step_world), ("01_install", steps_install.step_install),
         ("02_start", steps_start.step_start), ("03_signin", steps_signin.step_signin))
WORLD_MARK = "bench_world.json"
RECORD_TIME = re.compile(r"^(?:\[[^\]]*\] )?(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})")
NEW_STATE = re.compile(r"newState=\s*(\w+)")
EXTRACT_START = "[SevenZipExtractor|StartExtract]"
EXTRACT_END = "[SevenZipExtractor|ExtractSuccess]"
EXTRACT_RUN = "[SevenZipExtractor|Run7ZExe]"
EXTRACT_EXIT = "[SevenZipExtractor|ProcessFinished]"
MODEL_EXTRACT_END = "onExtractFinished, is success"
FIGURES = ("download", "extraction", "net extraction", "7-Zip's run", "validation", "whole")
# The goals, as the launcher's time over the tool's; the GUI gap's in milliseconds.
GOALS = {"download": 1.1, "extraction": None, "net extraction": 1.1, "7-Zip's run": 1.1, "validation": 1.0,
         "whole": None}
GAP_GOAL_MS = 50
TOOL_TIMEOUT_S = 1800
KEPT = {"folder": None, "round": 0}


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


def release_index(world, release=RELEASE):
    """The world's index of a release."""
    with open(os.path.join(world, "world.json"), encoding="utf-8") as f:
        return json.load(f)["releases"][release]


def walk(walked):
    """The road's steps as far as the signed-in launcher; a failing step keeps its artifacts."""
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


def marked_time(records, mark, containing=None):
    """The time of the last record with mark (and containing, when given); None when none."""
    moments = [record_time(r) for r in records if mark in r and (containing is None or containing in r)]
    moments = [m for m in moments if m is not None]
    return moments[-1] if moments else None


def launcher_figures(records, volumes, first_volume):
    """The launcher's seconds for one install or update, from its records and nginx's entries."""
    entered = state_times(records)
    extraction = time_in(entered, "Extracting")
    ended = marked_time(records, EXTRACT_END, first_volume)
    handed = marked_time(records, MODEL_EXTRACT_END)
    climb = handed - ended if ended is not None and handed is not None and handed >= ended else 0.0
    started = marked_time(records, EXTRACT_RUN, first_volume)
    exited = marked_time(records, EXTRACT_EXIT)
    figures = {"download": served_window(volumes), "extraction": extraction, "net extraction": extraction - climb,
               "7-Zip's run": exited - started if started is not None and exited is not None else float("nan"),
               "validation": time_in(entered, "ResourceVerifing")}
    figures["whole"] = figures["download"] + figures["extraction"] + figures["validation"]
    return figures


def gap_reset(walked, pid):
    answer = hook.HookClient(walked.hook_folder()).ask("gap reset", steps_start.LAUNCHER, pid)
    assert answer and answer.get("running"), "the launcher's test hook has no gap probe: %s" % answer


def gap_ms(walked, pid):
    """The probe's answer; its largest gap and every one over 50 ms are printed with the moment
    each ended, to be found in the launcher's log."""
    answer = hook.HookClient(walked.hook_folder()).ask("gap", steps_start.LAUNCHER, pid)
    assert answer and answer.get("running"), "the gap probe did not run: %s" % answer
    print("largest GUI gap of launcher %d: %d ms, ended at %s" % (pid, answer["largestMs"],
                                                                 clock(answer.get("largestEndedAt", 0))))
    stalls = answer.get("long", [])
    if stalls:
        print("  gaps over %d ms: %s" % (GAP_GOAL_MS, ", ".join("%d ms to %s" % (s["ms"], clock(s["endedAt"]))
                                                               for s in stalls)))
    return answer


def install_gap(answer, records):
    """The largest gap in ms that began before the install's last line: the probe keeps running
    while the road's step checks the installed files, and what the idle launcher does meanwhile
    (its periodic queries) is not the install's."""
    ended = marked_time(records, steps_game.INSTALL_END)
    assert ended is not None, "the launcher's log shows no end of the install"
    inside = [s["ms"] for s in answer.get("long", []) if s["endedAt"] / 1000.0 - s["ms"] / 1000.0 < ended]
    if inside:
        return max(inside)
    largest = answer["largestMs"]
    return largest if answer.get("largestEndedAt", 0) / 1000.0 <= ended else min(largest, GAP_GOAL_MS)


def clock(epoch_ms):
    return datetime.datetime.fromtimestamp(epoch_ms / 1000.0).strftime("%H:%M:%S.%f")[:-3]


def live_launcher(walked):
    live = hook.HookClient(walked.hook_folder()).sockets(steps_start.LAUNCHER)
    assert live, "no running launcher"
    return max(live)


def install_a(walked, world):
    """The launcher's install of A: its figures, its volume requests, its largest GUI gap."""
    pid = live_launcher(walked)
    gap_reset(walked, pid)
    steps_game.step_game(walked)
    answer = gap_ms(walked, pid)
    volumes = volume_requests(walked.nginx_log())
    records = steps_play.launcher_records(walked, pid)
    keep_records(walked, "A", records)
    gap = install_gap(answer, records)
    return launcher_figures(records, volumes, release_index(world)["firstChunkName"]), volumes, gap


def keep_records(walked, kind, records):
    """With --keep-records, the launcher's decrypted records of the install or update, for the
    timeline of where its time went."""
    if not KEPT["folder"]:
        return
    KEPT["round"] += kind == "A"
    path = os.path.join(KEPT["folder"], "round%d-%s.log" % (KEPT["round"], kind))
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(records) + "\n")
    print("launcher records kept in %s" % path)


def update_to_b(walked, world):
    """The launcher's update from A to B, as steps_play's update walks it, the probe around it."""
    player = walked.driver()
    pid = steps_play.launcher_in_start_game(walked, player)
    assert steps_play.ctl.world_request(walked.path, {"release": "B"})["state"]["release"] == "B", "the world kept A"
    served = len(walked.nginx_log())
    steps_play.close_directly(walked, player, pid)
    pid = steps_signin.start_again(walked, player)
    steps_play.wait_state(walked, pid, "UpdateGame", 0, steps_start.START_WAIT_S)
    steps_road.wait_until(
        lambda: [m for m in player.find("m_statusBtn/QLabel", pid=pid) if m["text"] == player.text("update game")],
        "the status button offering the update", steps_start.START_WAIT_S)
    clicked = len(steps_play.launcher_records(walked, pid))
    gap_reset(walked, pid)
    player.click("m_statusBtn", steps_play.GAME_WAIT_S, pid=pid)
    steps_play.wait_update_end(walked, pid, clicked)
    answer = gap_ms(walked, pid)
    volumes = volume_requests(walked.nginx_log()[served:])
    records = steps_play.launcher_records(walked, pid)[clicked:]
    keep_records(walked, "B", records)
    gap = install_gap(answer, records)
    delta = release_index(world, "B")["fromA"]
    return launcher_figures(records, volumes, delta["firstChunkName"]), volumes, gap


# The tools -------------------------------------------------------------------------------------

class Tools:
    """The plain tools on the volumes of one install (release A) or update (B's delta)."""

    def __init__(self, walked, world, installed, volumes, scratch, release=RELEASE):
        self.walked = walked
        self.world = world
        self.installed = installed
        self.volumes = volumes
        self.scratch = scratch
        self.name = release
        self.release = release_index(world, release)
        self.first = (self.release["fromA"] if release == "B" else self.release)["firstChunkName"]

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
        first = os.path.join(self.world, "cdn", "game", self.name, "chunks", self.first)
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


def measure(tools, round_index):
    """{figure: seconds} of the tools once each, in an order that rotates with the round."""
    measured = {"download": tools.download, "extraction": tools.extraction, "validation": tools.validation}
    names = list(measured)
    turn = round_index % len(names)
    times = {}
    for name in names[turn:] + names[:turn]:
        times[name] = measured[name]()
    times["net extraction"] = times["7-Zip's run"] = times["extraction"]
    times["whole"] = times["download"] + times["extraction"] + times["validation"]
    return times


def report(title, rounds):
    """rounds: [(launcher figures, tool figures, gap ms)] of one kind."""
    tool_names = {"download": "curl --parallel-max 4", "extraction": "7zz x", "net extraction": "7zz x", "7-Zip's run": "7zz x",
                  "validation": "md5sum", "whole": "the three tools"}
    print("\n%s, %d rounds (ratio = launcher / tool in the same round)" % (title, len(rounds)))
    for name in FIGURES:
        ratios = [launcher[name] / tools[name] for launcher, tools, _ in rounds if tools[name]]
        launcher_median = statistics.median(launcher[name] for launcher, _, _ in rounds)
        tool_median = statistics.median(tools[name] for _, tools, _ in rounds)
        goal = GOALS[name]
        verdict = "" if goal is None else ("  goal <= %.2f: %s" % (goal, "met" if statistics.median(ratios) <= goal
                                                                   else "NOT met"))
        print("%-15s launcher %7.2f s  %-21s %7.2f s  ratio median %5.2f (min %5.2f, max %5.2f)%s" % (
            name, launcher_median, tool_names[name], tool_median, statistics.median(ratios), min(ratios), max(ratios),
            verdict or "  goal: none written"))
    gaps = [gap for _, _, gap in rounds]
    print("%-15s largest %d ms (median of the rounds %d ms)  goal <= %d ms: %s" % (
        "GUI gap", max(gaps), statistics.median(gaps), GAP_GOAL_MS, "met" if max(gaps) <= GAP_GOAL_MS else "NOT met"))


def one_round(build, world, index, update):
    walked = steps_road.Road(build, os.path.join(build, "testroot", "bench_road"), world)
    try:
        walk(walked)
        scratch = os.path.join(walked.path, "bench")
        launcher, volumes, gap = install_a(walked, world)
        installed = steps_game.chosen_path(walked.driver())
        tools = measure(Tools(walked, world, installed, volumes, scratch), index)
        done = {"A": (launcher, tools, gap)}
        if update:
            launcher, volumes, gap = update_to_b(walked, world)
            tools = measure(Tools(walked, world, installed, volumes, scratch, "B"), index)
            done["B"] = (launcher, tools, gap)
        shutil.rmtree(scratch, ignore_errors=True)
        for kind, (launcher, tools, gap) in done.items():
            print("round %d %s: %s; gap %d ms" % (index + 1, kind, ", ".join(
                "%s %.2f/%.2f s" % (name, launcher[name], tools[name]) for name in FIGURES), gap))
        return done
    finally:
        if os.path.isdir(walked.path):
            steps_install.step_cleanup(walked)


def main(argv):
    parser = argparse.ArgumentParser(prog="run_road.py")
    parser.add_argument("--build", default=os.path.join(road.SOURCE, "build"))
    parser.add_argument("--pak-mib", type=float, default=256)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--no-update", action="store_true", help="the install of A only")
    parser.add_argument("--keep-records", metavar="FOLDER", help="keep the launcher's records of each round there")
    args = parser.parse_args(argv)
    build = os.path.abspath(args.build)
    if args.keep_records:
        KEPT["folder"] = os.path.abspath(args.keep_records)
        os.makedirs(KEPT["folder"], exist_ok=True)
    world = generate_world(build, args.pak_mib)
    road.interrupt_as_exit()
    results = {"A": [], "B": []}
    try:
        for index in range(args.rounds):
            for kind, figures in one_round(build, world, index, not args.no_update).items():
                results[kind].append(figures)
    except KeyboardInterrupt:
        return 130
    volumes = len(release_index(world)["chunks"])
    report("release A, paks of %g MiB, %d volumes" % (args.pak_mib, volumes), results["A"])
    if results["B"]:
        report("update A -> B, %d delta volumes" % len(release_index(world, "B")["fromA"]["chunks"]), results["B"])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
