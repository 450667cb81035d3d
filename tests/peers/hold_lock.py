#!/usr/bin/env python3
"""Holds an exclusive advisory lock on a file, as another program keeping it open would.

  hold_lock.py PATH MILLISECONDS [flock|fcntl] [--release-on-stdin]
Prints {"locked": true} once the lock is held, keeps it for the given time, then exits. With
--release-on-stdin a line on stdin closes the file at once (it prints {"released": true}) and
the program then waits out the time with nothing held.
"""
import fcntl
import json
import sys
import time


def main():
    path, hold_ms = sys.argv[1], int(sys.argv[2])
    options = sys.argv[3:]
    release_on_stdin = "--release-on-stdin" in options
    kind = "fcntl" if "fcntl" in options else "flock"
    started = time.monotonic()
    with open(path, "r+b") as f:
        if kind == "fcntl":
            fcntl.lockf(f, fcntl.LOCK_EX)
        else:
            fcntl.flock(f, fcntl.LOCK_EX)
        print(json.dumps({"locked": True}), flush=True)
        if not release_on_stdin:
            time.sleep(hold_ms / 1000.0)
            return
        sys.stdin.readline()
    print(json.dumps({"released": True}), flush=True)
    left = hold_ms / 1000.0 - (time.monotonic() - started)
    if left > 0:
        time.sleep(left)


if __name__ == "__main__":
    main()
