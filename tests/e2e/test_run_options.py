"""scripts/run's options on the built launcher and the demo world: the help text, the stored
language, a refused language, --installed without an installer, a second run on a busy root,
the world's state at start, and a new root's installed copy of the game."""
import configparser
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import road_fixture  # noqa: E402
from road_fixture import road  # noqa: E402
import ctl  # noqa: E402
import driver  # noqa: E402
import suite  # noqa: E402

RUN = os.path.join(road.SOURCE, "scripts", "run")
BUILD = road_fixture.BUILD
OPTIONS = ("--data", "--fresh", "--installed", "--lang", "--release", "--offer-launcher-update", "--logged-out",
           "--smoke", "--no-build", "--help")
RUN_WAIT_S = 240
GAME_STATE_FILE = "SDKGamedata/Version/game.conf.dat"


def run_environment(build=BUILD):
    env = dict(os.environ, VELDMARK_BUILD_DIR=build)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def run(arguments, build=BUILD):
    return subprocess.run([RUN] + arguments, env=run_environment(build), capture_output=True, text=True,
                          timeout=RUN_WAIT_S)


def data_root(name):
    return os.path.join(BUILD, "run", name)


def launcher_records(root):
    return driver.Driver(None, None, root).log("VeldmarkLauncherGlobal")


class BackgroundRun:
    """A scripts/run that keeps going until the test ends it, its output gathered."""

    def __init__(self, test, arguments):
        self.lines = []
        self.process = subprocess.Popen([RUN] + arguments, env=run_environment(), stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
        test.addCleanup(self.stop)
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(60)
        self.process.stdout.close()


class RunOptions(unittest.TestCase):
    def test_help_lists_every_option(self):
        shown = run(["--help"])
        self.assertEqual(shown.returncode, 0, shown.stderr)
        for option in OPTIONS:
            with self.subTest(option=option):
                self.assertIn(option, shown.stdout)

    def test_refused_language_names_the_list(self):
        refused = run(["--no-build", "--data", "run_options_badlang", "--lang", "xx_XX"])
        self.assertEqual(refused.returncode, 2)
        for code in road.LANGUAGES:
            self.assertIn(code, refused.stderr)
        self.assertFalse(os.path.exists(data_root("run_options_badlang")))

    def test_installed_without_an_installer_explains(self):
        build = road_fixture.private_folder(self)
        os.makedirs(os.path.join(build, "bin"))
        os.symlink(os.path.join(BUILD, "bin", "VeldmarkLauncherGlobal"),
                   os.path.join(build, "bin", "VeldmarkLauncherGlobal"))
        os.symlink(os.path.join(BUILD, "world"), os.path.join(build, "world"))
        explained = run(["--no-build", "--installed"], build)
        self.assertEqual(explained.returncode, 2, explained.stdout + explained.stderr)
        self.assertIn("installer", explained.stdout)
        self.assertFalse(os.path.exists(os.path.join(build, "run")))

    def test_language_is_stored_and_used(self):
        shown = run(["--no-build", "--fresh", "--data", "run_options_lang", "--lang", "ja_JP", "--smoke"])
        self.assertEqual(shown.returncode, 0, shown.stdout + shown.stderr)
        root = data_root("run_options_lang")
        ini = configparser.RawConfigParser()
        ini.read(os.path.join(root, "registry", road.UNINSTALL_KEY), encoding="utf-8")
        self.assertEqual(ini.get("General", "language"), "ja_JP")
        self.assertTrue(any("ja_JP" in r for r in launcher_records(root)), "no launcher log line names ja_JP")

    def test_second_run_on_a_busy_root_only_activates(self):
        first = BackgroundRun(self, ["--no-build", "--fresh", "--data", "run_options_busy", "--release", "B",
                                     "--offer-launcher-update"])
        root = data_root("run_options_busy")
        road_fixture.wait_for(lambda: any(l.startswith("Content hosts") for l in first.lines) or
                              first.process.poll() is not None, "the first run's servers", RUN_WAIT_S)
        self.assertIsNone(first.process.poll(), "\n".join(first.lines))
        state = ctl.world_request(root)["state"]
        self.assertEqual((state["release"], state["launcher"]), ("B", "next"))
        # A new root's player has the world's copy of A installed, with its game state file.
        planted = os.path.join(root, "home", "VeldmarkGamesGlobal", "Veldmark")
        check = subprocess.run([sys.executable, road.WORLD_SCRIPT, "check", "--world", os.path.join(BUILD, "world"),
                                "--root", planted], capture_output=True, text=True)
        self.assertEqual(json.loads(check.stdout), {"changed": [], "missing": [], "extra": [GAME_STATE_FILE]},
                         check.stderr)
        runtime = road.DataRoot(root).running()[0]
        watcher = suite.Suite(runtime, {})
        road_fixture.wait_for(lambda: "launcher" in watcher.held_locks(), "the first launcher's lock", RUN_WAIT_S)

        second = run(["--no-build", "--data", "run_options_busy"])
        self.assertEqual(second.returncode, 0, second.stdout + second.stderr)
        self.assertIn("in use: starting only the launcher, no server", second.stdout)
        self.assertNotIn("Content hosts", second.stdout)
        self.assertNotIn("Services double", second.stdout)
        road_fixture.wait_for(lambda: any("ACTIVATE" in r for r in launcher_records(root)),
                              "ACTIVATE in the first launcher's log", RUN_WAIT_S)
        self.assertIsNone(first.process.poll(), "the first run ended: %s" % "\n".join(first.lines))

    def test_each_root_runs_from_a_program_folder_of_its_own(self):
        built = os.path.join(BUILD, "bin", "VeldmarkLauncherGlobal")
        folders = []
        for name in ("run_options_own_a", "run_options_own_b"):
            shown = run(["--no-build", "--fresh", "--data", name, "--smoke"])
            self.assertEqual(shown.returncode, 0, shown.stdout + shown.stderr)
            folder = os.path.join(data_root(name), "program", "bin")
            self.assertTrue(os.path.samefile(os.path.join(folder, "VeldmarkLauncherGlobal"), built))
            # The launcher knew this folder as its own: its program-folder state is written there.
            self.assertTrue(any(folder in r for r in launcher_records(data_root(name))),
                            "no launcher log line names %s" % folder)
            folders.append(folder)
        self.assertNotEqual(folders[0], folders[1])

    def test_stopping_the_run_ends_programs_a_self_update_started(self):
        first = BackgroundRun(self, ["--no-build", "--fresh", "--data", "run_options_stop"])
        root = data_root("run_options_stop")
        road_fixture.wait_for(lambda: any(l.startswith("Content hosts") for l in first.lines) or
                              first.process.poll() is not None, "the run's servers", RUN_WAIT_S)
        self.assertIsNone(first.process.poll(), "\n".join(first.lines))
        runtime = road.DataRoot(root).running()[0]
        # A program of the suite as a self-update leaves it: in the root's program folder under
        # the new version, started detached (not a child of the run) on the root's environment.
        updated = os.path.join(root, "program", "1.2.9.1", "VeldmarkLauncherGlobal")
        os.makedirs(os.path.dirname(updated), exist_ok=True)
        shutil.copy2(shutil.which("sleep"), updated)
        holder = road.DataRoot(root)
        holder.runtime = runtime
        env = holder.environment(os.path.join(root, "settings.ini"))
        detached = subprocess.Popen([updated, "600"], env=env, start_new_session=True)
        self.addCleanup(lambda: detached.poll() is None and detached.kill())
        first.stop()
        self.assertEqual(detached.wait(30), -signal.SIGTERM)


if __name__ == "__main__":
    unittest.main()
