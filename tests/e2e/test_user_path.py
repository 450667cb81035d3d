"""The road harness and scripts/run with a normal user's PATH, which holds neither /usr/sbin nor
/sbin (where Debian installs nginx): the servers start, `scripts/run --smoke` shows the
launcher's window, and a program that is truly missing ends the run with one line naming its
package instead of a traceback."""
import contextlib
import io
import os
import subprocess
import sys
import unittest
import ssl
import urllib.request
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import road_fixture  # noqa: E402
from road_fixture import road  # noqa: E402
import run as road_run  # noqa: E402

USER_PATH = "/usr/local/bin:/usr/bin:/bin"
RUN = os.path.join(road.SOURCE, "scripts", "run")
BUILD = road_fixture.BUILD
WORLD = os.path.join(BUILD, "world")
RUN_WAIT_S = 240


def user_environment():
    env = dict(os.environ, PATH=USER_PATH, VELDMARK_BUILD_DIR=BUILD)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


class UserPath(unittest.TestCase):
    def setUp(self):
        if not os.path.isfile(os.path.join(WORLD, "world.json")):
            self.skipTest("no demo world in %s" % WORLD)

    def test_servers_start(self):
        root = road.DataRoot(road_fixture.private_folder(self))
        root.create()
        self.addCleanup(root.close)
        servers = road.Servers(root, WORLD)
        self.addCleanup(servers.stop)
        with mock.patch.dict(os.environ, PATH=USER_PATH):
            servers.start()
        context = ssl.create_default_context(cafile=servers.tls["ca"])
        with urllib.request.urlopen(servers.origins()[0] + "/pages/news.html", context=context, timeout=10) as reply:
            self.assertEqual(reply.status, 200)

    def test_smoke_run_shows_the_window(self):
        shown = subprocess.run([RUN, "--no-build", "--fresh", "--data", "run_user_path", "--smoke"],
                               env=user_environment(), capture_output=True, text=True, timeout=RUN_WAIT_S)
        self.assertEqual(shown.returncode, 0, shown.stdout + shown.stderr)
        self.assertIn("The launcher's main window is shown.", shown.stdout)
        self.assertNotIn("Traceback", shown.stderr)

    def test_missing_program_is_one_line_naming_its_package(self):
        said = io.StringIO()
        with mock.patch.dict(os.environ, user_environment()), \
                mock.patch.object(road, "SYSTEM_PROGRAM_FOLDERS", ()), \
                contextlib.redirect_stderr(said), contextlib.redirect_stdout(io.StringIO()):
            code = road_run.main(["--build", BUILD, "--fresh", "--data", "run_user_path_missing"])
        self.assertEqual(code, 2)
        self.assertEqual(said.getvalue().splitlines(),
                         ["scripts/run: nginx is not installed: install the Debian package nginx-light "
                          "(sudo apt-get install nginx-light)"])


if __name__ == "__main__":
    unittest.main()
