#!/usr/bin/env python3
"""The launcher killed outright, again and again, each kill followed by a start.

  bench/killtable/run_killtable.py [--build BUILD] [--kills 50] [--seed N]

On a root of its own (a temporary folder: home, data, registry, runtime folder) and an Xvfb of
its own, with the built crash monitor in the program folder and a log service host set, so that
every launcher has its monitor alive when it dies. Each round picks a moment at random: during
start-up (0 to 3 s after the start) or idle (1 to 4 s after its window showed); SIGKILLs the
launcher at that moment and starts the next one at once. A round passes when, within its time
limit, exactly one launcher of the root runs, it shows exactly one visible main window and its
activation server answers; a start that ends by itself (a silent quit) or two launchers side
by side fail it. Prints one line a round and the table's sums. Not a test: it takes minutes.
"""
import argparse
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
LAUNCHER = "VeldmarkLauncherGlobal"
MONITOR = "VeldmarkMonitorGlobal"
START_LIMIT_S = 30


def environment(root, display):
    env = dict(os.environ)
    env.update({
        "VELDMARK_PROGRAM_DIR": os.path.join(root, "prog"),
        "VELDMARK_REGISTRY_ROOT": os.path.join(root, "registry"),
        "XDG_CONFIG_HOME": os.path.join(root, "config"),
        "XDG_DATA_HOME": os.path.join(root, "data"),
        "XDG_CACHE_HOME": os.path.join(root, "cache"),
        "XDG_RUNTIME_DIR": os.path.join(root, "xdg"),
        "VELDMARK_RUNTIME_DIR": os.path.join(root, "rt"),
        "HOME": os.path.join(root, "home"),
        "VELDMARK_SETTINGS": os.path.join(root, "settings.ini"),
        "QT_QPA_PLATFORM": "xcb",
        "DISPLAY": display,
    })
    return env


def own_processes(root, name):
    """The pids of the processes named name whose program folder is the root's."""
    marker = ("VELDMARK_PROGRAM_DIR=" + os.path.join(root, "prog")).encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % entry, "rb") as f:
                if not name.startswith(f.read().strip().decode(errors="replace")):
                    continue
            with open("/proc/%s/stat" % entry, "rb") as f:
                if f.read().rpartition(b")")[2].split()[0] == b"Z":
                    continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                if marker in f.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            continue
    return sorted(found)


def visible_windows(pid, env):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                         capture_output=True, text=True).stdout.split()
    return len(out)


def server_answers(root):
    s = socket.socket(socket.AF_UNIX)
    try:
        s.settimeout(1)
        s.connect(os.path.join(root, "rt", LAUNCHER))
        return True
    except OSError:
        return False
    finally:
        s.close()


def settle(root, env, started):
    """(verdict, launcher pid or None, seconds) once the start has come to rest or the limit passed."""
    begin = time.monotonic()
    while time.monotonic() - begin < START_LIMIT_S:
        launchers = own_processes(root, LAUNCHER)
        if started.poll() is not None and not launchers:
            return "silent quit (exit %s)" % started.returncode, None, time.monotonic() - begin
        if len(launchers) == 1 and server_answers(root) and visible_windows(launchers[0], env) >= 1:
            windows = visible_windows(launchers[0], env)
            if windows != 1:
                return "%d windows" % windows, launchers[0], time.monotonic() - begin
            return "ok", launchers[0], time.monotonic() - begin
        if len(launchers) > 1:
            time.sleep(1)
            if len(own_processes(root, LAUNCHER)) > 1:
                return "two launchers", launchers[0], time.monotonic() - begin
        time.sleep(0.05)
    return "no window within %d s" % START_LIMIT_S, None, time.monotonic() - begin


def kill_all(root):
    """SIGKILL to every launcher of the root, and the wait until they are gone."""
    for victim in own_processes(root, LAUNCHER):
        try:
            os.kill(victim, signal.SIGKILL)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + 10
    while own_processes(root, LAUNCHER) and time.monotonic() < deadline:
        time.sleep(0.01)


def start(build, env, log):
    return subprocess.Popen([os.path.join(build, "bin", LAUNCHER)], env=env, stdout=subprocess.DEVNULL,
                            stderr=log, start_new_session=True)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--kills", type=int, default=50)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--display", help="the Xvfb display number to use (default: a free one)")
    args = parser.parse_args(argv)
    build = os.path.abspath(args.build)
    rng = random.Random(args.seed)
    root = tempfile.mkdtemp(prefix="killtable-")
    for folder in ("prog", "home", "xdg"):
        os.makedirs(os.path.join(root, folder))
    os.symlink(os.path.join(build, "bin", MONITOR), os.path.join(root, "prog", MONITOR))
    with open(os.path.join(root, "settings.ini"), "w") as f:
        f.write("logServiceHost=127.0.0.1:9\n")
    if args.display:
        xvfb = subprocess.Popen(["Xvfb", ":" + args.display, "-screen", "0", "1920x1080x24"], stderr=subprocess.DEVNULL)
        display = ":" + args.display
        time.sleep(1)
    else:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        display = ":" + xvfb.stdout.readline().strip()
    env = environment(root, display)
    log = open(os.path.join(root, "starts.err"), "wb")
    print("seed %d, root %s, display %s" % (args.seed, root, display))
    verdicts = {}
    started = []
    try:
        current = start(build, env, log)
        started.append(current)
        verdict, pid, _ = settle(root, env, current)
        print("first start: %s" % verdict)
        for round_ in range(1, args.kills + 1):
            moment = rng.choice(("start-up", "idle"))
            if moment == "idle":
                time.sleep(rng.uniform(1, 4))
            else:
                # The idle launcher goes first, so that the next start is the one that starts up.
                kill_all(root)
                current = start(build, env, log)
                started.append(current)
                time.sleep(rng.uniform(0, 1.5))
            victims = own_processes(root, LAUNCHER)
            monitors = len(own_processes(root, MONITOR))
            kill_all(root)
            current = start(build, env, log)
            started.append(current)
            verdict, pid, seconds = settle(root, env, current)
            verdicts[verdict] = verdicts.get(verdict, 0) + 1
            print("round %2d: killed %s in %-8s (%d monitors alive), next start (pid %d): %s in %.1f s"
                  % (round_, victims, moment, monitors, current.pid, verdict, seconds))
            sys.stdout.flush()
    finally:
        for pid in own_processes(root, LAUNCHER) + own_processes(root, MONITOR):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for process in started:
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                pass
        xvfb.terminate()
        xvfb.wait(10)
        log.close()
        if set(verdicts) <= {"ok"}:
            shutil.rmtree(root, True)
        else:
            print("the root is kept for a look: %s (the starts' standard error in starts.err)" % root)
    print("rounds %d: %s" % (args.kills, ", ".join("%s %d" % item for item in sorted(verdicts.items()))))
    return 0 if set(verdicts) <= {"ok"} else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
