"""The demo world's translation data: the built-in catalogue with two English texts marked, so
that a launcher showing the downloaded table can be told from one showing its own.

generate(cdn, pair) writes <cdn>/lang/<VERSION>.dat in the form the launcher installs: one line
of Base64, the AES-CBC encryption of the table's UTF-8 XML under the world's shared pair.
answer(origin) is the launch server's payload naming it.
"""
import base64
import os
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import tov_crypto  # noqa: E402

VERSION = "demo-1"
FOLDER = "lang"
MARK = " (demo)"
MARKED_KEYS = ("get game", "start game")
CATALOGUE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "base", "translation",
                         "catalogue", "translations.xml")


def marked_table(catalogue=CATALOGUE):
    """The catalogue's XML text with MARK after the en_US text of each marked key."""
    tree = ElementTree.parse(catalogue)
    for key in MARKED_KEYS:
        english = tree.getroot().find("./context/translation[@key='%s']/en_US" % key)
        if english is None:
            raise ValueError("the catalogue has no en_US text for %r" % key)
        english.text = (english.text or "") + MARK
    return '<?xml version="1.0" encoding="utf-8"?>\n' + ElementTree.tostring(tree.getroot(), encoding="unicode") + "\n"


def generate(cdn, pair):
    """Writes the table; returns its path relative to cdn, "/"-separated."""
    key, iv = tov_crypto.split_key_pair(pair)
    sealed = base64.b64encode(tov_crypto.aes_cbc_encrypt(key, iv, marked_table().encode("utf-8")))
    relative = "%s/%s.dat" % (FOLDER, VERSION)
    path = os.path.join(cdn, FOLDER, VERSION + ".dat")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(sealed)
    return relative


def answer(origin):
    return {"version": VERSION, "cdnUrl": "%s/%s/%s.dat" % (origin, FOLDER, VERSION)}
