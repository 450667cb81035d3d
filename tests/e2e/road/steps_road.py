"""What every step of the road shares: the road root, the keeper that holds its servers and
display, the programs started on it (each recorded by pid so the last step stops exactly those),
the driver, the services' records, and the artifacts a failing step leaves behind.

A step raises Skip (exit 77) when what it needs is not there, and any AssertionError to fail.
"""
import json
import os
import re
import shutil
import signal
import ssl
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import driver  # noqa: E402
import hook  # noqa: E402
import road  # noqa: E402
import road_keeper  # noqa: E402

EXIT_SKIP = 77
STARTED_FILE = "started.json"
# What a step saw, for the check of it that runs beside the next step.
SAVED_FOLDER = "saved"
POLL_S = 0.2
# Where the programs started on the road write their sanitizer reports (sanitizer builds only),
# and where a step moves the reports it has shown.
SANITIZER_REPORTS = "logs/sanitizer"
SHOWN_REPORTS = "logs/sanitizer/shown"
SANITIZER_OPTIONS = ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS")


class Skip(Exception):
    """The step cannot run: what is missing."""


def wait_until(condition, what, timeout, last=None, poll=POLL_S):
    """condition()'s first true value within the deadline, asked every `poll` seconds; else fails
    naming what it waited for and the last thing seen (last() when given)."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            seen = last() if last else value
            raise AssertionError("no %s within %.0f s; last seen: %s" % (what, timeout, seen))
        time.sleep(poll)


class Road:
    def __init__(self, build, path=None, world=None, chunk_rate=None):
        """The road root (build/testroot/e2e_road unless given), the generated world its servers
        serve (build/world unless given) and the rate that slows the package volumes (none)."""
        self.build = os.path.abspath(build)
        self.path = path or os.path.join(self.build, "testroot", "e2e_road")
        self.world = world or os.path.join(self.build, "world")
        self.chunk_rate = chunk_rate
        self.root = road.DataRoot(self.path)
        self.state = None

    # The keeper -----------------------------------------------------------------------------

    def keeper_state(self):
        if self.state is None:
            path = road_keeper.state_path(self.path)
            if not os.path.isfile(path):
                raise Skip("the road has no servers: %s is missing (step 00 did not run)" % path)
            with open(path, encoding="utf-8") as f:
                self.state = json.load(f)
            if not pid_alive(self.state["pid"]):
                raise Skip("the road's keeper (pid %d) is gone" % self.state["pid"])
            self.root.runtime = self.state["runtime"]
        return self.state

    def start_keeper(self, timeout):
        os.makedirs(self.root.folder("logs"), exist_ok=True)
        command = [sys.executable, os.path.join(road.HERE, "road_keeper.py"), "--root", self.path, "--build",
                   self.build, "--world", self.world]
        if self.chunk_rate:
            command += ["--chunk-rate", self.chunk_rate]
        with open(self.root.folder("logs/keeper.log"), "w") as log:
            process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT,
                                       stdin=subprocess.DEVNULL, start_new_session=True)
        self.remember(process.pid, "road_keeper.py")
        state_file = road_keeper.state_path(self.path)
        wait_until(lambda: os.path.isfile(state_file) or process.poll() is not None, "keeper ready", timeout)
        if process.poll() is not None:
            raise AssertionError("the keeper ended with %d: %s" % (process.returncode, self.read_text("logs/keeper.log")))
        return self.keeper_state()

    # Programs started on the road ---------------------------------------------------------------

    def environment(self):
        state = self.keeper_state()
        env = self.root.environment(state["settings"])
        env["DISPLAY"] = state["display"]
        env.update(hook.hook_environment(self.build, self.hook_folder()))
        env.update(sanitizer_logging(env, self.sanitizer_folder()))
        return env

    def sanitizer_folder(self):
        folder = self.root.folder(SANITIZER_REPORTS)
        os.makedirs(folder, exist_ok=True)
        return folder

    def take_sanitizer_reports(self):
        """[(where, text)] of the sanitizer reports written since a step last looked: the report
        files, each then moved to the shown folder, and the reports in the programs' logs past
        the point the last look read to. One report fails one step: the step in which it
        appeared, also for a program an earlier step started."""
        folder = self.root.folder(SANITIZER_REPORTS)
        if not os.path.isdir(folder):
            return []
        reports = []
        shown = self.root.folder(SHOWN_REPORTS)
        os.makedirs(shown, exist_ok=True)
        files = [os.path.join(folder, name) for name in os.listdir(folder) if name.startswith(REPORT_PREFIX)]
        for path in sorted(files, key=os.path.getmtime):
            with open(path, encoding="utf-8", errors="replace") as f:
                reports.append((os.path.basename(path), f.read()))
            os.replace(path, os.path.join(shown, os.path.basename(path)))
        return reports + self.take_logged_reports()

    def take_logged_reports(self):
        """The sanitizer reports in the programs' logs (logs/*.out) past what was read before.
        UBSan writes to standard error whatever its log_path says: GCC links it as a library of
        its own beside ASan's, whose log_path it sets instead of its own."""
        read_path = self.root.folder(LOGS_READ)
        read = {}
        if os.path.isfile(read_path):
            with open(read_path, encoding="utf-8") as f:
                read = json.load(f)
        reports = []
        logs = self.root.folder("logs")
        for name in sorted(os.listdir(logs)):
            if not name.endswith(".out"):
                continue
            with open(os.path.join(logs, name), "rb") as f:
                f.seek(read.get(name, 0))
                text = f.read().decode("utf-8", errors="replace")
                read[name] = f.tell()
            reports += [(name, report) for report in logged_reports(text)]
        with open(read_path, "w", encoding="utf-8") as f:
            json.dump(read, f)
        return reports

    def hook_folder(self):
        folder = os.path.join(self.keeper_state()["runtime"], "hook")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        return folder

    def start(self, program, arguments=(), name=None):
        """A program of the suite, detached so it outlives this step; recorded for the clean-up."""
        name = name or os.path.basename(program)
        log = open(self.root.folder("logs/%s.out" % name), "a")
        process = subprocess.Popen([program] + list(arguments), env=self.environment(), stdout=log,
                                   stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True)
        log.close()
        self.remember(process.pid, name)
        return process

    def remember(self, pid, name):
        started = self.started()
        started.append({"pid": pid, "name": name, "start": process_start(pid)})
        with open(os.path.join(self.path, STARTED_FILE), "w", encoding="utf-8") as f:
            json.dump(started, f)

    def started(self):
        path = os.path.join(self.path, STARTED_FILE)
        if not os.path.isfile(path):
            return []
        with open(path, encoding="utf-8") as f:
            return json.load(f)

    def stop_started(self, grace=10.0):
        """Stops what the road started, newest first, each by its pid and only while that pid is
        still the process started (same start time); the keeper last, which stops the servers
        and the display."""
        for entry in reversed(self.started()):
            pid = entry["pid"]
            if process_start(pid) != entry["start"] or entry["start"] is None:
                continue
            os.kill(pid, signal.SIGTERM)
            deadline = time.monotonic() + grace
            while pid_alive(pid) and time.monotonic() < deadline:
                time.sleep(POLL_S)
            if pid_alive(pid):
                os.kill(pid, signal.SIGKILL)

    def road_processes(self):
        """{pid: program} of the live processes whose program lies under the road root: what
        the programs started here started in turn (the launcher from the stub, its monitor)."""
        found = {}
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                program = os.readlink("/proc/%s/exe" % name)
            except OSError:
                continue
            if program.startswith(self.path + os.sep) and pid_alive(int(name)):
                found[int(name)] = os.path.basename(program)
        return found

    def driver(self):
        return driver.Driver(self.hook_folder(), self.keeper_state()["display"], self.path)

    # What a step hands to its later check -------------------------------------------------------

    def save_for_check(self, step, seen):
        folder = os.path.join(self.path, SAVED_FOLDER)
        os.makedirs(folder, exist_ok=True)
        save_json(os.path.join(folder, step + ".json"), seen)

    def saved_for_check(self, step):
        path = os.path.join(self.path, SAVED_FOLDER, step + ".json")
        if not os.path.isfile(path):
            raise Skip("step %s saved nothing for its check: %s is missing" % (step, path))
        with open(path, encoding="utf-8") as f:
            return json.load(f)

    # The services' records ----------------------------------------------------------------------

    def ready(self):
        with open(self.root.folder("double/ready.json"), encoding="utf-8") as f:
            return json.loads(f.readline())

    def context(self):
        return ssl.create_default_context(cafile=self.ready()["ca"])

    def double_get(self, path):
        url = "https://127.0.0.1:%d%s" % (self.ready()["port"], path)
        with urllib.request.urlopen(url, context=self.context(), timeout=10) as reply:
            return json.loads(reply.read())

    def received(self):
        return self.double_get("/_received")

    def nginx_log(self):
        path = self.root.folder("logs/nginx-access.log")
        if not os.path.isfile(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def read_text(self, relative):
        path = os.path.join(self.path, relative)
        if not os.path.isfile(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    # Artifacts --------------------------------------------------------------------------------

    def keep_artifacts(self, step):
        """What a failing step leaves in <root>/artifacts/<step>: the hooked windows, the
        decrypted logs, nginx's log, the double's records and a shot of the screen."""
        folder = os.path.join(self.path, "artifacts", step)
        os.makedirs(folder, exist_ok=True)
        for name, write in (("windows.json", self.artifact_windows), ("logs.json", self.artifact_logs),
                            ("received.json", lambda p: save_json(p, self.received())),
                            ("nginx-access.log", self.artifact_nginx), ("screen.png", self.artifact_shot)):
            try:
                write(os.path.join(folder, name))
            except Exception as failure:  # an artifact that cannot be kept must not hide the failure
                print("artifact %s not kept: %s" % (name, failure))
        print("artifacts kept in %s" % folder)

    def artifact_windows(self, path):
        client = hook.HookClient(self.hook_folder())
        save_json(path, {os.path.basename(socket): client.windows(pid=pid)
                         for pid, socket in client.sockets().items()})

    def artifact_logs(self, path):
        player = self.driver()
        save_json(path, {program: player.log(program) for program in hook.HOOKED_PROGRAMS})

    def artifact_nginx(self, path):
        shutil.copyfile(self.root.folder("logs/nginx-access.log"), path)

    def artifact_shot(self, path):
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1920x1080", "-i",
                        self.keeper_state()["display"], "-frames:v", "1", path], check=True, timeout=60,
                       stdin=subprocess.DEVNULL)


