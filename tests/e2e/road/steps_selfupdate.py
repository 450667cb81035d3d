"""The road's self-update and crash: the world offers the newer launcher, the player checks for
it on the settings dialog's About page and takes it; the updated launcher still starts the game,
and a game that crashes has its dump, log and crash context uploaded by the crash monitor."""
import hashlib
import json
import os
import re
import signal
import subprocess
import sys
import xml.etree.ElementTree
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ctl  # noqa: E402
import process_end  # noqa: E402
import hook  # noqa: E402
import road  # noqa: E402
import steps_game  # noqa: E402
import steps_install  # noqa: E402
import steps_start  # noqa: E402
from steps_road import Skip, pid_alive, wait_until  # noqa: E402

sys.path.insert(0, os.path.join(road.SOURCE, "tests", "peers"))
import tov_crypto  # noqa: E402

LAUNCHER = steps_start.LAUNCHER
UPDATER = "Update"
UPDATER_LOG = "lanuch_update"
DIALOG_WAIT_S = 90
UPDATE_WAIT_S = 300
CLEANUP_WAIT_S = 60
GAME_WAIT_S = 120
UPLOAD_WAIT_S = 120
SETTINGS = "NxSDKSettingDialog"
UPDATE_DIALOG = "updateDlg"
YES = "dialog_default_buttons_default_yes_"
CHECK_UPDATE = "/api/v2/launch/checkUpdate"
TEMPLATE = "/api/v2/template/getCurrentVersionV2"
CRASH_REPORT = "/crash/crashreport/v2"
SHIPPING = "VeldmarkClient-Win64-Shipping"
STATE = re.compile(r"newState=\s*(\w+)")
UPDATER_ARGUMENT = re.compile(r"HasUpdaterLaunchArg\s+arg\s+(.*?)\s*$")
# What the update check leaves in the log once the answer is handled, whichever it was.
CHECK_HANDLED = re.compile(r"emit update signal|no emit update signal|emit no update signal|no emit signal")
ARMED = re.compile(r"\[Monitor\] Armed scan session, pid: (\d+)")
CRASH_MARK = "com.nimbrel.sdk.logs/CrashTimestamp.ini"
META_MARKER = b"NXSDK_META_INFO"


# Reading the launcher's state ----------------------------------------------------------------

def lines_of(player, pid, program=LAUNCHER):
    """The decrypted log records of one process."""
    tag = "[%d:" % pid
    return [str(record) for record in player.log(program) if tag in str(record)]


def states(player, pid):
    """The state machine's states in the order the process entered them."""
    return [found.group(1) for found in (STATE.search(line) for line in lines_of(player, pid)) if found]


def wait_for_state(player, pid, state, after, timeout):
    """Waits for the process to enter state as its state change number `after` or later."""
    wait_until(lambda: state in states(player, pid)[after:], "the launcher %d in %s" % (pid, state), timeout,
               lambda: states(player, pid)[-5:])


def running_launcher(walked):
    live = hook.HookClient(walked.hook_folder()).sockets(LAUNCHER)
    if not live:
        raise Skip("no running launcher (the step before did not leave one)")
    return max(live)


def in_start_game(player, pid):
    """Whether the launcher's last state is StartGame: it offers to start the game."""
    seen = states(player, pid)
    if not seen or seen[-1] != "StartGame":
        raise Skip("the launcher %d is not in StartGame (its last states: %s)" % (pid, seen[-3:]))


def version_folder(pid):
    return os.path.dirname(os.readlink("/proc/%d/exe" % pid))


# 09 self-update --------------------------------------------------------------------------------

