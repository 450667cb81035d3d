#!/usr/bin/env python3
"""The per-user data protection format, implemented independently of the platform layer.

  data_protection.py unprotect KEYFILE   stdin: {"blob": HEX, "entropy": HEX}; prints the plain HEX
  data_protection.py protect KEYFILE     stdin: {"plain": HEX, "entropy": HEX}; prints the blob HEX

KEYFILE holds the 32-byte master key. A blob is "VMP1", a 12-byte nonce, the AES-256-GCM
ciphertext and its 16-byte tag; the additional data are "VMP1" followed by the entropy.
"""
import json
import os
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

MAGIC = b"VMP1"


def main():
    mode, key_file = sys.argv[1], sys.argv[2]
    with open(key_file, "rb") as f:
        key = f.read()
    if len(key) != 32:
        sys.exit("the master key is not 32 bytes")
    order = json.loads(sys.stdin.read())
    entropy = bytes.fromhex(order["entropy"])
    aead = AESGCM(key)
    if mode == "unprotect":
        blob = bytes.fromhex(order["blob"])
        if blob[:4] != MAGIC:
            sys.exit("not a protected blob")
        nonce, sealed = blob[4:16], blob[16:]
        print(aead.decrypt(nonce, sealed, MAGIC + entropy).hex())
    elif mode == "protect":
        nonce = os.urandom(12)
        sealed = aead.encrypt(nonce, bytes.fromhex(order["plain"]), MAGIC + entropy)
        print((MAGIC + nonce + sealed).hex())
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
