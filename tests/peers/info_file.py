#!/usr/bin/env python3
"""Reads and writes the hashed JSON info files ("app.conf.dat", "game.conf.dat",
"game_install_binding.conf.dat") independently of the code under test.

The format: the JSON text of an array, a line feed, and the SHA-256 of that text as 64
lower-case hex digits.

  info_file.py read PATH
      prints one JSON object: {"status": S, "array": [...], "compact": bool}
      S is "ok", "missing", "empty", "nohash", "mismatch" or "notarray"; "array" holds the
      parsed array only when S is "ok"; "compact" tells whether the JSON text is in the
      compact form (no blanks between tokens).
  info_file.py write PATH [--hash good|bad|none]
      writes the JSON text given on stdin, byte for byte, followed by a line feed and its
      SHA-256 ("good", the default), a wrong digest ("bad") or nothing at all ("none");
      the folders are made as needed.
"""
import hashlib
import json
import os
import sys


def read(path):
    if not os.path.exists(path):
        return {"status": "missing"}
    with open(path, "rb") as f:
        data = f.read()
    if not data:
        return {"status": "empty"}
    cut = data.rfind(b"\n")
    if cut < 0:
        return {"status": "nohash"}
    text = data[:cut]
    if text.endswith(b"\r"):
        text = text[:-1]
    if hashlib.sha256(text).hexdigest() != data[cut + 1:].strip().decode("ascii", "replace"):
        return {"status": "mismatch"}
    try:
        parsed = json.loads(text.decode("utf-8"))
    except ValueError:
        return {"status": "notarray"}
    if not isinstance(parsed, list):
        return {"status": "notarray"}
    compact = json.dumps(parsed, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
    return {"status": "ok", "array": parsed, "compact": compact == text}


def write(path, text, mode):
    folder = os.path.dirname(path)
    if folder:
        os.makedirs(folder, exist_ok=True)
    data = text
    if mode == "good":
        data += b"\n" + hashlib.sha256(text).hexdigest().encode("ascii")
    elif mode == "bad":
        data += b"\n" + b"0" * 64
    with open(path, "wb") as f:
        f.write(data)


def main():
    command, path = sys.argv[1], sys.argv[2]
    if command == "read":
        print(json.dumps(read(path)))
        return 0
    if command == "write":
        mode = "good"
        if len(sys.argv) > 4 and sys.argv[3] == "--hash":
            mode = sys.argv[4]
        write(path, sys.stdin.buffer.read(), mode)
        return 0
    print("unknown command: " + command, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
