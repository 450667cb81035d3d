"""How a process that is not our child ends, as the road's tracer tells it: the signal that killed
it, or its exit code; a signal the process handles reaches it unchanged."""
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "road"))
import process_end  # noqa: E402
import road_fixture  # noqa: E402

# The parent: starts the process, says its pid and waits for it, as a game's start program does.
PARENT = r'''
import subprocess, sys
child = subprocess.Popen([sys.executable, "-c", sys.argv[1]] + sys.argv[2:])
print(child.pid, flush=True)
child.wait()
'''

# The process: leaves a ready file once SIGUSR1 makes it exit with 3, then ends as told once the
# go file is there.
CHILD = r'''
import os, signal, sys, time
signal.signal(signal.SIGUSR1, lambda *_: os._exit(3))
how, go = sys.argv[1:3]
open(go + ".ready", "w").close()
while not os.path.exists(go):
    time.sleep(0.05)
if how == "abort":
    os.abort()
if how == "exit":
    sys.exit(5)
while True:
    time.sleep(0.05)
'''

WAIT_S = 60


class ProcessEndTest(unittest.TestCase):
    def start(self, how):
        folder = road_fixture.private_folder(self)
        go = os.path.join(folder, "go")
        parent = subprocess.Popen([sys.executable, "-c", PARENT, CHILD, how, go], stdout=subprocess.PIPE, text=True)
        self.addCleanup(parent.wait, WAIT_S)
        self.addCleanup(parent.stdout.close)
        pid = int(parent.stdout.readline())
        self.addCleanup(self.stop, pid)
        return pid, go

    def stop(self, pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def test_ends(self):
        for how, expected in (("abort", ("signal", signal.SIGABRT)), ("exit", ("exit", 5))):
            with self.subTest(how=how):
                pid, go = self.start(how)
                tracer = process_end.ProcessEnd(pid)
                open(go, "w").close()
                self.assertEqual(tracer.wait_end(WAIT_S), expected)

    def test_signal_passed_on(self):
        pid, go = self.start("wait")
        tracer = process_end.ProcessEnd(pid)
        deadline = time.monotonic() + WAIT_S
        while not os.path.exists(go + ".ready"):
            self.assertLess(time.monotonic(), deadline, "the process never set its handler")
            time.sleep(0.05)
        os.kill(pid, signal.SIGUSR1)
        self.assertEqual(tracer.wait_end(WAIT_S), ("exit", 3))


if __name__ == "__main__":
    unittest.main()
