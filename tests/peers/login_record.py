#!/usr/bin/env python3
"""Rows of the launcher's login database, made and read independently of the launcher.

  login_record.py write DB   stdin: {"key": KEY, "iv": IV, "record": TEXT,
                                     optional "env_key": KEY used for the row key only,
                                     optional "data_key": KEY used for the record only}
  login_record.py read DB    stdin: {"key": KEY, "iv": IV}; prints the stored record text
  login_record.py schema DB  prints the table's columns as JSON [[name, type, pk], ...]

KEY (24 characters) and IV (16 characters) are the plain key-material texts; their UTF-8 bytes
are the AES-192 key and IV. The row key is AES-192-CBC of "official_global_release", the record
AES-192-CBC of the Base64 text of the record's UTF-8 bytes, PKCS#7 padded. The texts come on
stdin so they never show in a process list.
"""
import base64
import json
import sqlite3
import sys

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

ENVIRONMENT = b"official_global_release"


def encrypt(data, key, iv):
    padder = padding.PKCS7(128).padder()
    padded = padder.update(data) + padder.finalize()
    encryptor = Cipher(algorithms.AES(key.encode()), modes.CBC(iv.encode())).encryptor()
    return encryptor.update(padded) + encryptor.finalize()


def decrypt(data, key, iv):
    decryptor = Cipher(algorithms.AES(key.encode()), modes.CBC(iv.encode())).decryptor()
    padded = decryptor.update(data) + decryptor.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    return unpadder.update(padded) + unpadder.finalize()


def write(db, order):
    env = encrypt(ENVIRONMENT, order.get("env_key", order["key"]), order["iv"])
    text = base64.b64encode(order["record"].encode("utf-8"))
    data = encrypt(text, order.get("data_key", order["key"]), order["iv"])
    with sqlite3.connect(db) as con:
        con.execute("CREATE TABLE IF NOT EXISTS Data (env BLOB PRIMARY KEY, data BLOB)")
        con.execute("INSERT OR REPLACE INTO Data (env, data) VALUES (?, ?)", (env, data))
    con.close()
    print("ok")


def read(db, order):
    env = encrypt(ENVIRONMENT, order["key"], order["iv"])
    con = sqlite3.connect(db)
    row = con.execute("SELECT data FROM Data WHERE env = ?", (env,)).fetchone()
    con.close()
    if row is None:
        sys.exit("no row")
    sys.stdout.write(base64.b64decode(decrypt(row[0], order["key"], order["iv"])).decode("utf-8"))


def schema(db):
    con = sqlite3.connect(db)
    columns = [[name, kind, pk] for _, name, kind, _, _, pk in con.execute("PRAGMA table_info(Data)")]
    con.close()
    print(json.dumps(columns))


def main():
    mode, db = sys.argv[1], sys.argv[2]
    if mode == "schema":
        schema(db)
        return
    order = json.loads(sys.stdin.read())
    if mode == "write":
        write(db, order)
    elif mode == "read":
        read(db, order)
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