def step_selfupdate(walked):
    player = walked.driver()
    old_pid = running_launcher(walked)
    next_launcher = steps_game.world(walked).get("nextLauncher")
    if not next_launcher:
        raise Skip("the demo world offers no newer launcher (build next_launcher_archive, then demo_world)")
    in_start_game(player, old_pid)
    root = steps_install.install_root(walked)
    old_folder = version_folder(old_pid)
    new_version = next_launcher["version"]
    served_before = len(walked.nginx_log())
    asked_before = len(walked.received().get(TEMPLATE, []))
    ctl.world_request(walked.path, {"launcher": "next"})
    check_on_about_page(player, old_pid)
    with open(os.path.join(old_folder, "app.conf.dat"), "rb") as f:
        carried = f.read()
    new_pid = take_update(walked, player, old_pid)
    check_updater_arguments(walked, player)
    check_archive_served(walked, served_before, next_launcher)
    check_installed_archive(walked, root, next_launcher)
    with open(os.path.join(root, new_version, "app.conf.dat"), "rb") as f:
        assert f.read() == carried, "the new version's app.conf.dat differs from the one it carried"
    entry = steps_install.registry_values(walked, road.UNINSTALL_KEY)
    assert entry.get("DisplayVersion") == new_version, "the uninstall entry's DisplayVersion is %r" % (
        entry.get("DisplayVersion"))
    assert version_folder(new_pid) == os.path.join(root, new_version), "the new launcher runs %s" % os.readlink(
        "/proc/%d/exe" % new_pid)
    wait_until(lambda: not os.path.exists(old_folder), "removal of the old version folder %s" % old_folder,
               CLEANUP_WAIT_S, lambda: sorted(os.listdir(old_folder)) if os.path.isdir(old_folder) else "gone")
    check_no_second_offer(walked, player, new_pid)
    check_template_asked(walked, asked_before, new_version)
    play_and_quit(walked, player, new_pid)


def open_settings_page(player, pid, page):
    """The top bar's gear (unless the dialog is open already), then the dialog's menu row of
    that page."""
    if not [m for m in player.find(SETTINGS, pid=pid) if m["visible"]]:
        player.click("launcherSettingButton", DIALOG_WAIT_S, pid=pid)
    row = "%s/kite_components::KiteListWidget/QLabel@text=%s" % (SETTINGS, player.text(page))
    player.click(row, DIALOG_WAIT_S, pid=pid)


def check_on_about_page(player, pid):
    """The About page's check for the newest version, which the world now answers with the newer
    launcher: the update dialog offers it."""
    open_settings_page(player, pid, "about")
    button = "%s/CheckLauncherUpdate" % SETTINGS
    shown = [m["text"] for m in player.find(button + "/QLabel", pid=pid) if m["visible"]]
    assert player.text("check newest version") in shown, "the check button reads %s" % shown
    player.click(button, DIALOG_WAIT_S, pid=pid)
    yes = "%s/%s" % (UPDATE_DIALOG, YES)
    player.wait(yes, DIALOG_WAIT_S, pid=pid)
    shown = [m["text"] for m in player.find(yes + "/QLabel", pid=pid) if m["visible"]]
    assert player.text("Update Now") in shown, "the update dialog's button reads %s" % shown


def take_update(walked, player, old_pid):
    """"Update Now": the launcher hands over to the updater and ends; the updater installs the
    newer version and starts it. The new launcher's pid."""
    client = hook.HookClient(walked.hook_folder())
    before = set(client.sockets(LAUNCHER))
    player.click("%s/%s" % (UPDATE_DIALOG, YES), DIALOG_WAIT_S, pid=old_pid)
    updaters = {}

    def new_launcher():
        for pid in client.sockets(UPDATER):
            if pid not in updaters:
                updaters[pid] = True
                walked.remember(pid, UPDATER)
        return max(set(client.sockets(LAUNCHER)) - before, default=None)
    pid = wait_until(new_launcher, "the updated %s" % LAUNCHER, UPDATE_WAIT_S,
                     lambda: (client.sockets(), [m for m in player.log(UPDATER_LOG) if "[Update]" in str(m)][-3:]))
    walked.remember(pid, LAUNCHER)
    wait_until(lambda: not pid_alive(old_pid), "end of the old launcher %d" % old_pid, DIALOG_WAIT_S)
    player.wait_frame(steps_start.MAIN_WINDOW, steps_start.START_WAIT_S, pid=pid)
    return pid


