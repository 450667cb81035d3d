#!/usr/bin/env python3
"""The kill table's rounds that need the demo world: the launcher killed outright while it
downloads the game, and while the game it started runs with its crash monitor, each kill
followed by a start from the desktop.

  bench/killtable/run_killtable_world.py [--build BUILD] [--downloads 12] [--games 12]
                                         [--seed N] [--rate 512k] [--display 161]

The road harness (tests/e2e/road) gives the root, the servers and the world: this script holds
them itself (it plays the road's keeper), on an Xvfb of its own, and walks the road's first
steps (installer, first start, sign-in) on the resume group's world (build/world_resume, 64 MiB
paks), its package volumes slowed to RATE a transfer so that the download outlasts its rounds.

A download round starts (or continues) the download with the status button, waits until the
volumes grow, SIGKILLs the launcher 0 to 3 s later and starts the stub at once. Once the
download rounds are done the download runs to its end. A game round starts the game with the
button, waits until the game runs and the launcher's crash monitor armed on it, SIGKILLs the
launcher 0 to 3 s later (game and monitor alive) and starts the stub at once; the game is told
to quit after the round is judged. A round passes when, within its time limit, exactly one
launcher of the root runs, it shows exactly one visible main window and its activation server
answers; a start that leaves no launcher (a silent quit) or two launchers side by side fail it.
The root (build/testroot/killtable_world) is removed when every round passed. Not a test: it
takes several minutes.
"""
import argparse
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e", "road"))
import ctl  # noqa: E402
import road  # noqa: E402
import road_keeper  # noqa: E402
import steps_game  # noqa: E402
import steps_install  # noqa: E402
import steps_play  # noqa: E402
import steps_resume  # noqa: E402
import steps_road  # noqa: E402
import steps_signin  # noqa: E402
import steps_start  # noqa: E402
from steps_road import pid_alive, wait_until  # noqa: E402

LAUNCHER = steps_start.LAUNCHER
MONITOR = steps_play.MONITOR
MAIN_WINDOW = steps_start.MAIN_WINDOW
START_LIMIT_S = 30
BUTTON_WAIT_S = 120
GROW_WAIT_S = 60
KILL_WAIT_S = 10
# A launcher gone and the stub ended, still so after this: the start quit without a word.
QUIET_CONFIRM_S = 1.0


