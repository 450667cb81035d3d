#!/usr/bin/env python3
"""Holds the servers and the display of a road that several test processes walk one after
another: started detached by the first step, it lives until the last step stops it by the pid
it recorded (SIGTERM), or until its lifetime runs out so a road left half-walked cleans up.

  road_keeper.py --root ROOT --build BUILD [--world WORLD] [--lifetime S]

When ready it writes ROOT/keeper.json: {"pid", "display", "runtime", "settings", "origins"}.
"""
import argparse
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ctl  # noqa: E402
import road  # noqa: E402

STATE_FILE = "keeper.json"
LIFETIME_S = 1800


def state_path(root):
    return os.path.join(root, STATE_FILE)


def write_state(path, state):
    with open(path + ".part", "w", encoding="utf-8") as f:
        json.dump(state, f)
    os.replace(path + ".part", path)


def keep(args):
    root = road.DataRoot(args.root)
    root.create()
    display = road.Display()
    display.name = ""
    servers = None
    road.interrupt_as_exit()
    try:
        if not root.lock():
            print("another road holds %s" % root.path, file=sys.stderr)
            return 1
        display.start(root.folder("tmp"))
        root.record_run(display.name)
        servers = road.Servers(root, args.world or os.path.join(args.build, "world"))
        servers.start()
        ctl.world_request(root.path, {"release": "A"})
        write_state(state_path(root.path), {"pid": os.getpid(), "display": display.name, "runtime": root.runtime,
                                            "settings": root.folder("settings.ini"),
                                            "origins": list(servers.origins())})
        deadline = time.monotonic() + args.lifetime
        while time.monotonic() < deadline:
            time.sleep(1)
        return 0
    except KeyboardInterrupt:
        return 0
    finally:
        if servers:
            servers.stop()
        display.stop()
        root.close()


def main(argv):
    parser = argparse.ArgumentParser(prog="road_keeper.py")
    parser.add_argument("--root", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--world", help="the generated world to serve (default: the build's demo world)")
    parser.add_argument("--lifetime", type=float, default=LIFETIME_S)
    return keep(parser.parse_args(argv))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
