#!/usr/bin/env python3
"""Changes the demo world of a running scripts/run.

  ctl.py [--data NAME] release A|B     the release the launch server serves from now on
  ctl.py [--data NAME] launcher next|current   whether the launch server offers the newer launcher
  ctl.py [--data NAME] game crash|quit|restart the running fake game's next command
  ctl.py [--data NAME] state           the world's state and its changes so far
"""
import argparse
import json
import os
import ssl
import sys
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import road  # noqa: E402


def world_request(root, change=None):
    """GET, or POST of a change, to the double's /_world; the state it answers."""
    with open(os.path.join(root, "double", "ready.json"), encoding="utf-8") as f:
        ready = json.loads(f.readline())
    url = "https://127.0.0.1:%d/_world" % ready["port"]
    data = json.dumps(change).encode() if change is not None else None
    request = urllib.request.Request(url, data=data, method="POST" if data else "GET")
    context = ssl.create_default_context(cafile=ready["ca"])
    with urllib.request.urlopen(request, context=context, timeout=10) as reply:
        return json.loads(reply.read())


def game_command(root, command):
    """Leaves a command file for the fake game in its control folder; the file's path."""
    folder = os.path.join(root, "fakegame")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, command)
    with open(path + ".part", "w", encoding="utf-8"):
        pass
    os.replace(path + ".part", path)
    return path


def main(argv):
    parser = argparse.ArgumentParser(prog="ctl.py")
    parser.add_argument("--data", default="default")
    parser.add_argument("--build", default=os.path.join(road.SOURCE, "build"))
    commands = parser.add_subparsers(dest="command", required=True)
    release = commands.add_parser("release")
    release.add_argument("name", choices=("A", "B"))
    launcher = commands.add_parser("launcher")
    launcher.add_argument("name", choices=("next", "current"))
    game = commands.add_parser("game")
    game.add_argument("name", choices=("crash", "quit", "restart"))
    commands.add_parser("state")
    args = parser.parse_args(argv)
    root = os.path.join(args.build, "run", args.data)
    if args.command == "game":
        print(game_command(root, args.name))
        return 0
    change = {args.command: args.name} if args.command in ("release", "launcher") else None
    print(json.dumps(world_request(root, change)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