REPORT_PREFIX = "report."
LOGS_READ = "logs/sanitizer/logs-read.json"
# The first line of a sanitizer's report, and the lines that carry on one.
REPORT_START = re.compile(r"==\d+==ERROR: \w+Sanitizer|WARNING: ThreadSanitizer|: runtime error: ")
REPORT_GOES_ON = re.compile(r"\s|SUMMARY: |==\d+==|$")


def logged_reports(text):
    """The sanitizer reports in a program's output: each from its first line through the
    indented, summary and empty lines that follow it."""
    reports = []
    current = None
    for line in text.splitlines():
        if REPORT_START.search(line):
            current = [line]
            reports.append(current)
        elif current is not None and REPORT_GOES_ON.match(line):
            current.append(line)
        else:
            current = None
    return ["\n".join(lines).rstrip() for lines in reports]


def sanitizer_logging(env, folder):
    """The sanitizer options of env with the reports sent to files in folder, named
    "report.<program>.<pid>": a program's standard error goes to its log, where a report would
    pass unseen, and a program started without one would lose it."""
    changed = {}
    for name in SANITIZER_OPTIONS:
        kept = [part for part in env.get(name, "").split(":")
                if part and not part.startswith(("log_path=", "log_exe_name="))]
        changed[name] = ":".join(kept + ["log_path=" + os.path.join(folder, REPORT_PREFIX.rstrip(".")),
                                         "log_exe_name=1"])
    return changed


