"""scripts/setup.sh's package check against this machine's real package database, and
scripts/test's help: once everything listed is installed, the set-up calls neither sudo nor
apt-get; a listed name that only a virtual package answers to counts as installed when an
installed package provides it; a name nothing installed answers to is installed through apt-get.
sudo and apt-get are recording stand-ins found first on PATH."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from road_fixture import road  # noqa: E402

SETUP = os.path.join(road.SOURCE, "scripts", "setup.sh")
TEST = os.path.join(road.SOURCE, "scripts", "test")
# Any installed g++ provides the virtual package c++-compiler.
VIRTUAL_OF_LISTED = "c++-compiler"
NOT_A_PACKAGE = "veldmark-no-such-package"


class SetUp(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="setup-")
        self.calls = os.path.join(self.folder, "calls")
        for name in ("sudo", "apt-get"):
            path = os.path.join(self.folder, name)
            with open(path, "w", encoding="utf-8") as f:
                f.write('#!/bin/sh\necho "%s $*" >> "%s"\n' % (name, self.calls))
            os.chmod(path, 0o755)

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.folder], check=True)

    def install(self, extra=()):
        """veldmark_install_packages with the listed packages and extra; the stand-ins' calls."""
        script = '. "$1"; shift; VELDMARK_PACKAGES+=("$@"); veldmark_install_packages'
        env = dict(os.environ, PATH=self.folder + ":/usr/bin:/bin")
        done = subprocess.run(["bash", "-c", script, "setup", SETUP] + list(extra), env=env,
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        if not os.path.exists(self.calls):
            return [], done.stdout
        with open(self.calls, encoding="utf-8") as f:
            return f.read().splitlines(), done.stdout

    def test_installed_list_calls_no_installer(self):
        calls, shown = self.install()
        self.assertEqual(calls, [])
        self.assertEqual(shown, "")

    def test_virtual_name_provided_by_an_installed_package_is_met(self):
        self.assertEqual(self.install([VIRTUAL_OF_LISTED])[0], [])

    def test_name_nothing_provides_is_installed(self):
        calls, shown = self.install([NOT_A_PACKAGE])
        self.assertIn("Installing: " + NOT_A_PACKAGE, shown)
        installs = [c for c in calls if "apt-get install" in c]
        self.assertTrue(installs, calls)
        self.assertTrue(all(c.split()[-1] == NOT_A_PACKAGE for c in installs), calls)


class TestHelp(unittest.TestCase):
    def test_help_says_what_it_does_and_installs_nothing(self):
        folder = tempfile.mkdtemp(prefix="test-help-")
        self.addCleanup(subprocess.run, ["rm", "-rf", folder])
        calls = os.path.join(folder, "calls")
        for name in ("sudo", "apt-get", "cmake", "ctest"):
            path = os.path.join(folder, name)
            with open(path, "w", encoding="utf-8") as f:
                f.write('#!/bin/sh\necho "%s $*" >> "%s"\n' % (name, calls))
            os.chmod(path, 0o755)
        shown = subprocess.run([TEST, "--help"], env=dict(os.environ, PATH=folder + ":/usr/bin:/bin"),
                               capture_output=True, text=True, timeout=60)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertIn("Usage: scripts/test", shown.stdout)
        self.assertIn("-DNAME=VALUE", shown.stdout)
        self.assertFalse(os.path.exists(calls), "scripts/test --help started a program")


if __name__ == "__main__":
    unittest.main()