def check_updater_arguments(walked, player):
    """The updater got the four arguments: the caller, the old version, a trace id and the order,
    which opens (with the world's key pair) to the launch server's answer."""
    found = [UPDATER_ARGUMENT.search(str(m)) for m in player.log(UPDATER_LOG)]
    arguments = [m.group(1) for m in found if m]
    assert len(arguments) == 4, "the updater's arguments: %s" % arguments
    assert arguments[0] == "--from-mainprogram", "the updater's first argument: %s" % arguments[0]
    assert arguments[1] == "launcherVersion:" + steps_install.LAUNCHER_VERSION, "version argument %s" % arguments[1]
    assert re.fullmatch(r"traceId:\S+", arguments[2]), "trace argument %s" % arguments[2]
    prefix, _, order = arguments[3].partition(":")
    assert prefix == "encryptedUpdateInfo", "order argument %s" % arguments[3]
    key, iv = tov_crypto.split_key_pair(steps_game.world(walked)["keys"]["aesOpenApi"])
    opened = json.loads(tov_crypto.aes_cbc_decrypt(key, iv, tov_crypto.b64decode_strict(order)))
    with open(os.path.join(walked.root.folder("world"), "bound", "launch" + CHECK_UPDATE, "next.json"),
              encoding="utf-8") as f:
        answer = json.load(f)
    assert opened == answer, "the updater's order opens to %s, the launch server answered %s" % (opened, answer)


def check_archive_served(walked, earlier, next_launcher):
    """nginx served the newer launcher's archive once, whole (a size probe by HEAD aside)."""
    path = "/" + next_launcher["archive"]
    served = [e for e in walked.nginx_log()[earlier:] if e["uri"].partition("?")[0] == path and e["method"] != "HEAD"]
    assert len(served) == 1, "requests of %s: %s" % (path, served)
    assert served[0]["status"] == 200 and served[0]["bytes"] == next_launcher["size"], "served: %s" % served[0]


def archive_members(archive):
    """{path: (size, CRC-32) or None for a folder} of a 7z archive, as `7zz l -slt` lists it."""
    listed = subprocess.run(["7zz", "l", "-slt", "-ba", archive], capture_output=True, text=True, check=True,
                            timeout=120)
    members = {}
    for block in listed.stdout.split("\n\n"):
        fields = dict(line.split(" = ", 1) for line in block.splitlines() if " = " in line)
        if "Path" not in fields:
            continue
        folder = "D" in fields.get("Attributes", "").split(" ")[0]
        members[fields["Path"]] = None if folder else (int(fields["Size"]), int(fields.get("CRC") or "0", 16))
    return members


def check_installed_archive(walked, root, next_launcher):
    """Every member of the served archive lies in the install root with its size and CRC."""
    archive = os.path.join(walked.root.folder("world"), "cdn", *next_launcher["archive"].split("/"))
    members = archive_members(archive)
    assert members, "7zz lists nothing in %s" % archive
    for path, member in members.items():
        target = os.path.join(root, path)
        if member is None:
            assert os.path.isdir(target), "the archive's folder %s is missing" % path
            continue
        assert os.path.isfile(target), "the archive's file %s is missing" % path
        with open(target, "rb") as f:
            data = f.read()
        assert (len(data), zlib.crc32(data)) == member, "%s differs from the archive's member" % path


def check_no_second_offer(walked, player, pid):
    """The updated launcher checks again, hears of no newer version and shows no update dialog."""
    wait_until(lambda: [m for m in lines_of(player, pid) if CHECK_HANDLED.search(m)],
               "the updated launcher's handled update check", DIALOG_WAIT_S,
               lambda: [m for m in lines_of(player, pid) if "heck" in m][-3:])
    # Shown or waiting for the window to be shown: either is a second offer.
    offered = player.find(UPDATE_DIALOG, pid=pid)
    assert not offered, "the updated launcher offers an update again: %s" % offered


