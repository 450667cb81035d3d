#!/usr/bin/env python3
"""Starts the launcher on the demo world: the servers on free ports of 127.0.0.1, every folder the
programs write in one data root under build/run/, and the launcher's exit code as its own.

  run.py --build BUILD [--data NAME] [--fresh] [--installed] [--lang CODE] [--release A|B]
         [--offer-launcher-update] [--logged-out] [--smoke]

scripts/run calls it after the build and the world's generation. The run lasts as long as the
suite does: a launcher that updates itself (Update, then the new launcher) is still this run.
"""
import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ctl  # noqa: E402
import driver  # noqa: E402
import road  # noqa: E402
import suite  # noqa: E402

SMOKE_WAIT_S = 120
MAIN_WINDOW = "VeldmakLauncher"
# The installer's own name carries the click id it reports.
INSTALLER_COPY = "Veldmark_Installer_1_demo"
EXIT_NOT_BUILT = 2
ACCOUNT_FILE = "accounts.json"


def parse(argv):
    parser = argparse.ArgumentParser(prog="scripts/run", description="Starts the launcher on the demo world.")
    parser.add_argument("--build", required=True, help=argparse.SUPPRESS)
    parser.add_argument("--data", default="default", metavar="NAME",
                        help="the data root build/run/NAME (default: default)")
    parser.add_argument("--fresh", action="store_true", help="remove the data root first")
    parser.add_argument("--installed", action="store_true",
                        help="install through the built installer first; later runs start the installed stub")
    parser.add_argument("--lang", metavar="CODE",
                        help="the language the installer's language box would store: one of " + ", ".join(road.LANGUAGES))
    parser.add_argument("--release", choices=("A", "B"), default="A",
                        help="the game release the launch server serves at start (default: A)")
    parser.add_argument("--offer-launcher-update", action="store_true",
                        help="the launch server offers the newer launcher from the start")
    parser.add_argument("--logged-out", action="store_true", help="a new data root gets no demo account")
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


def program_folder(root, build):
    """The data root's own program folder, <root>/program/bin: hard links to the built programs
    and libraries (copies where the file system takes no links), made again where a build
    replaced a file. What the programs write beside themselves (app.conf.dat with the game
    folder, the event cache) stays with the root, a self-update puts the new version beside it
    in <root>/program, and the default game folder is <root>/program/VeldmarkGamesGlobal."""
    source = os.path.join(build, "bin")
    target = os.path.join(root.folder("program"), "bin")
    os.makedirs(target, exist_ok=True)
    for name in sorted(os.listdir(source)):
        built = os.path.join(source, name)
        # Only programs and libraries: a data file beside them could be written in place,
        # which a hard link would carry back into the build.
        if not os.path.isfile(built) or not (os.access(built, os.X_OK) or ".so" in name):
            continue
        linked = os.path.join(target, name)
        if os.path.islink(built):
            if os.path.lexists(linked):
                os.remove(linked)
            os.symlink(os.readlink(built), linked)
            continue
        if os.path.exists(linked) and os.path.samefile(built, linked):
            continue
        if os.path.lexists(linked):
            os.remove(linked)
        try:
            os.link(built, linked)
        except OSError:
            shutil.copy2(built, linked)
    return target


def launcher_program(build, root=None):
    if root is None:
        return os.path.join(build, "bin", "VeldmarkLauncherGlobal")
    return os.path.join(program_folder(root, build), "VeldmarkLauncherGlobal")


def installed_stub(root):
    return os.path.join(root.folder("programfiles"), "VeldmarkLauncherGlobal", "Launcher")


def installer_program(build):
    return os.path.join(build, "bin", "Installer")


def first_program(root, build, installed):
    """What this run starts: the built launcher, or with --installed the installed stub once
    there is one, else the built installer under its download name."""
    if not installed:
        return launcher_program(build, root)
    if os.access(installed_stub(root), os.X_OK):
        return installed_stub(root)
    copy = os.path.join(root.folder("installer"), INSTALLER_COPY)
    os.makedirs(os.path.dirname(copy), exist_ok=True)
    shutil.copy2(installer_program(build), copy)
    return copy


def only_launcher(root, build, installed):
    """Another run serves this root: the launcher started here activates the running one."""
    root.runtime, display = root.running()
    env = root.environment(root.folder("settings.ini"))
    env["DISPLAY"] = display
    print("The data root %s is in use: starting only the launcher, no server." % root.path, flush=True)
    program = (installed_stub(root) if installed and os.access(installed_stub(root), os.X_OK)
               else launcher_program(build, root))
    return subprocess.run([program], env=env).returncode


