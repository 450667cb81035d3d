"""The road's repair and log upload: the installed game is damaged behind the launcher's back and
the player repairs it from the game panel's settings; then the player sends the launcher's logs
from the settings dialog of the top bar."""
import datetime
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ctl  # noqa: E402
import driver  # noqa: E402
import hook  # noqa: E402
import road  # noqa: E402
import steps_game  # noqa: E402
from steps_road import Skip, wait_until  # noqa: E402

LAUNCHER = steps_game.LAUNCHER
DIALOG_WAIT_S = 90
REPAIR_WAIT_S = 600
UPLOAD_WAIT_S = 300
REPAIR_REQUEST = "/api/v2/launch/getMainPackageManifestV7"
GAME_MENU = "GameSettingDialog"
REPAIR_DIALOG = "GameRepaireDialog"
# The attempt's end: the success line, or the failure line with its reason.
REPAIR_SUCCEEDED = re.compile(r"\[GameRepaireDialog\] (slot_downloadFinished success, game repair success|"
                              r"repair succeeded, no files need to download)")
REPAIR_FAILED = re.compile(r"error_str (\S+)")
SETTINGS = "NxSDKSettingDialog"
TOKEN_REQUEST = "/api/v2/clientLog/uploadToken"
COMPLETION = "/api/v2/clientLog/uploadComplete"
STORAGE = "/_storage/"
UPLOAD_RESULT = re.compile(r"\[LogUpload\] (duplicate|uploadComplete OK|.* failed|.* error)")


def step_repair(walked):
    player, pid = running_launcher(walked)
    root = steps_game.chosen_path(player)
    release = served_release(walked)
    plan = damage(walked, root)
    seen_nginx = len(walked.nginx_log())
    seen_requests = len(walked.received().get(REPAIR_REQUEST, []))
    seen_lines = len(steps_game.messages(player))
    open_game_menu_page(player, pid, "More")
    player.click(GAME_MENU + "/GameSettingDialog_repaireBtn", DIALOG_WAIT_S, pid=pid)
    player.click(REPAIR_DIALOG + "/GameRepaireDialog_repaireBtn", DIALOG_WAIT_S, pid=pid)
    wait_repair_end(player, pid, seen_lines)
    steps_game.check_release(walked, root, release)
    assert not os.path.exists(os.path.join(root, plan["extra"][0])), "%s is still there" % plan["extra"][0]
    check_repair_request(walked, release, seen_requests)
    check_files_served(walked, release, plan, seen_nginx)
    left = [path for path in tree_files(root) if path.endswith(".tmp")]
    assert not left, "temporary files left in the game's root: %s" % left


def running_launcher(walked):
    """The driver and the pid of the newest hooked launcher."""
    live = hook.HookClient(walked.hook_folder()).sockets(LAUNCHER)
    if not live:
        raise Skip("no running launcher (the step before did not leave one)")
    return walked.driver(), max(live)


def served_release(walked):
    return ctl.world_request(walked.path)["state"]["release"]


def damage(walked, root):
    """world.py damage on the installed root; the plan it applied, as world.json states it,
    seen by world.py check: exactly the plan's changed, missing and extra files."""
    world = walked.world
    damaged = subprocess.run([sys.executable, road.WORLD_SCRIPT, "damage", "--world", world, "--root", root],
                             capture_output=True, text=True, timeout=300)
    assert damaged.returncode == 0, "world.py damage ended with %d: %s" % (damaged.returncode, damaged.stderr[-2000:])
    plan = steps_game.world(walked)["damagePlan"]
    checked = subprocess.run([sys.executable, road.WORLD_SCRIPT, "check", "--world", world, "--root", root,
                              "--release", served_release(walked)], capture_output=True, text=True, timeout=300)
    report = json.loads(checked.stdout)
    expected = {"missing": sorted(plan["missing"]), "changed": sorted(plan["changed"]),
                "extra": sorted(plan["extra"] + steps_game.LAUNCHER_STATE_FILES)}
    assert report == expected, "after the damage world.py check reports %s, the plan is %s" % (report, plan)
    return plan