def save_json(path, value):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, indent=1)


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return not process_state(pid).startswith("Z")


def process_state(pid):
    try:
        with open("/proc/%d/stat" % pid, encoding="ascii", errors="replace") as f:
            return f.read().rpartition(")")[2].split()[0]
    except OSError:
        return ""


def process_start(pid):
    """The process's start time in clock ticks: tells a pid from a later process that reused it."""
    try:
        with open("/proc/%d/stat" % pid, encoding="ascii", errors="replace") as f:
            return int(f.read().rpartition(")")[2].split()[19])
    except (OSError, IndexError, ValueError):
        return None


def passed_marker(walked, step):
    return os.path.join(walked.path, "passed", step)


def run_step(step, build, function, previous=None, walked=None):
    """Runs one step on the road (or on the given one); its exit code for ctest (0, 77 or 1),
    artifacts kept when it fails. A step after one that did not pass skips: the chain shows how
    far the road goes. A sanitizer report of a program on the road fails the step in which it
    was written, whatever the step's own outcome, and is shown in the step's output."""
    walked = walked or Road(build)
    code = walk_step(step, function, previous, walked)
    reports = walked.take_sanitizer_reports()
    if reports:
        print("%s failed: %d sanitizer report(s) of the programs on the road:" % (step, len(reports)))
        for name, text in reports:
            print("==== %s\n%s" % (name, text.rstrip()))
        if code != 1 and os.path.isfile(road_keeper.state_path(walked.path)):
            walked.keep_artifacts(step)
        return 1
    if code == 0:
        os.makedirs(os.path.dirname(passed_marker(walked, step)), exist_ok=True)
        with open(passed_marker(walked, step), "w"):
            pass
        print("%s passed" % step)
    return code


def walk_step(step, function, previous, walked):
    try:
        if previous and not os.path.isfile(passed_marker(walked, previous)):
            raise Skip("the step before, %s, did not pass" % previous)
        function(walked)
    except Skip as missing:
        print("%s skipped: %s" % (step, missing))
        return EXIT_SKIP
    except Exception as failure:
        print("%s failed: %s: %s" % (step, type(failure).__name__, failure))
        import traceback
        traceback.print_exc()
        if os.path.isfile(road_keeper.state_path(walked.path)):
            walked.keep_artifacts(step)
        return 1
    return 0