def prepare_new_root(root, build, world, logged_out):
    """A new root's player: the world's installed copy of A for the locate dialog, and the demo
    account unless the run is logged out."""
    planted = os.path.join(root.folder("home"), "VeldmarkGamesGlobal", "Veldmark")
    plant = subprocess.run([sys.executable, road.WORLD_SCRIPT, "plant", "--world", world, "--root", planted],
                           env=root.environment(root.folder("settings.ini")), capture_output=True, text=True)
    if plant.returncode != 0:
        print("The world plants no installed copy of A (world.py plant: %s)." % (plant.stderr.strip().splitlines() or ["failed"])[-1])
    if logged_out:
        return
    tool = os.path.join(build, "tests", "login_record_tool")
    if not os.access(tool, os.X_OK):
        print("No built login_record_tool: the launcher starts logged out.")
        return
    # The world's own account: the double's login server issues identity tokens to it alone.
    subprocess.run([tool, os.path.join(world, ACCOUNT_FILE)], env=root.environment(root.folder("settings.ini")),
                   check=True)


def smoke(launcher_suite, hook_folder, display):
    player = driver.Driver(hook_folder, display)
    try:
        player.wait_frame(MAIN_WINDOW, SMOKE_WAIT_S, program="VeldmarkLauncherGlobal")
    except driver.WaitTimeout as missing:
        code = launcher_suite.process.poll()
        print("The launcher's main window showed no frame%s: %s"
              % ("" if code is None else " (it ended with %d)" % code, missing))
        return 1
    print("The launcher's main window is shown.", flush=True)
    road.stop_process(launcher_suite.process)
    return 0


def report(root, servers, display, own_display):
    name = os.path.basename(root.path)
    print("Data root: %s" % root.path)
    print("Services double: https://127.0.0.1:%s" % ", ".join(str(p) for p in servers.ports["double"]))
    https, http = servers.origins()
    print("Content hosts (nginx): %s %s" % (https, http))
    print("Logs: %s and the launcher's own under %s" % (root.folder("logs"), root.folder("appdata")))
    print("Control: tests/e2e/road/ctl.py --data %s release A|B | launcher next|current | game crash|quit|restart"
          % name)
    if own_display:
        print("No display: the launcher runs under Xvfb %s and cannot be seen." % display.name)
    sys.stdout.flush()


def run(args):
    build = os.path.abspath(args.build)
    world = os.path.join(build, "world")
    if args.installed and not os.access(installer_program(build), os.X_OK):
        print("--installed needs the built installer %s; build it first (scripts/run without --no-build)."
              % installer_program(build))
        return EXIT_NOT_BUILT
    if args.smoke and not all(os.path.isfile(p) for p in suite.hook.hook_libraries(build)):
        print("--smoke needs the test hook built in %s (its tests build it)." % os.path.dirname(
            suite.hook.hook_libraries(build)[0]))
        return EXIT_NOT_BUILT
    root = data_root(build, args.data, args.fresh)
    new_root = not os.path.isdir(root.path)
    root.create()
    display = road.Display()
    servers = None
    started = None
    road.interrupt_as_exit()
    try:
        if not root.lock():
            return only_launcher(root, build, args.installed)
        own_display = display.start(root.folder("tmp"))
        root.record_run(display.name)
        if args.lang:
            road.write_registry_value(root, road.UNINSTALL_KEY, "language", args.lang)
        servers = road.Servers(root, world)
        servers.start()
        state = {"release": args.release}
        if args.offer_launcher_update:
            state["launcher"] = "next"
        ctl.world_request(root.path, state)
        if new_root:
            prepare_new_root(root, build, world, args.logged_out)
        report(root, servers, display, own_display)
        env = root.environment(root.folder("settings.ini"))
        env["DISPLAY"] = display.name
        hook_folder = os.path.join(root.runtime, "hook")
        started = suite.Suite(root.runtime, env, suite.hooked(build, hook_folder) if args.smoke else None)
        started.start(first_program(root, build, args.installed))
        if args.smoke:
            return smoke(started, hook_folder, display.name)
        started.wait_end()
        status = started.returncode()
        print("The suite ended; the first program's exit code was %d; its data is in %s" % (status, root.path))
        return status
    except KeyboardInterrupt:
        return 130
    finally:
        if started:
            road.stop_process(started.process)
            # A self-update leaves the new launcher and its helpers detached from this run.
            road.stop_suite(root.runtime)
        if servers:
            servers.stop()
        display.stop()
        root.close()


def main(argv):
    try:
        return run(parse(argv))
    except road.MissingProgram as missing:
        print("scripts/run: %s" % missing, file=sys.stderr)
        return EXIT_NOT_BUILT


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
