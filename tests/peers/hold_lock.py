#!/usr/bin/env python3
"""Holds an exclusive advisory lock on a file, as another program keeping it open would.

  hold_lock.py PATH MILLISECONDS [flock|fcntl]
Prints {"locked": true} once the lock is held, keeps it for the given time, then exits.
"""
import fcntl
import json
import sys
import time


def main():
    path, hold_ms = sys.argv[1], int(sys.argv[2])
    kind = sys.argv[3] if len(sys.argv) > 3 else "flock"
    with open(path, "r+b") as f:
        if kind == "fcntl":
            fcntl.lockf(f, fcntl.LOCK_EX)
        else:
            fcntl.flock(f, fcntl.LOCK_EX)
        print(json.dumps({"locked": True}), flush=True)
        time.sleep(hold_ms / 1000.0)


if __name__ == "__main__":
    main()
