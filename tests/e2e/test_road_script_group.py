"""The runner of the harness's Python tests ends what a failing script left running: a script
that starts a long-lived child and fails without stopping it leaves no process behind once its
ctest test has ended. The child, orphaned when the script exits, comes to this test (a child
subreaper), which reaps it when it ends."""
import ctypes
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import road_fixture  # noqa: E402

# The program every test of the harness runs in.
RUNNER = os.path.join(road_fixture.BUILD, "tests", "road_pytest")
PR_SET_CHILD_SUBREAPER = 36
END_WAIT_S = 60

FAILING_SCRIPT = r'''
import subprocess, sys
child = subprocess.Popen(["sleep", "600"])
with open(sys.argv[0] + ".pid", "w") as f:
    f.write(str(child.pid))
sys.exit(1)
'''


class ScriptGroup(unittest.TestCase):
    def test_child_of_a_failing_script_is_ended(self):
        if not os.access(RUNNER, os.X_OK):
            self.skipTest("no built runner %s" % RUNNER)
        libc = ctypes.CDLL(None, use_errno=True)
        self.assertEqual(libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0)
        folder = tempfile.mkdtemp(prefix="script-group-")
        self.addCleanup(subprocess.run, ["rm", "-rf", folder])
        script = os.path.join(folder, "failing.py")
        with open(script, "w", encoding="utf-8") as f:
            f.write(FAILING_SCRIPT)
        ended = threading.Event()
        pid = []

        def reap():
            # The script writes the file after making it: wait for its whole number.
            text = ""
            while not text.strip():
                if ended.wait(0.05):
                    return
                if os.path.exists(script + ".pid"):
                    with open(script + ".pid", encoding="ascii") as f:
                        text = f.read()
            pid.append(int(text))
            # The child comes to this process only once the script has exited; until then it
            # is not ours to wait for.
            deadline = time.monotonic() + 2 * END_WAIT_S
            while time.monotonic() < deadline:
                try:
                    os.waitpid(pid[0], 0)
                    ended.set()
                    return
                except ChildProcessError:
                    time.sleep(0.05)

        reaper = threading.Thread(target=reap, daemon=True)
        reaper.start()
        run = subprocess.run([RUNNER], env=dict(os.environ, VELDMARK_ROAD_TEST=script), capture_output=True,
                             text=True, timeout=END_WAIT_S)
        self.assertNotEqual(run.returncode, 0, "the failing script passed")
        self.addCleanup(lambda: pid and not ended.is_set() and os.kill(pid[0], signal.SIGKILL))
        self.assertTrue(ended.wait(END_WAIT_S), "the script's child %s still runs after its test ended" % pid)


if __name__ == "__main__":
    unittest.main()
