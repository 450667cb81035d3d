"""The test hook in a small Qt program: what it reports of windows and widgets, its first-frame
stamp, which programs it enters, and who may ask it."""
import os
import pwd
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import road_fixture  # noqa: E402
from road_fixture import hook  # noqa: E402


def geometry(entry):
    return (entry["x"], entry["y"], entry["width"], entry["height"])


class HookedFixture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.helper = unittest.TestCase()
        # Runs also when the set-up fails half way, which tearDownClass would not.
        cls.addClassCleanup(cls.helper.doCleanups)
        folder = road_fixture.private_folder(cls.helper)
        cls.fixture = road_fixture.FixtureProgram(cls.helper, folder, road_fixture.own_display(cls.helper, folder))
        cls.client = hook.HookClient(cls.fixture.hook_folder)

    def test_socket_is_named_after_program_and_pid(self):
        self.assertEqual(list(self.client.sockets("bare_window")), [self.fixture.process.pid])

    def test_windows(self):
        windows = {w["name"]: w for w in self.client.windows("bare_window")}
        dialog = windows["fixtureDialog"]
        self.assertEqual((dialog["class"], dialog["title"], dialog["visible"], dialog["minimized"]),
                         ("QDialog", "Hook fixture", True, False))
        self.assertEqual(geometry(dialog), self.fixture.geometry("fixtureDialog"))
        self.assertEqual(geometry(windows["framelessWindow"]), self.fixture.geometry("framelessWindow"))
        self.assertEqual(windows["framelessWindow"]["opacity"], 1.0)

    def test_find(self):
        cases = [
            ("pressButton", ["pressButton"]),
            ("QPushButton", ["pressButton", "coveredButton", "disabledButton"]),
            ("fixtureDialog/QPushButton", ["pressButton", "coveredButton", "disabledButton"]),
            ("QDialog/disabledButton", ["disabledButton"]),
            ("QPushButton@text=Covered", ["coveredButton"]),
            ("fixtureDialog/QAbstractButton@text=Disabled", ["disabledButton"]),
            ("framelessWindow/QPushButton", []),
            ("QPushButton@text=Nothing", []),
            ("noSuchWidget", []),
        ]
        for selector, names in cases:
            with self.subTest(selector=selector):
                matches = self.client.find(selector, "bare_window")
                self.assertEqual(sorted(m["name"] for m in matches), sorted(names))
        for name in ("pressButton", "coveredButton", "disabledButton"):
            with self.subTest(name=name):
                match, = self.client.find(name, "bare_window")
                self.assertEqual(geometry(match), self.fixture.geometry(name))
                self.assertEqual(match["enabled"], name != "disabledButton")
                self.assertTrue(match["visible"])
                self.assertFalse(match["checked"])

    def test_frame_comes_after_full_opacity(self):
        frames = road_fixture.wait_for(
            lambda: {f["name"]: f["ns"] for f in self.client.frames("bare_window")
                     if f["name"] == "framelessWindow"}, "first frame of the frameless window")
        transparent = self.fixture.time_of("transparent-paint")
        opaque = self.fixture.time_of("opaque")
        self.assertLess(transparent, opaque)
        self.assertGreater(frames["framelessWindow"], opaque)
        names = [f["name"] for f in self.client.frames("bare_window")]
        self.assertEqual(names.count("framelessWindow"), 1)
        self.assertIn("fixtureDialog", names)

    def test_unknown_command(self):
        self.assertIn("error", self.client.ask("click pressButton", "bare_window"))

    def test_another_user_cannot_connect(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to act as another user")
        nobody = pwd.getpwnam("nobody")
        socket_path = self.client.socket_of("bare_window")
        asked = subprocess.run(
            ["/usr/bin/python3", "-c", "import socket,sys\ns=socket.socket(socket.AF_UNIX)\n"
             "try:\n s.connect(sys.argv[1]); s.sendall(b'windows\\n'); print(s.recv(100))\n"
             "except OSError as e: print('refused', e)", socket_path],
            capture_output=True, text=True, user=nobody.pw_uid, group=nobody.pw_gid, cwd="/")
        self.assertNotIn("windows", asked.stdout)
        self.assertTrue(asked.stdout.startswith("refused") or asked.stdout.strip() == "b''", asked.stdout)


class NotHooked(unittest.TestCase):
    def test_other_program_names_get_no_hook(self):
        folder = road_fixture.private_folder(self)
        fixture = road_fixture.FixtureProgram(self, folder, road_fixture.own_display(self, folder),
                                              name="testhook_fixture")
        self.assertTrue(fixture.ready.is_set())
        self.assertEqual(os.listdir(fixture.hook_folder), [])

    def test_children_that_are_not_ours_load_nothing_of_qt(self):
        folder = road_fixture.private_folder(self)
        env = dict(os.environ, LD_DEBUG="files")
        env.update(hook.hook_environment(road_fixture.BUILD, folder))
        for command in (["/bin/true"], ["7zz", "i"]):
            with self.subTest(command=command[0]):
                run = subprocess.run(command, env=env, capture_output=True, text=True)
                self.assertEqual(run.returncode, 0, run.stderr[-2000:])
                self.assertIn("libveldmark_testhook_preload.so", run.stderr)
                self.assertNotIn("libveldmark_testhook.so", run.stderr)
                self.assertNotIn("libQt6", run.stderr)


class OpenHold(unittest.TestCase):
    """The shim holds the open of a named file in the named program only, and lets it go on once
    the hold is released: a real 7zz unpacking a real archive of two files."""

    def unpack(self, program):
        folder = road_fixture.private_folder(self)
        source = os.path.join(folder, "source")
        os.makedirs(source)
        for name in ("first", "second"):
            with open(os.path.join(source, name), "wb") as f:
                f.write(os.urandom(1 << 20))
        archive = os.path.join(folder, "two.7z")
        subprocess.run(["7zz", "a", "-bd", archive, "first", "second"], cwd=source, check=True,
                       capture_output=True)
        out = os.path.join(folder, "out")
        hold = hook.OpenHold(folder, program, os.path.join(out, "second"))
        self.addCleanup(hold.release)
        env = dict(os.environ)
        env.update(hook.hook_environment(road_fixture.BUILD, folder))
        unpacker = subprocess.Popen(["7zz", "x", "-bd", "-y", "-o" + out, archive], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(unpacker.kill)
        return hold, unpacker, out

    def test_the_named_program_waits_in_the_open_until_released(self):
        hold, unpacker, out = self.unpack("7zz")
        road_fixture.wait_for(lambda: hold.held_in(unpacker.pid), "7zz held at the second file")
        self.assertIsNone(unpacker.poll())
        self.assertEqual(os.path.getsize(os.path.join(out, "first")), 1 << 20)
        self.assertFalse(os.path.exists(os.path.join(out, "second")))
        hold.release()
        self.assertEqual(unpacker.wait(60), 0)
        self.assertEqual(os.path.getsize(os.path.join(out, "second")), 1 << 20)
        self.assertFalse(hold.held_in(unpacker.pid))

    def test_other_programs_are_not_held(self):
        for program in ("VeldmarkLauncherGlobal", "7z"):
            with self.subTest(program=program):
                hold, unpacker, out = self.unpack(program)
                self.assertEqual(unpacker.wait(60), 0)
                self.assertEqual(os.path.getsize(os.path.join(out, "second")), 1 << 20)


class DownloadName(unittest.TestCase):
    def test_the_installer_under_its_download_name_is_hooked(self):
        folder = road_fixture.private_folder(self)
        name = "Veldmark_Installer_1_e2eclick"
        fixture = road_fixture.FixtureProgram(self, folder, road_fixture.own_display(self, folder), name=name)
        client = hook.HookClient(fixture.hook_folder)
        road_fixture.wait_for(lambda: client.windows(program=name), "the hook's window list of " + name)


if __name__ == "__main__":
    unittest.main()
