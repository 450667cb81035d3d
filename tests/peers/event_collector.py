#!/usr/bin/env python3
"""The event collector's side of the event upload, written independently of the client.

A body is the byte 0x00 followed by AES-128-CBC (PKCS#7) of a zlib stream of a JSON array of
event objects; the key is the Base64 setting, the IV the MD5 of the 7-character label.

Command line:
  event_collector.py decode --key <base64> --label <text>   body on stdin, JSON array on stdout
"""
import argparse
import base64
import hashlib
import json
import sys
import zlib

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


class BodyError(ValueError):
    pass


def body_key_iv(key_b64, iv_label):
    key = base64.b64decode(key_b64)
    iv = hashlib.md5(iv_label.encode("utf-8")).digest()
    return key, iv


def decode_body(body, key_b64, iv_label):
    """Returns the list of event objects a body carries; raises BodyError when it is unreadable."""
    if len(body) < 17 or body[0] != 0 or (len(body) - 1) % 16:
        raise BodyError("body is not 0x00 followed by whole AES blocks")
    key, iv = body_key_iv(key_b64, iv_label)
    decryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor()
    padded = decryptor.update(body[1:]) + decryptor.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    try:
        compressed = unpadder.update(padded) + unpadder.finalize()
    except ValueError as error:
        raise BodyError("bad padding") from error
    if compressed[:1] != b"\x78":
        raise BodyError("no zlib header")
    text = zlib.decompress(compressed)
    events = json.loads(text.decode("utf-8"))
    if not isinstance(events, list):
        raise BodyError("not a JSON array")
    return events


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=["decode"])
    parser.add_argument("--key", required=True)
    parser.add_argument("--label", required=True)
    args = parser.parse_args()
    body = sys.stdin.buffer.read()
    try:
        events = decode_body(body, args.key, args.label)
    except (BodyError, zlib.error, ValueError) as error:
        print(str(error), file=sys.stderr)
        return 1
    json.dump(events, sys.stdout, ensure_ascii=False, separators=(",", ":"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
