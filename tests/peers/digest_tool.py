#!/usr/bin/env python3
"""Digests for the download-engine tests, computed independently with hashlib.

  digest_tool.py headtail PATH   MD5 of the first MiB and, for a larger file, the last MiB
  digest_tool.py full PATH       MD5 of the whole file
"""
import hashlib
import os
import sys

WINDOW = 1048576


def head_tail(path):
    size = os.path.getsize(path)
    md5 = hashlib.md5()
    with open(path, "rb") as f:
        md5.update(f.read(min(size, WINDOW)))
        if size > WINDOW:
            f.seek(size - WINDOW)
            md5.update(f.read(WINDOW))
    return md5.hexdigest()


def full(path):
    md5 = hashlib.md5()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            md5.update(chunk)
    return md5.hexdigest()


def main():
    mode, path = sys.argv[1], sys.argv[2]
    print(head_tail(path) if mode == "headtail" else full(path))


if __name__ == "__main__":
    main()
