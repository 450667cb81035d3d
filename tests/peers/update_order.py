#!/usr/bin/env python3
"""The launcher-update object, encrypted as the launcher hands it to the updater.

  update_order.py PAIR object VERSION URL ARCHIVE [forced]
      the object for the archive at ARCHIVE (its size and the MD5 of its first and last MiB,
      from hashlib), offered as VERSION at URL; "forced" sets "forceUpdateLauncher"
  update_order.py PAIR text TEXT
      any text (for orders that are no object or carry odd members)

PAIR is "<Base64 key>,<Base64 IV>"; the result is the Base64 of AES-CBC over the UTF-8 text.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import digest_tool  # noqa: E402
import tov_crypto  # noqa: E402


def update_object(version, url, archive, forced):
    return {
        "launchVersion": version,
        "launchDownloadUrl": url,
        "launchFileSize": os.path.getsize(archive),
        "launchFirstLastMbMd5": digest_tool.head_tail(archive),
        "forceUpdateLauncher": forced,
        "identityCheckCode": "",
        "changeLog": "",
    }


def encrypt(pair, text):
    key, iv = tov_crypto.split_key_pair(pair)
    return tov_crypto.b64encode(tov_crypto.aes_cbc_encrypt(key, iv, text.encode("utf-8")))


def main(argv):
    pair, mode = argv[1], argv[2]
    if mode == "object":
        forced = len(argv) > 6 and argv[6] == "forced"
        text = json.dumps(update_object(argv[3], argv[4], argv[5], forced))
    else:
        text = argv[3]
    print(encrypt(pair, text))


if __name__ == "__main__":
    main(sys.argv)
