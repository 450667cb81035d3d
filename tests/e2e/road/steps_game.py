"""The road's getting of the game: the status button, the install path dialog's proposal, the
download and install of release A until the launcher offers to start it."""
import datetime
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hook  # noqa: E402
import road  # noqa: E402
import steps_install  # noqa: E402
import steps_signin  # noqa: E402
import steps_start  # noqa: E402
from steps_road import Skip, wait_until  # noqa: E402

LAUNCHER = steps_start.LAUNCHER
DIALOG_WAIT_S = 90
INSTALL_WAIT_S = 600
PATH_DIALOG = "DownloadSelectPathDialog"
CHOSEN_PATH = re.compile(r"\[DownloadSelectPathDialog\] m_selectPath: (\S.*?)\s*$")
START_GAME = re.compile(r"newState=\s*StartGame\b")
GET_GAME = re.compile(r"newState=\s*GetGame\b")
INSTALL_END = " all step successfully, game_version "
# What the launcher keeps in the game's root beside the release's own files.
LAUNCHER_STATE_FILES = ["Engine/.system", "SDKGamedata/Version/game.conf.dat"]
GPU_CHECK = "/api/v2/gpu/check"
# The folder of the game's root where the volumes wait until they are unpacked.
DOWNLOAD_FOLDER = "Downloading"
DOWNLOAD_STATS = "/api/download-stats/upload"
SIGNING = "/v3/api/cdn/auth/getSignedUrl"
EVENTS_WAIT_S = 300
# (event, sub category, member): the end events of a first install and where they say how it went.
END_EVENTS = (("game_install", "install_unzip_end", "message"), ("download", "download_end", "result"))


def step_game(walked):
    player = walked.driver()
    client = hook.HookClient(walked.hook_folder())
    live = client.sockets(LAUNCHER)
    if not live:
        raise Skip("no running launcher (step 03 did not leave one)")
    launch_before = steps_signin.launch_counts(walked)
    chosen = get_game(walked, player, max(live))
    wait_start_game(player)
    check_release(walked, chosen, "A")
    check_launcher_state(walked, chosen, "A")
    assert not os.path.exists(os.path.join(chosen, DOWNLOAD_FOLDER)), "the download folder is left in %s" % chosen
    check_requests(walked, launch_before)
    check_signing(walked, "A")
    check_volumes_served(walked, "A")


def step_game_events(walked):
    """Beside the next step: the install's end events wait in the launcher's queue of ten."""
    check_end_events(walked)


def get_game(walked, player, pid):
    """The status button and the install path dialog's install button; the folder it proposed.
    The button is clicked once the launcher's state machine offers the game: a click while it
    still asks the services what there is to get does nothing, and on a loaded machine that
    answer comes late."""
    own = "[%d:" % pid
    wait_until(lambda: any(own in m and GET_GAME.search(m) for m in messages(player)),
               "the launcher %d offering the game (GetGame)" % pid, DIALOG_WAIT_S,
               lambda: [m for m in messages(player) if own in m and "[StateMachine]" in m][-3:])
    player.click("m_statusBtn", DIALOG_WAIT_S, pid=pid)
    player.wait(PATH_DIALOG + "/DownloadSelectPathDialog_m_installBtn", DIALOG_WAIT_S, pid=pid)
    chosen = chosen_path(player)
    assert chosen.startswith(walked.path + os.sep), "the proposed folder %s lies outside the road root" % chosen
    player.click(PATH_DIALOG + "/DownloadSelectPathDialog_m_installBtn", DIALOG_WAIT_S, pid=pid)
    return chosen


def wait_start_game(player, earlier=0):
    """The state machine's entry into StartGame after the first `earlier` of them in the log, and
    the install's last line after it (the game state file is written after the state changed)."""
    wait_until(lambda: len([m for m in messages(player) if START_GAME.search(m)]) > earlier,
               "the state machine's StartGame", INSTALL_WAIT_S,
               lambda: [m for m in messages(player) if "[StateMachine]" in m][-3:])
    wait_until(lambda: install_ended(messages(player), earlier), "the install's last line", INSTALL_WAIT_S,
               lambda: messages(player)[-3:])


def install_ended(records, earlier=0):
    """The install's last line after the (earlier + 1)th entry into StartGame."""
    entries = [index for index, m in enumerate(records) if START_GAME.search(m)]
    return len(entries) > earlier and any(INSTALL_END in m for m in records[entries[earlier]:])


def messages(player):
    return [str(record) for record in player.log(LAUNCHER)]


def chosen_path(player):
    """The folder the dialog proposes, as its log line names it."""
    found = [CHOSEN_PATH.search(m) for m in messages(player)]
    found = [m.group(1).strip() for m in found if m]
    assert found, "no proposed install folder in the launcher's log"
    return found[-1]