def check_template_asked(walked, earlier, version):
    """The updated launcher asks for the content template again, as the newer version."""
    def asked():
        records = walked.received().get(TEMPLATE, [])[earlier:]
        return [r for r in records if dict(r["headers"]).get("X-Launch-Version") == version]
    wait_until(asked, "a template request from launcher %s" % version, DIALOG_WAIT_S,
               lambda: [dict(r["headers"]).get("X-Launch-Version") for r in walked.received().get(TEMPLATE, [])])


# Playing ---------------------------------------------------------------------------------------

def start_game(walked, player, pid):
    """The status button starts the game; the game's pid once its shipping program runs."""
    before = set(shipping_processes(walked))
    entered = len(states(player, pid))
    player.click("m_statusBtn", DIALOG_WAIT_S, pid=pid)
    game = wait_until(lambda: max(set(shipping_processes(walked)) - before, default=None),
                      "a running %s" % SHIPPING, GAME_WAIT_S, lambda: walked.road_processes())
    wait_for_state(player, pid, "GameRunning", entered, GAME_WAIT_S)
    return game, entered


def shipping_processes(walked):
    """The games running from the road root. A process the game forks runs the game's program
    until it execs its own, so one whose parent is a game is not a game of its own."""
    games = {pid for pid, program in walked.road_processes().items() if program == SHIPPING}
    return [pid for pid in games if parent_pid(pid) not in games]


