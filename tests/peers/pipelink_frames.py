#!/usr/bin/env python3
"""Builds game-pipe frames the way the game client lays them out, for the codec tests.

Reads a JSON list of specs on stdin and prints a JSON list with the hex of each built item.
A spec is {"kind": "frame"|"handshake"|"ack"|"u16"|"u32", ...}; a frame takes magic, version,
type, flags, length (default: the payload's), requestId, sequence, reserved (hex), payload
(hex) or handshake (a handshake spec as its payload), and cut/pad to damage the message size.
"""
import json
import struct
import sys


def handshake(spec):
    nonce = bytes.fromhex(spec.get("nonce", "00" * 16))
    app = spec.get("app", "").encode("ascii")
    body = struct.pack("<HH", spec.get("role", 1), spec.get("version", 1)) + nonce + app
    size = spec.get("size")
    if size is not None:
        body = (body + b"\0" * size)[:size]
    return body


def frame(spec):
    if "handshake" in spec:
        payload = handshake(spec["handshake"])
    else:
        payload = bytes.fromhex(spec.get("payload", ""))
    length = spec.get("length", len(payload))
    reserved = bytes.fromhex(spec.get("reserved", "00" * 16))
    header = struct.pack("<4sHHIIQQ16s", spec.get("magic", "VMRC").encode("ascii"),
                         spec.get("version", 1), spec.get("type", 0), spec.get("flags", 0),
                         length, spec.get("requestId", 0), spec.get("sequence", 0), reserved)
    assert len(header) == 48
    data = header + payload + b"\x5a" * spec.get("pad", 0)
    if "cut" in spec:
        data = data[:spec["cut"]]
    return data


def ack(spec):
    return struct.pack("<HH16s16s", spec["status"], spec.get("version", 1),
                       bytes.fromhex(spec["a"]), bytes.fromhex(spec["b"]))


def build(spec):
    kind = spec.get("kind", "frame")
    if kind == "frame":
        return frame(spec)
    if kind == "handshake":
        return handshake(spec)
    if kind == "ack":
        return ack(spec)
    if kind == "u16":
        return struct.pack("<H", spec["value"])
    if kind == "u32":
        return struct.pack("<I", spec["value"])
    raise ValueError(kind)


def main():
    specs = json.load(sys.stdin)
    print(json.dumps([build(s).hex() for s in specs]))


if __name__ == "__main__":
    main()
