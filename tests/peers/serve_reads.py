#!/usr/bin/env python3
"""Serves successive reads of a FIFO, each with a content of its own, as a writer replacing a
file between a reader's attempts would.

  serve_reads.py FIFO TEXT...
For each TEXT: waits for a reader to open the FIFO, writes the text, closes, and waits until the
reader has closed its end (inotify), so the next text goes to the next open only.
Prints {"ready": true} once it watches the FIFO.
"""
import ctypes
import json
import os
import sys

IN_CLOSE_NOWRITE = 0x10


def main():
    path, texts = sys.argv[1], sys.argv[2:]
    libc = ctypes.CDLL(None, use_errno=True)
    notify = libc.inotify_init()
    if notify < 0 or libc.inotify_add_watch(notify, os.fsencode(path), IN_CLOSE_NOWRITE) < 0:
        sys.exit("inotify: " + os.strerror(ctypes.get_errno()))
    print(json.dumps({"ready": True}), flush=True)
    for text in texts:
        with open(path, "wb") as fifo:
            fifo.write(text.encode())
        os.read(notify, 4096)


if __name__ == "__main__":
    main()