def open_game_menu_page(player, pid, page):
    """The game panel's settings button, then the menu's page of that name."""
    player.click("m_settingBtn", DIALOG_WAIT_S, pid=pid)
    choose_row(player, pid, GAME_MENU + "/GameSettingDialog_leftListWidget", page)


def choose_row(player, pid, menu, key):
    """A real click on the menu's row that reads the key's text, until that row is the chosen one."""
    label = player.wait("%s/QLabel@text=%s" % (menu, player.text(key)), DIALOG_WAIT_S, pid=pid)
    x, y = driver.centre(label)

    def row():
        rows = [m for m in player.find(menu + "/QPushButton", pid=pid)
                if m["x"] <= x < m["x"] + m["width"] and m["y"] <= y < m["y"] + m["height"]]
        return rows[0] if rows else None
    found = wait_until(row, "the %s row reading %r" % (menu, key), DIALOG_WAIT_S,
                       lambda: player.find(menu + "/QPushButton", pid=pid))
    player.xdotool("mousemove", "--sync", *map(str, driver.centre(found)), "click", "1")
    wait_until(lambda: (row() or {}).get("checked"), "the %r row chosen" % key, DIALOG_WAIT_S, row)


def wait_repair_end(player, pid, seen_lines):
    """The attempt's success line, then the dialog closing itself; a failure line fails at once."""
    def ended():
        new = steps_game.messages(player)[seen_lines:]
        return [m for m in new if REPAIR_SUCCEEDED.search(m) or REPAIR_FAILED.search(m)]
    lines = wait_until(ended, "the repair's end line", REPAIR_WAIT_S,
                       lambda: [m for m in steps_game.messages(player)[seen_lines:] if "Repair" in m][-5:])
    assert REPAIR_SUCCEEDED.search(lines[0]), "the repair failed: %s" % lines[0]
    wait_until(lambda: not player.find(REPAIR_DIALOG, pid=pid), "the repair dialog's close after its success",
               DIALOG_WAIT_S, lambda: player.find(REPAIR_DIALOG, pid=pid))


def check_repair_request(walked, release, seen):
    """One repair request, for the installed release."""
    requests = walked.received().get(REPAIR_REQUEST, [])[seen:]
    assert len(requests) == 1, "repair requests: %s" % requests
    body = json.loads(requests[0]["plain"])
    version = steps_game.world(walked)["releases"][release]["version"]
    assert body.get("baseVersion") == version, "the repair request: %s" % body


def check_files_served(walked, release, plan, seen):
    """nginx served each damaged or missing file once, loose and signed, and no volume."""
    game = [entry for entry in walked.nginx_log()[seen:] if entry["uri"].startswith("/game/")]
    expected = sorted("/game/%s/files/%s" % (release, path) for path in plan["changed"] + plan["missing"])
    asked = sorted({entry["uri"].partition("?")[0] for entry in game if "/files/" in entry["uri"]})
    whole = sorted(e["uri"].partition("?")[0] for e in game if "/files/" in e["uri"] and not e["range"])
    assert asked == expected and whole == expected, "loose files asked for: %s, served whole: %s; damaged or " \
        "missing: %s" % (asked, whole, expected)
    for entry in game:
        assert "?sig=" in entry["uri"] and entry["status"] in (200, 206), "a game request: %s" % entry
    volumes = [entry["uri"] for entry in game if "/chunks/" in entry["uri"]]
    assert not volumes, "volumes served for the repair: %s" % volumes


def tree_files(root):
    found = []
    for folder, _, names in os.walk(root):
        found += [os.path.relpath(os.path.join(folder, name), root) for name in names]
    return found


def step_logs(walked):
    player, pid = running_launcher(walked)
    seen = {path: len(records) for path, records in walked.received().items()}
    seen_lines = len(steps_game.messages(player))
    press_upload(player, pid)
    ended = wait_upload_end(player, seen_lines)
    assert "uploadComplete OK" in ended, "the upload ended with %s" % ended
    player.wait(SETTINGS + "/uploadDoneLauncherLogBtn", UPLOAD_WAIT_S, pid=pid)
    check_archive_content(walked, check_volumes(walked, seen))
    close_settings(player, pid)