class Keeper:
    """The road's servers and display held by this process, with the keeper's state file the
    steps read (its pid is ours, alive for as long as the table runs)."""

    def __init__(self, walked, display_number):
        self.walked = walked
        self.display_number = display_number
        self.servers = None
        self.xvfb = None

    def start(self):
        root = self.walked.root
        root.create()
        if not root.lock():
            raise RuntimeError("another run holds %s" % root.path)
        display = ":%s" % self.display_number
        self.xvfb = subprocess.Popen([road.program_path("Xvfb"), display, "-screen", "0", "1920x1080x24",
                                      "-nolisten", "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     env=dict(os.environ, TMPDIR=root.folder("tmp")))
        probe = road.Display()
        wait_until(lambda: probe.works(display) or self.xvfb.poll() is not None, "the Xvfb %s" % display, 20)
        if self.xvfb.poll() is not None:
            raise RuntimeError("Xvfb %s did not start (display taken?)" % display)
        root.record_run(display)
        self.servers = road.Servers(root, self.walked.world, chunk_rate=self.walked.chunk_rate)
        self.servers.start()
        ctl.world_request(root.path, {"release": "A"})
        road_keeper.write_state(road_keeper.state_path(root.path), {
            "pid": os.getpid(), "display": display, "runtime": root.runtime,
            "settings": root.folder("settings.ini"), "origins": list(self.servers.origins())})

    def stop(self):
        if self.servers:
            self.servers.stop()
        road.stop_process(self.xvfb)
        self.walked.root.close()


class Table:
    def __init__(self, walked, rng):
        self.walked = walked
        self.rng = rng
        self.player = walked.driver()
        self.stubs = []
        self.rows = {}
        self.chosen = None

    # What runs on the root ---------------------------------------------------------------------

    def own(self, name):
        """The live pids of the program `name` that run on this root (their environment names
        its runtime folder)."""
        found = []
        for pid in road.suite_processes(self.walked.root.runtime):
            try:
                program = os.path.basename(os.readlink("/proc/%d/exe" % pid))
            except OSError:
                continue
            if program == name and pid_alive(pid):
                found.append(pid)
        return sorted(found)

    def games(self):
        return sorted(steps_play.game_processes(self.walked))

    def server_answers(self):
        s = socket.socket(socket.AF_UNIX)
        try:
            s.settimeout(1)
            s.connect(os.path.join(self.walked.root.runtime, LAUNCHER))
            return True
        except OSError:
            return False
        finally:
            s.close()

    def main_windows(self, pid):
        """(the hook's visible main windows, the X windows xdotool sees mapped) of a launcher."""
        hooked = [w for w in hook_windows(self.walked, pid)
                  if w.get("visible") and MAIN_WINDOW in (w.get("name"), w.get("class"))]
        mapped = subprocess.run([road.program_path("xdotool"), "search", "--onlyvisible", "--pid", str(pid)],
                                env=dict(os.environ, DISPLAY=self.walked.keeper_state()["display"]),
                                capture_output=True, text=True).stdout.split()
        return len(hooked), len(mapped)

    # One round --------------------------------------------------------------------------------

    def start_stub(self):
        stub = os.path.join(steps_install.install_root(self.walked), "Launcher")
        process = self.walked.start(stub, ["--from-shortcut"], name="Launcher-killtable")
        self.stubs.append(process)
        return process

    def kill_launchers(self):
        victims = self.own(LAUNCHER)
        for pid in victims:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        wait_until(lambda: not [p for p in victims if pid_alive(p)], "the end of the killed %s" % victims,
                   KILL_WAIT_S)
        return victims

    def settle(self, stub):
        """(verdict, launcher pid or None, seconds) once the start has come to rest or its limit passed."""
        begin = time.monotonic()
        quiet_since = None
        while time.monotonic() - begin < START_LIMIT_S:
            launchers = self.own(LAUNCHER)
            if stub.poll() is not None and not launchers:
                quiet_since = quiet_since or time.monotonic()
                if time.monotonic() - quiet_since >= QUIET_CONFIRM_S:
                    return "silent quit (stub exit %s)" % stub.returncode, None, time.monotonic() - begin
            else:
                quiet_since = None
            if len(launchers) > 1:
                time.sleep(1)
                if len(self.own(LAUNCHER)) > 1:
                    return "two launchers", launchers[0], time.monotonic() - begin
            if len(launchers) == 1 and self.server_answers():
                hooked, mapped = self.main_windows(launchers[0])
                if hooked >= 1 and mapped >= 1:
                    if hooked != 1:
                        return "%d main windows" % hooked, launchers[0], time.monotonic() - begin
                    return "ok", launchers[0], time.monotonic() - begin
            time.sleep(0.05)
        launchers = self.own(LAUNCHER)
        shown = [self.main_windows(p) for p in launchers]
        return ("no window within %d s (launchers %s, windows %s, server %s)"
                % (START_LIMIT_S, launchers, shown, self.server_answers())), None, START_LIMIT_S

    def judge(self, phase, number, victims, alive, stub):
        verdict, pid, seconds = self.settle(stub)
        row = self.rows.setdefault(phase, {"kills": 0, "ok": 0, "failures": []})
        row["kills"] += 1
        if verdict == "ok":
            row["ok"] += 1
        else:
            row["failures"].append(verdict)
        print("round %2d: killed %s in %-8s (%s), next start: %s in %.1f s"
              % (number, victims, phase, alive, verdict, seconds))
        sys.stdout.flush()
        for process in self.stubs:
            process.poll()
        return pid

    # The download --------------------------------------------------------------------------------

    def downloaded(self):
        if self.chosen is None:
            return 0
        return sum(size for _, size in steps_resume.on_disk(self.chosen, steps_resume.volumes(self.walked)).values())

    def start_download(self, pid):
        if self.chosen is None:
            self.chosen = steps_game.get_game(self.walked, self.player, pid)
            return
        wanted = self.player.text("continue download")
        wait_until(lambda: steps_resume.status_text(self.player, pid) == wanted, "the button offering %r" % wanted,
                   BUTTON_WAIT_S, lambda: steps_resume.status_text(self.player, pid))
        self.player.click("m_statusBtn", BUTTON_WAIT_S, pid=pid)

    def download_round(self, number, pid):
        before = self.downloaded()
        self.start_download(pid)
        wait_until(lambda: self.downloaded() > before, "the volumes growing past %d bytes" % before, GROW_WAIT_S,
                   self.downloaded)
        time.sleep(self.rng.uniform(0, 3))
        total = sum(steps_resume.volumes(self.walked).values())
        left = total - self.downloaded()
        victims = self.kill_launchers()
        stub = self.start_stub()
        return self.judge("download", number, victims, "%d MB left" % (left // 1000000), stub)

    def finish_download(self, pid):
        self.start_download(pid)
        steps_game.wait_start_game(self.player, 0)

    # The game ------------------------------------------------------------------------------------

    def last_state(self, pid):
        states = [steps_play.new_state(m) for m in steps_play.launcher_records(self.walked, pid)]
        states = [state for state in states if state]
        return states[-1] if states else None

    def game_round(self, number, pid):
        wait_until(lambda: self.last_state(pid) == "StartGame", "the launcher %d offering to start the game" % pid,
                   BUTTON_WAIT_S, lambda: self.last_state(pid))
        previous = steps_play.game_record_pid(self.walked)
        clicked = len(steps_play.launcher_records(self.walked, pid))
        self.player.click("m_statusBtn", BUTTON_WAIT_S, pid=pid)
        record = steps_play.game_record(self.walked, previous)
        armed = "Armed scan session, pid: %d" % record["pid"]

        def monitor_armed():
            monitors = [m for m in steps_play.monitor_pids(self.walked, pid, clicked) if pid_alive(m)]
            return [m for m in monitors
                    if [r for r in steps_play.process_records(self.walked.root.folder("localappdata"), m) if armed in r]]
        monitors = wait_until(monitor_armed, "the crash monitor armed on game %d" % record["pid"], BUTTON_WAIT_S)
        time.sleep(self.rng.uniform(0, 3))
        games = self.games()
        alive = "alive: games %s, monitors %s" % (games, [m for m in monitors if pid_alive(m)])
        victims = self.kill_launchers()
        stub = self.start_stub()
        pid = self.judge("game", number, victims, alive, stub)
        # The game ends before the next round, so that the next click starts one.
        ctl.game_command(self.walked.path, "quit")
        wait_until(lambda: not self.games(), "the end of the game", BUTTON_WAIT_S, self.games)
        wait_until(lambda: not [m for m in monitors if pid_alive(m)], "the end of the monitors %s" % monitors,
                   BUTTON_WAIT_S)
        return pid

    def play(self, round_, phase, number, pid):
        """One round; a round that could not reach its kill counts as a failure of its own kind."""
        try:
            return round_(number, pid) or self.recover()
        except AssertionError as failure:
            row = self.rows.setdefault(phase, {"kills": 0, "ok": 0, "failures": []})
            row["failures"].append("round not run: %s" % str(failure)[:200])
            print("round %2d (%s) not run: %s" % (number, phase, failure))
            return self.recover()

    def recover(self):
        """After a failed round: the root back to one launcher with its window."""
        self.kill_launchers()
        stub = self.start_stub()
        verdict, pid, _ = self.settle(stub)
        if verdict != "ok":
            raise AssertionError("no launcher came back after a failed round: %s" % verdict)
        return pid


def hook_windows(walked, pid):
    import hook
    return hook.HookClient(walked.hook_folder()).windows(pid=pid)


def print_table(rows):
    print("\n%-10s %6s %4s  %s" % ("phase", "kills", "ok", "failures"))
    for phase, row in rows.items():
        counted = {}
        for failure in row["failures"]:
            counted[failure] = counted.get(failure, 0) + 1
        print("%-10s %6d %4d  %s" % (phase, row["kills"], row["ok"],
                                      "; ".join("%s x%d" % item for item in counted.items()) or "-"))


def run(walked, args, rng):
    for step in steps_resume.ROAD_STEPS[1:]:
        print("road step %s" % step.__name__)
        sys.stdout.flush()
        step(walked)
    table = Table(walked, rng)
    pid = steps_resume.launcher_pid(walked)
    number = 0
    for _ in range(args.downloads):
        number += 1
        pid = table.play(table.download_round, "download", number, pid)
    print("the download runs to its end")
    table.finish_download(pid)
    for _ in range(args.games):
        number += 1
        pid = table.play(table.game_round, "game", number, pid)
    print_table(table.rows)
    return 0 if all(not row["failures"] for row in table.rows.values()) else 1


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--downloads", type=int, default=12)
    parser.add_argument("--games", type=int, default=12)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--rate", default="512k", help="nginx's rate for each volume transfer")
    parser.add_argument("--display", default="161", help="the Xvfb display number to use")
    args = parser.parse_args(argv)
    build = os.path.abspath(args.build)
    walked = steps_road.Road(build, os.path.join(build, "testroot", "killtable_world"),
                             os.path.join(build, "world_resume"), args.rate)
    if not os.path.isfile(os.path.join(walked.world, "world.json")):
        print("no world in %s: build the target e2e_resume_world" % walked.world)
        return 2
    if os.path.isdir(walked.path):
        shutil.rmtree(walked.path)
    os.makedirs(walked.path)
    rng = random.Random(args.seed)
    print("seed %d, root %s, display :%s, rate %s" % (args.seed, walked.path, args.display, args.rate))
    keeper = Keeper(walked, args.display)
    code = 1
    try:
        keeper.start()
        code = run(walked, args, rng)
        return code
    finally:
        try:
            steps_install.step_cleanup(walked)
        except (AssertionError, steps_road.Skip) as failure:
            print("clean-up: %s" % failure)
            code = 1
        keeper.stop()
        if code == 0:
            shutil.rmtree(walked.path, True)
        else:
            print("the root is kept for a look: %s" % walked.path)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