def check_release(walked, root, release):
    """The installed tree against the world's index of the release, read independently."""
    checked = subprocess.run([sys.executable, road.WORLD_SCRIPT, "check", "--world", walked.world, "--root", root,
                              "--release", release], capture_output=True, text=True, timeout=300)
    assert checked.stdout.strip(), "world.py check of %s printed nothing: %s" % (root, checked.stderr[-2000:])
    report = json.loads(checked.stdout)
    assert report == {"missing": [], "changed": [], "extra": LAUNCHER_STATE_FILES}, \
        "world.py check of %s against %s: %s" % (root, release, report)


def world(walked):
    with open(os.path.join(walked.world, "world.json"), encoding="utf-8") as f:
        return json.load(f)


def check_launcher_state(walked, root, release):
    """The game's root names the signed-in account and the installed release."""
    with open(os.path.join(root, "Engine", ".system"), encoding="utf-8") as f:
        assert f.read().strip() == steps_signin.account(walked)["sdkUid"], "Engine/.system holds another uid"
    stored = steps_install.info_file(os.path.join(root, "SDKGamedata", "Version", "game.conf.dat"))
    expected = {"gamePackageVersion": world(walked)["releases"][release]["version"], "gamePackageEnv": "vg_release",
                "gamePackageRegion": "global", "GameInstallTime": datetime.date.today().isoformat()}
    assert {key: stored.get(key) for key in expected} == expected, "game.conf.dat holds %s" % stored


def check_requests(walked, before):
    """The click asked for the game data again, for a player without the game, and the launch
    server got the device check, both with the identity token; no download statistics left the
    release build."""
    steps_signin.check_token_carried(walked, before, (GPU_CHECK, steps_start.GAME_DATA))
    received = walked.received()
    clicked = [json.loads(record["plain"]) for record in received[steps_start.GAME_DATA][before.get(
        steps_start.GAME_DATA, 0):]]
    assert all(body.get("baseVersion") == "" for body in clicked), "the click's game data requests: %s" % clicked
    assert not received.get(DOWNLOAD_STATS), "download statistics reached %s" % DOWNLOAD_STATS


def check_end_events(walked):
    """The install's and the download's end events reach the collector (in a later batch,
    perhaps), and say "success"."""
    def ends():
        events = [event for record in walked.received().get("/collect", []) for event in record.get("events", [])]
        found = {(e.get("event_id"), e.get("sub_category")): e for e in events}
        return found if all((name, sub) in found for name, sub, _ in END_EVENTS) else None
    found = wait_until(ends, "the end events %s" % [e[:2] for e in END_EVENTS], EVENTS_WAIT_S,
                       lambda: sorted({(e.get("event_id"), e.get("sub_category"))
                                       for r in walked.received().get("/collect", []) for e in r.get("events", [])
                                       if e.get("event_id") in ("game_install", "download")}))
    for name, sub, member in END_EVENTS:
        assert found[(name, sub)].get(member) == "success", "the %s %s event: %s" % (name, sub, found[(name, sub)])


def check_signing(walked, release):
    """The signing service signed the manifest, the file list and, in one request, every volume."""
    asked = sorted(tuple(record["sign"]["paths"]) for record in walked.received().get(SIGNING, []))
    prefix = "/game/%s/" % release
    volumes = tuple(sorted(chunk["url"] for chunk in world(walked)["releases"][release]["chunks"]))
    expected = sorted([(prefix + "full_encrypt.json",), (prefix + "files_encrypt.json",), volumes])
    assert sorted(tuple(sorted(paths)) for paths in asked) == expected, "signing requests: %s" % asked


def check_volumes_served(walked, release):
    """nginx served the encrypted manifests, one range probe and each volume once, all signed and
    sent with the launcher's app id and the device's UDID."""
    game = [entry for entry in walked.nginx_log() if entry["uri"].startswith("/game/")]
    check_signed(walked, game)
    paths = [entry["uri"].partition("?")[0] for entry in game]
    prefix = "/game/%s/" % release
    assert prefix + "full_encrypt.json" in paths and prefix + "files_encrypt.json" in paths, "served: %s" % paths
    assert prefix + "full.json" not in paths, "the plain manifest was served: %s" % paths
    probes = [e for e in game if e["range"] == "bytes=1-2"]
    assert len(probes) == 1, "range probes: %s" % probes
    volumes = sorted(e["uri"].partition("?")[0] for e in game if "/chunks/" in e["uri"] and not e["range"])
    expected = sorted(chunk["url"] for chunk in world(walked)["releases"][release]["chunks"])
    assert volumes == expected, "volumes served in full: %s, the release's: %s" % (volumes, expected)


def check_signed(walked, entries):
    """Every game request nginx logged was signed and sent with the launcher's app id and the
    device's UDID."""
    udid = steps_install.registry_values(walked, steps_install.PRODUCT_KEY)["DeviceUDID"]
    for entry in entries:
        assert "?sig=" in entry["uri"] and entry["sdk-appid"] == "veld" and entry["sdk-udid"] == udid, \
            "an unsigned or anonymous game request: %s" % entry