def press_upload(player, pid):
    """The top bar's settings button, the "about" page and its log upload button."""
    player.click("launcherSettingButton", DIALOG_WAIT_S, pid=pid)
    choose_row(player, pid, SETTINGS + "/kite_components::KiteListWidget", "about")
    player.click(SETTINGS + "/uploadLauncherLogBtn", DIALOG_WAIT_S, pid=pid)


def close_settings(player, pid):
    player.click(SETTINGS + "/KiteWindow_closebtn", DIALOG_WAIT_S, pid=pid)
    wait_until(lambda: not player.find(SETTINGS, pid=pid), "the settings dialog's close", DIALOG_WAIT_S,
               lambda: player.find(SETTINGS, pid=pid))


def wait_upload_end(player, seen_lines):
    """The line that ends the upload: its duplicate test, its completion or a failure."""
    def ended():
        return [m for m in steps_game.messages(player)[seen_lines:] if UPLOAD_RESULT.search(m)]
    lines = wait_until(ended, "the log upload's end line", UPLOAD_WAIT_S,
                       lambda: [m for m in steps_game.messages(player)[seen_lines:] if "[LogUpload]" in m][-5:])
    return lines[0]


def check_volumes(walked, seen):
    """Per volume a token request and a completion naming the stored bytes' MD5 and size; the
    stored files."""
    received = walked.received()
    tokens = [json.loads(r["plain"]) for r in received.get(TOKEN_REQUEST, [])[seen.get(TOKEN_REQUEST, 0):]]
    completions = [json.loads(r["plain"]) for r in received.get(COMPLETION, [])[seen.get(COMPLETION, 0):]]
    assert tokens and len(tokens) == len(completions), "token requests %s, completions %s" % (tokens, completions)
    stored = []
    for index, (token, completion) in enumerate(zip(tokens, completions)):
        upload = completion["uploadId"]
        kept = received.get(STORAGE + upload, [])
        assert len(kept) == 1, "the storage took %s for %s" % (kept, upload)
        path = kept[0]["stored"]
        with open(path, "rb") as f:
            data = f.read()
        facts = {"md5": hashlib.md5(data).hexdigest(), "size": len(data)}
        assert {"md5": token["fileMd5"], "size": token["fileSize"]} == facts, "token %d: %s, stored %s" % (
            index, token, facts)
        assert {"md5": completion["actualMd5"], "size": completion["actualSize"]} == facts, \
            "completion %d: %s, stored %s" % (index, completion, facts)
        assert token["date"] == datetime.date.today().isoformat(), "token %d: %s" % (index, token)
        stored.append(path)
    return stored


def check_archive_content(walked, volumes):
    """The volumes, joined in order (the archiver splits a zip by bytes) and listed by 7zz, are a
    zip of the launcher logs written today."""
    # Joined in the step runner's own temporary folder: the road root holds only what the
    # programs wrote, and the uninstall step names every file left in it.
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "uploaded_logs.zip")
        with open(path, "wb") as joined:
            for volume in volumes:
                with open(volume, "rb") as f:
                    joined.write(f.read())
        listed = subprocess.run(["7zz", "l", "-slt", "-tzip", path], capture_output=True, text=True, timeout=120)
    assert listed.returncode == 0, "7zz l of %s ended with %d: %s" % (path, listed.returncode, listed.stdout[-2000:])
    members = sorted(os.path.basename(line.partition(" = ")[2].replace("\\", "/"))
                     for line in listed.stdout.splitlines() if line.startswith("Path = ") and line != "Path = " + path)
    today = todays_launcher_logs(walked)
    assert today and set(today) <= set(members), "the volumes hold %s, today's launcher logs are %s" % (members, today)


def todays_launcher_logs(walked):
    folder = os.path.join(walked.root.folder("appdata"), "VeldmarkLauncherGlobal", "Logs", "MainApp")
    stamp = datetime.date.today().strftime("%Y%m%d")
    return sorted(name for name in os.listdir(folder) if re.fullmatch(r"MainApp_\d+_%s.*\.log" % stamp, name))
