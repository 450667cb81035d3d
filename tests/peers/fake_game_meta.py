#!/usr/bin/env python3
"""A game client as the crash monitor's scan mode sees it, for the monitor's tests.

fake_game_meta.py --meta PATH --scan-dir DIR --upload-url URL [--bundle NAME] [--log-dir DIR]
                  [--shutdown] [--mode 0600] [--extra key=value ...]

It writes the meta file "nxsdk_monitor_meta.json" (its own pid unless told another), prints
"ready" and then follows commands, one a line on stdin:
  dump NAME      a crash folder NAME in the scan folder: NAME.dmp, Game.log, CrashContext.runtime-xml
  pid N          rewrites the meta file with game_pid N
  shutdown       rewrites the meta file with "shutdown": true
  exit CODE      ends with that code
End of input leaves it waiting until it is killed.
"""
import argparse
import json
import os
import sys
import time


def write_meta(args, pid, shutdown):
    meta = {
        "game_pid": pid,
        "shutdown": shutdown,
        "upload_url": args.upload_url,
        "app_id": "game-app",
        "scan_dir": args.scan_dir,
        "bundle_name": args.bundle,
        "version": "0.9.1",
        "lang": "en_US",
        "platform": "PC",
        "sessionId": "s-42",
    }
    if args.log_dir:
        meta["log_dir"] = args.log_dir
    for pair in args.extra:
        key, _, value = pair.partition("=")
        meta[key] = value
    temporary = args.meta + ".tmp"
    with open(temporary, "w", encoding="utf-8") as out:
        json.dump(meta, out)
    os.chmod(temporary, int(args.mode, 8))
    os.replace(temporary, args.meta)


def drop_dump(scan_dir, name):
    folder = os.path.join(scan_dir, name)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "Game.log"), "wb") as out:
        out.write(b"log of " + name.encode() + b"\n")
    with open(os.path.join(folder, "CrashContext.runtime-xml"), "wb") as out:
        out.write(b"<context>" + name.encode() + b"</context>")
    # The dump last: a scan that sees it finds its companions in place.
    temporary = os.path.join(folder, name + ".part")
    with open(temporary, "wb") as out:
        out.write(b"MDMP" + os.urandom(2000))
    os.replace(temporary, os.path.join(folder, name + ".dmp"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--meta", required=True)
    parser.add_argument("--scan-dir", required=True)
    parser.add_argument("--upload-url", required=True)
    parser.add_argument("--bundle", default="com.nimbral.veldmark")
    parser.add_argument("--log-dir", default="")
    parser.add_argument("--shutdown", action="store_true")
    parser.add_argument("--mode", default="0600")
    parser.add_argument("--extra", action="append", default=[])
    args = parser.parse_args()

    os.makedirs(args.scan_dir, exist_ok=True)
    pid = os.getpid()
    write_meta(args, pid, args.shutdown)
    print("ready", flush=True)
    while True:
        line = sys.stdin.readline()
        if not line:
            break
        command, _, value = line.strip().partition(" ")
        if command == "dump":
            drop_dump(args.scan_dir, value)
        elif command == "pid":
            pid = int(value)
            write_meta(args, pid, False)
        elif command == "shutdown":
            write_meta(args, pid, True)
        elif command == "exit":
            sys.exit(int(value))
        print("done " + command, flush=True)
    while True:
        time.sleep(60)


if __name__ == "__main__":
    main()
