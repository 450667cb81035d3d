#!/usr/bin/env python3
"""Reads an encrypted local log file the way a log reader does: every non-empty line is Base64
of AES-128-CTR cipher text whose counter starts at the IV for each line.

Usage: local_log_decrypt.py FILE KEY_HEX IV_HEX
Prints one JSON object: {"records": ["<plain text of record 1>", ...], "lines": N}.
"""
import base64
import json
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def read_log(path, key_hex, iv_hex):
    """{"records": [...], "lines": N} of one log file; raises (ValueError, OSError) when the
    file is not one."""
    key = bytes.fromhex(key_hex)
    iv = bytes.fromhex(iv_hex)
    with open(path, "rb") as f:
        data = f.read()
    records = []
    lines = data.split(b"\n")
    for raw in lines:
        raw = raw.rstrip(b"\r")
        if not raw:
            continue
        cipher = base64.b64decode(raw, validate=True)
        dec = Cipher(algorithms.AES(key), modes.CTR(iv)).decryptor()
        plain = dec.update(cipher) + dec.finalize()
        records.append(plain.decode("utf-8"))
    return {"records": records, "lines": len([l for l in lines if l])}


def main():
    path, key_hex, iv_hex = sys.argv[1:4]
    print(json.dumps(read_log(path, key_hex, iv_hex)))


if __name__ == "__main__":
    main()
