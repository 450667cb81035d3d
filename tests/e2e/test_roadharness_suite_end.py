"""The suite's end is seen through the single-instance locks: a program that holds the launcher's
lock and hands over to one that takes the updater's a second later is one run, which ends only
after the last lock is released."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import road_fixture  # noqa: E402
import suite  # noqa: E402

HOLD_LOCK = os.path.join(road_fixture.road.PEERS, "hold_lock.py")

# The launcher: holds its lock, starts the "updater" detached and ends; the updater waits a
# second with nothing held, then holds its own lock for a while.
HANDOVER = r'''
import os, subprocess, sys
runtime, hold_lock, launcher_lock, updater_lock = sys.argv[1:5]
for path in (launcher_lock, updater_lock):
    open(path, "a").close()
held = subprocess.Popen([sys.executable, hold_lock, launcher_lock, "1500"], stdout=subprocess.PIPE)
held.stdout.readline()
held.wait()
subprocess.Popen([sys.executable, "-c",
                  "import subprocess, sys, time\n"
                  "time.sleep(1)\n"
                  "subprocess.run([sys.executable, sys.argv[1], sys.argv[2], '1500'])",
                  hold_lock, updater_lock], start_new_session=True, stdout=subprocess.DEVNULL)
'''


class SuiteEnd(unittest.TestCase):
    def test_handover_is_one_run(self):
        runtime = road_fixture.private_folder(self)
        locks = [os.path.join(runtime, suite.SINGLE_INSTANCE_LOCKS[n]) for n in ("launcher", "updater")]
        run = suite.Suite(runtime, os.environ)
        run.start(sys.executable, ["-c", HANDOVER, runtime, HOLD_LOCK] + locks)
        self.assertTrue(run.wait_end(timeout=120))
        events = [event for _, event in run.events]
        self.assertTrue(events[0].startswith("started "), events)
        self.assertEqual(events[1:], ["held launcher", "released launcher", "held updater", "released updater",
                                      "ended"])
        self.assertEqual(run.returncode(), 0)
        self.assertEqual(run.held_locks(), set())

    def test_waiters_and_other_files_hold_nothing(self):
        text = ("1: FLOCK  ADVISORY  WRITE 100 08:02:1234 0 EOF\n"
                "1: -> FLOCK  ADVISORY  WRITE 101 08:02:999 0 EOF\n"
                "2: POSIX  ADVISORY  WRITE 102 fd:01:77 0 EOF\n")
        self.assertEqual(suite.held_inodes(text), {(8, 2, 1234), (253, 1, 77)})


if __name__ == "__main__":
    unittest.main()
