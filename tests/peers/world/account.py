"""The demo world's player: one signed-in account, and an installed copy of release A.

RECORD is the account as the launcher's login record keeps it (a LoginData); generate() writes
it as <world>/accounts.json, which login_record_tool writes into a data root, and the login
server of the double issues identity tokens for its two tokens only. The record never ends.

plant(world, index, root) lays release A out in root as the launcher leaves an install: every file
of A's list and its game state file "SDKGamedata/Version/game.conf.dat", so that the locate
dialog finds a game there.
"""
import datetime
import hashlib
import json
import os
import shutil

FILE = "accounts.json"
RECORD = {
    "channelUid": "demo-channel-uid",
    "channelName": "mobile",
    "channelToken": "demo-channel-token",
    "expireTime": 0,
    "nxiToken": "demo-nxi-token",
    "sdkUid": "demo-sdk-uid",
    "channelAppId": "demo-app",
    "unionid": "demo-union-id",
    "accountName": "Demo Player",
    "passportId": 1001,
}
STATE_FILE = "SDKGamedata/Version/game.conf.dat"
PLANTED = "A"


def generate(folder):
    with open(os.path.join(folder, FILE), "w", encoding="utf-8", newline="\n") as out:
        out.write(json.dumps(RECORD, indent=2, ensure_ascii=False) + "\n")
    return dict(RECORD, file=FILE)


def game_state(root, version, epoch_ms):
    """The game state file's text: the JSON array of single-key objects and its SHA-256 line."""
    day = datetime.datetime.fromtimestamp(epoch_ms / 1000, datetime.timezone.utc).strftime("%Y-%m-%d")
    fields = [("gamePackageVersion", version), ("gamePackageEnv", "vg_release"), ("gamePackageRegion", "global"),
              ("gamePackagePlatform", "official"), ("mainPackageRV", "0"), ("pakRV", "0"),
              ("VeldmarkrPath", os.path.abspath(root)), ("GameStartTime", ""), ("GameInstallTime", day)]
    text = json.dumps([{key: value} for key, value in fields], separators=(",", ":"), ensure_ascii=False)
    return text + "\n" + hashlib.sha256(text.encode("utf-8")).hexdigest()


def plant(world, index, root):
    release = index["releases"][PLANTED]
    source = os.path.join(world, "cdn", "game", PLANTED, "files")
    for entry in release["files"]:
        target = os.path.join(root, entry["file_path"])
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.join(source, entry["file_path"]), target)
    state = os.path.join(root, STATE_FILE)
    os.makedirs(os.path.dirname(state), exist_ok=True)
    with open(state, "w", encoding="utf-8", newline="\n") as out:
        out.write(game_state(root, release["version"], index["epochMs"]))
