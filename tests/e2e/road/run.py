#!/usr/bin/env python3
"""Starts the launcher on the demo world: the servers on free ports of 127.0.0.1, every folder the
programs write in one data root under build/run/, and the launcher's exit code as its own.

  run.py --build BUILD [--data NAME] [--fresh] [--smoke]

scripts/run calls it after the build and the world's generation.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ctl  # noqa: E402
import road  # noqa: E402

SMOKE_WAIT_S = 120


def parse(argv):
    parser = argparse.ArgumentParser(prog="scripts/run", description="Starts the launcher on the demo world.")
    parser.add_argument("--build", required=True, help=argparse.SUPPRESS)
    parser.add_argument("--data", default="default", metavar="NAME",
                        help="the data root build/run/NAME (default: default)")
    parser.add_argument("--fresh", action="store_true", help="remove the data root first")
    parser.add_argument("--release", choices=("A", "B"), default="A",
                        help="the game release the launch server serves at start (default: A)")
    parser.add_argument("--lang", metavar="CODE",
                        help="the language the installer's language box would store: one of " + ", ".join(road.LANGUAGES))
    parser.add_argument("--smoke", action="store_true",
                        help="wait for the launcher's main window, end it, stop, exit 0")
    args = parser.parse_args(argv)
    if args.lang is not None and args.lang not in road.LANGUAGES:
        parser.error("--lang %s is not one of %s" % (args.lang, ", ".join(road.LANGUAGES)))
    return args


def data_root(build, name, fresh):
    runs = os.path.join(build, "run")
    path = os.path.normpath(os.path.join(runs, name))
    if os.path.dirname(path) != os.path.normpath(runs) or name in ("", ".", ".."):
        raise SystemExit("--data takes a plain folder name under build/run")
    if fresh and os.path.isdir(path):
        shutil.rmtree(path)
    return road.DataRoot(path)


def launcher_program(build):
    return os.path.join(build, "bin", "VeldmarkLauncherGlobal")


def only_launcher(root, build):
    """Another run serves this root: the launcher started here activates the running one."""
    root.runtime, display = root.running()
    env = root.environment(root.folder("settings.ini"))
    env["DISPLAY"] = display
    print("The data root %s is in use: starting only the launcher, no server." % root.path, flush=True)
    return subprocess.run([launcher_program(build)], env=env).returncode


def smoke(launcher, display):
    deadline = time.monotonic() + SMOKE_WAIT_S
    while time.monotonic() < deadline:
        if launcher.poll() is not None:
            print("The launcher ended with %d before its window was shown." % launcher.returncode)
            return 1
        if road.window_shown(display, launcher.pid):
            print("The launcher's main window is shown.", flush=True)
            road.stop_process(launcher)
            return 0
        time.sleep(0.5)
    print("The launcher's main window was not shown within %d s." % SMOKE_WAIT_S)
    return 1


def report(root, servers, display, own_display):
    print("Data root: %s" % root.path)
    print("Services double: https://127.0.0.1:%s" % ", ".join(str(p) for p in servers.ports["double"]))
    https, http = servers.origins()
    print("Content hosts (nginx): %s %s" % (https, http))
    print("Logs: %s and the launcher's own under %s" % (root.folder("logs"), root.folder("appdata")))
    print("Control: tests/e2e/road/ctl.py --data %s release A|B" % os.path.basename(root.path))
    if own_display:
        print("No display: the launcher runs under Xvfb %s and cannot be seen." % display.name)
    sys.stdout.flush()


def run(args):
    build = os.path.abspath(args.build)
    world = os.path.join(build, "world")
    root = data_root(build, args.data, args.fresh)
    root.create()
    display = road.Display()
    servers = None
    launcher = None
    road.interrupt_as_exit()
    try:
        if not root.lock():
            return only_launcher(root, build)
        own_display = display.start(root.folder("tmp"))
        root.record_run(display.name)
        if args.lang:
            road.write_registry_value(root, road.UNINSTALL_KEY, "language", args.lang)
        servers = road.Servers(root, world)
        servers.start()
        ctl.world_request(root.path, {"release": args.release})
        report(root, servers, display, own_display)
        env = root.environment(root.folder("settings.ini"))
        env["DISPLAY"] = display.name
        launcher = subprocess.Popen([launcher_program(build)], env=env)
        if args.smoke:
            return smoke(launcher, display.name)
        status = launcher.wait()
        print("The launcher ended with %d; its data is in %s" % (status, root.path))
        return status
    except KeyboardInterrupt:
        return 130
    finally:
        road.stop_process(launcher)
        if servers:
            servers.stop()
        display.stop()
        root.close()


def main(argv):
    return run(parse(argv))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
