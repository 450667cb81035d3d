"""The road's sanitizer check: a sanitizer report of a program started on the road fails the
step in which it is written, with the report in the step's output, and only that step; a
program without a report fails nothing. The stand-in program is instrumented only in a
sanitizer build (-DVELDMARK_SANITIZE=ON); elsewhere this test skips."""
import contextlib
import io
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import road_fixture  # noqa: E402
import steps_road  # noqa: E402

BUILD = road_fixture.BUILD
STANDIN = os.path.join(BUILD, "tests", "sanitizer_standin")
EXIT_SKIP = 77
WAIT_S = 60


def standin_instrumented():
    probe = subprocess.run([STANDIN, "probe"], capture_output=True, text=True, check=True)
    return probe.stdout.strip() == "instrumented"


class SanitizerReports(unittest.TestCase):
    def setUp(self):
        folder = road_fixture.private_folder(self)
        self.walked = steps_road.Road(BUILD, path=os.path.join(folder, "road"))
        self.walked.root.create()
        # A road without servers or display: the stand-in needs neither.
        self.walked.state = {"pid": os.getpid(), "display": "", "runtime": self.walked.root.runtime,
                             "settings": self.walked.root.folder("settings.ini"), "origins": []}

    def step(self, name, function):
        """run_step's exit code and what it printed."""
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed), contextlib.redirect_stderr(printed):
            code = steps_road.run_step(name, BUILD, function, walked=self.walked)
        return code, printed.getvalue()

    def passed(self, name):
        return os.path.isfile(steps_road.passed_marker(self.walked, name))

    def test_report_fails_the_step(self):
        for mode, report in (("leak", "ERROR: LeakSanitizer: detected memory leaks"),
                             ("overflow", "ERROR: AddressSanitizer: heap-buffer-overflow"),
                             ("undefined", "runtime error: signed integer overflow")):
            with self.subTest(mode):
                def walk(walked):
                    walked.start(STANDIN, [mode]).wait(WAIT_S)
                code, printed = self.step("standin_" + mode, walk)
                self.assertEqual(code, 1, printed)
                self.assertIn("sanitizer report(s)", printed)
                self.assertIn(report, printed)
                self.assertRegex(printed, r"==== (report\.)?sanitizer_standin[.]")
                self.assertFalse(self.passed("standin_" + mode))

    def test_clean_program_passes(self):
        def walk(walked):
            self.assertEqual(walked.start(STANDIN, ["clean"]).wait(WAIT_S), 0)
        code, printed = self.step("standin_clean", walk)
        self.assertEqual(code, 0, printed)
        self.assertNotIn("sanitizer report", printed)
        self.assertTrue(self.passed("standin_clean"))

    def test_report_fails_the_step_it_is_written_in(self):
        """A program an earlier step started and a later one ends: the later step fails, once."""
        go = os.path.join(self.walked.path, "go")
        started = []

        def start(walked):
            started.append(walked.start(STANDIN, ["leak", go]))

        def end(walked):
            open(go, "w").close()
            started[0].wait(WAIT_S)

        self.assertEqual(self.step("standin_started", start)[0], 0)
        code, printed = self.step("standin_ended", end)
        self.assertEqual(code, 1, printed)
        self.assertIn("ERROR: LeakSanitizer: detected memory leaks", printed)
        code, printed = self.step("standin_after", lambda walked: None)
        self.assertEqual(code, 0, printed)


if __name__ == "__main__":
    if not standin_instrumented():
        print("skipped: not a sanitizer build (-DVELDMARK_SANITIZE=ON); %s is not instrumented" % STANDIN)
        sys.exit(EXIT_SKIP)
    unittest.main()