def parent_pid(pid):
    try:
        with open("/proc/%d/status" % pid, encoding="utf-8") as f:
            for line in f:
                if line.startswith("PPid:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def play_and_quit(walked, player, pid):
    """The game starts from the status button and, asked to quit, ends; the launcher offers it
    again."""
    game, entered = start_game(walked, player, pid)
    ctl.game_command(walked.path, "quit")
    wait_until(lambda: not pid_alive(game), "end of the game %d" % game, GAME_WAIT_S)
    wait_for_state(player, pid, "StartGame", entered + 1, GAME_WAIT_S)


# 10 crash ------------------------------------------------------------------------------------

def step_crash(walked):
    player = walked.driver()
    pid = running_launcher(walked)
    in_start_game(player, pid)
    reports_before = len(walked.received().get(CRASH_REPORT, []))
    game, entered = start_game(walked, player, pid)
    monitor = wait_for_monitor(player, game)
    tracer = process_end.ProcessEnd(game)
    ctl.game_command(walked.path, "crash")
    ending = tracer.wait_end(GAME_WAIT_S)
    assert ending == ("signal", signal.SIGABRT), "the game %d ended by %s" % (game, ending)
    wait_until(lambda: not pid_alive(monitor), "end of the scan-mode monitor %d" % monitor, UPLOAD_WAIT_S,
               lambda: lines_of(player, monitor, "Monitor")[-3:])
    reports = walked.received().get(CRASH_REPORT, [])[reports_before:]
    assert len(reports) == 1, "crash reports after the crash: %s" % [r.get("file_name", r) for r in reports]
    check_crash_report(walked, reports[0])
    wait_for_state(player, pid, "StartGame", entered + 1, GAME_WAIT_S)


def wait_for_monitor(player, game):
    """The pid of the monitor that armed its scan session on the game."""
    def armed():
        for record in player.log("Monitor"):
            found = ARMED.search(str(record))
            if found and int(found.group(1)) == game:
                return int(re.search(r"\[(\d+):", str(record)).group(1))
        return None
    return wait_until(armed, "a monitor armed on the game %d" % game, GAME_WAIT_S,
                      lambda: [str(r) for r in player.log("Monitor")][-3:])


def game_meta(walked):
    """The crash monitor's meta file the game wrote in the launcher's folder it was given."""
    with open(os.path.join(walked.root.folder("fakegame"), "record.json"), encoding="utf-8") as f:
        launcher_dir = json.load(f)["NXSDK_LAUNCHER_DIR"]
    with open(os.path.join(launcher_dir, "nxsdk_monitor_meta.json"), encoding="utf-8") as f:
        return json.load(f)


def crash_folder(meta):
    """The newest crash folder under the meta file's scan folder that holds a dump."""
    folders = [os.path.join(meta["scan_dir"], name) for name in os.listdir(meta["scan_dir"])]
    folders = [f for f in folders if any(n.endswith(".dmp") for n in os.listdir(f))]
    assert folders, "no crash folder with a dump in %s" % meta["scan_dir"]
    return max(folders, key=os.path.getmtime)


def file_facts(path):
    with open(path, "rb") as f:
        data = f.read()
    return data, {"size": len(data), "sha256": hashlib.sha256(data).hexdigest()}


def check_crash_report(walked, report):
    """The report carries the dump's bytes, the game log's tail with its marker, the crash
    context of the folder, the meta file's bundle name; the mark holds the dump's time."""
    assert "error" not in report, "the crash service refused the report: %s" % report
    meta = game_meta(walked)
    folder = crash_folder(meta)
    dump = [n for n in os.listdir(folder) if n.endswith(".dmp")][0]
    _, dump_facts = file_facts(os.path.join(folder, dump))
    parts = report["parts"]
    assert {k: parts[0][k] for k in dump_facts} == dump_facts, "the uploaded dump %s, the folder's %s %s" % (
        parts[0], dump, dump_facts)
    # The files beside the dump go as they lie in the folder; the game's log among them.
    for part in parts[1:]:
        _, facts = file_facts(os.path.join(folder, part["file_name"]))
        assert {k: part[k] for k in facts} == facts, "the uploaded %s, the folder's %s" % (part, facts)
    logs = [p["file_name"] for p in parts[1:] if p["file_name"].endswith(".log")]
    assert len(logs) == 1, "the report's files: %s" % [p["file_name"] for p in parts]
    log, _ = file_facts(os.path.join(folder, logs[0]))
    assert META_MARKER in log, "the uploaded game log holds no %s" % META_MARKER
    check_crash_context(report["metadata"], folder)
    assert report["metadata"].get("bundle_name") == meta["bundle_name"], "bundle_name %r, the meta file's %r" % (
        report["metadata"].get("bundle_name"), meta["bundle_name"])
    check_crash_mark(meta, os.path.join(folder, dump))


def check_crash_context(metadata, folder):
    context = xml.etree.ElementTree.parse(os.path.join(folder, "CrashContext.runtime-xml")).getroot()
    expected = {"runtimeCrashType": context.findtext("RuntimeProperties/CrashType", "").strip(),
                "exeBaseDir": context.findtext("RuntimeProperties/BaseDir", "").strip()}
    assert all(expected.values()), "the crash context lacks its values: %s" % expected
    assert {k: metadata.get(k) for k in expected} == expected, "the report's crash context %s, the folder's %s" % (
        {k: metadata.get(k) for k in expected}, expected)


def dump_time(path):
    """The dump's time in seconds: its birth time where the file system keeps one, else its
    modification time (GNU stat's %W and %Y)."""
    shown = subprocess.run(["stat", "-c", "%W %Y", path], capture_output=True, text=True, check=True).stdout.split()
    born, modified = int(shown[0]), int(shown[1])
    return born if born > 0 else modified


def check_crash_mark(meta, dump):
    path = os.path.join(meta["log_dir"], *CRASH_MARK.split("/"))
    assert os.path.isfile(path), "no crash mark %s" % path
    with open(path, encoding="utf-8") as f:
        mark = f.read().strip()
    assert mark == str(dump_time(dump)), "the crash mark holds %r, the dump's time is %d" % (mark, dump_time(dump))
