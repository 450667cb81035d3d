"""The road's play and update: the status button starts the installed game, which asks for a
restart and quits through its control folder; then the world releases B, the player closes the
launcher, starts it again from the desktop and updates the game with the button."""
import json
import os
import re
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ctl  # noqa: E402
import driver  # noqa: E402
import hook  # noqa: E402
import steps_game  # noqa: E402
import steps_install  # noqa: E402
import steps_signin  # noqa: E402
import steps_start  # noqa: E402
from steps_road import Skip, pid_alive, wait_until  # noqa: E402

LAUNCHER = steps_start.LAUNCHER
GAME_WAIT_S = 120
EVENTS_WAIT_S = steps_game.EVENTS_WAIT_S
UPDATE_WAIT_S = steps_game.INSTALL_WAIT_S
SHIPPING = "Veldmark/Binaries/Win64/VeldmarkClient-Win64-Shipping"
MONITOR = "VeldmarkMonitorGlobal"
# The game's log, written afresh at every start, under the local application data.
GAME_LOG = "Veldmark/Saved/Logs/Veldmark.log"
PAYLOAD_MEMBERS = {"account", "env", "Ticket", "InstallDir", "Timestamp", "SubPlatform", "TrackId", "DeviceUDID",
                   "IpcPipeName"}
PIPE_NAME = re.compile(r"^\\\\\.\\pipe\\VMLauncher_[0-9a-f]{32}$")
BLOCK_NAME = re.compile(r"^Veldmark_[0-9a-f]{32}$")
NEW_STATE = re.compile(r"newState=\s*(\w+)")
MONITOR_LAUNCHED = re.compile(r"\[GameCrashMonitor\] launched, pid:\s*(\d+)")
ONE_TIME_ARGUMENT = "-DemoWelcome=1"


def step_play(walked):
    player = walked.driver()
    pid = launcher_in_start_game(walked, player)
    root = steps_game.chosen_path(player)
    earlier = len(collected(walked))
    first = start_game(walked, player, pid, root)
    second = restart_game(walked, pid, root, first)
    walked.save_for_check("05_play", {"earlier": earlier, "first": first, "second": second})
    quit_game(walked, pid, [first, second])


def step_play_events(walked):
    """Beside the next step: the pipe's events of both starts wait in the launcher's queue of ten."""
    seen = walked.saved_for_check("05_play")
    check_pipe_events(walked, seen["earlier"], seen["first"], seen["second"])


def step_update(walked):
    player = walked.driver()
    pid = launcher_in_start_game(walked, player)
    root = steps_game.chosen_path(player)
    installed = ctl.world_request(walked.path)["state"]["release"]
    if installed != "A":
        raise Skip("the world serves release %s; the update goes from A to B" % installed)
    assert ctl.world_request(walked.path, {"release": "B"})["state"]["release"] == "B", "the world kept A"
    served = len(walked.nginx_log())
    earlier = len(collected(walked))
    close_directly(walked, player, pid)
    pid = steps_signin.start_again(walked, player)
    wait_state(walked, pid, "UpdateGame", 0, steps_start.START_WAIT_S)
    wait_until(lambda: [m for m in player.find("m_statusBtn/QLabel", pid=pid) if m["text"] == player.text("update game")],
               "the status button offering the update", steps_start.START_WAIT_S,
               lambda: player.find("m_statusBtn/QLabel", pid=pid))
    clicked = len(launcher_records(walked, pid))
    player.click("m_statusBtn", GAME_WAIT_S, pid=pid)
    wait_update_end(walked, pid, clicked)
    steps_game.check_release(walked, root, "B")
    stored = steps_install.info_file(os.path.join(root, "SDKGamedata", "Version", "game.conf.dat"))
    assert stored.get("gamePackageVersion") == version(walked, "B"), "game.conf.dat holds %s" % stored
    check_update_served(walked, served, "A", "B")
    check_update_events(walked, earlier, "A", "B")


# The launcher ---------------------------------------------------------------------------------------

def launcher_in_start_game(walked, player):
    """The running launcher, which the steps before left offering to start the game."""
    live = hook.HookClient(walked.hook_folder()).sockets(LAUNCHER)
    if not live:
        raise Skip("no running launcher (the step before did not leave one)")
    pid = max(live)
    states = [new_state(m) for m in launcher_records(walked, pid) if new_state(m)]
    if not states or states[-1] != "StartGame":
        raise Skip("the launcher %d is not offering to start the game; its last states: %s" % (pid, states[-3:]))
    return pid


def process_records(folder, pid):
    """The records of one process's local logs ("<name>_<pid>_<day>.log") under a folder."""
    key = driver.build_setting("local_log_key")
    iv = driver.build_setting("local_log_iv")
    name = re.compile(r"_%d_\d{8}\.log$" % pid)
    files = [os.path.join(parent, file) for parent, _, files in os.walk(folder) for file in files if name.search(file)]
    records = []
    for path in sorted(files):
        records += [str(record) for record in driver.decrypt_log(path, key, iv)]
    return records


def launcher_records(walked, pid):
    return process_records(walked.root.folder("appdata"), pid)


def new_state(message):
    """The state a state machine record names as the new one; None for other records."""
    found = NEW_STATE.search(message)
    return found.group(1) if found else None


def wait_state(walked, pid, state, after, timeout):
    """The state machine entering a state, in the launcher's records after the first `after`."""
    def entered():
        return [m for m in launcher_records(walked, pid)[after:] if new_state(m) == state]
    wait_until(entered, "the state machine's %s" % state, timeout,
               lambda: [m[-200:] for m in launcher_records(walked, pid) if "[StateMachine]" in m][-3:])


def wait_update_end(walked, pid, clicked):
    """StartGame after the update's click, then the update's last line (the game state file is
    written after the state changed)."""
    wait_state(walked, pid, "StartGame", clicked, UPDATE_WAIT_S)
    wait_until(lambda: steps_game.install_ended([m for m in launcher_records(walked, pid)[clicked:]
                                                 if new_state(m) == "StartGame" or steps_game.INSTALL_END in m]),
               "the update's last line", UPDATE_WAIT_S, lambda: launcher_records(walked, pid)[-3:])


def close_directly(walked, player, pid):
    """The close button ends the launcher at once: the player chose that at the first close."""
    player.click("launcherCloseButton", steps_signin.CLOSE_WAIT_S, pid=pid)
    wait_until(lambda: not pid_alive(pid), "end of the launcher %d" % pid, steps_signin.CLOSE_WAIT_S,
               lambda: hook.HookClient(walked.hook_folder()).windows(pid=pid))


def version(walked, release):
    return steps_game.world(walked)["releases"][release]["version"]


def collected(walked):
    """Every event the collector received so far, in order."""
    return [event for record in walked.received().get("/collect", []) for event in record.get("events", [])]


# Playing ---------------------------------------------------------------------------------------------

def record_path(walked):
    return os.path.join(walked.root.folder("fakegame"), "record.json")


def game_record(walked, other_than=None):
    """The fake game's record of its start, once one of a process other than `other_than` is there."""
    def written():
        try:
            with open(record_path(walked), encoding="utf-8") as f:
                record = json.load(f)
        except (OSError, ValueError):
            return None
        return record if record.get("pid") != other_than else None
    return wait_until(written, "the fake game's record of a new start", GAME_WAIT_S, lambda: other_than)


def start_game(walked, player, pid, root):
    """The status button starts the game; what the game was given and what runs beside it."""
    previous = game_record_pid(walked)
    clicked = len(launcher_records(walked, pid))
    player.click("m_statusBtn", GAME_WAIT_S, pid=pid)
    record = game_record(walked, previous)
    check_block(record)
    check_start(walked, pid, root, record, one_time=True)
    wait_state(walked, pid, "GameRunning", clicked, GAME_WAIT_S)
    check_monitor(walked, pid, clicked, record)
    return record


def game_record_pid(walked):
    try:
        with open(record_path(walked), encoding="utf-8") as f:
            return json.load(f).get("pid")
    except (OSError, ValueError):
        return None


def check_start(walked, pid, root, record, one_time):
    """The arguments, folder, environment and launch data the game got, and its handshake."""
    expected = ["-ClickId=" + steps_install.CLICK_ID] + ([ONE_TIME_ARGUMENT] if one_time else []) + ["-VeldmarkDemo=1"]
    arguments = record["arguments"]
    assert arguments[0].startswith("-Key=") and len(arguments[0]) > len("-Key=") and arguments[1:] == expected, \
        "the game's arguments: %s" % arguments
    assert record["workingFolder"] == root, "the game's working folder: %s" % record["workingFolder"]
    launcher_folder = os.path.dirname(os.readlink("/proc/%d/exe" % pid))
    assert record["NXSDK_LAUNCHER_DIR"] == launcher_folder, "NXSDK_LAUNCHER_DIR: %s" % record["NXSDK_LAUNCHER_DIR"]
    assert BLOCK_NAME.match(record.get("blockName", "")), "the launch data's block: %s" % record
    payload = record.get("payload")
    assert payload, "the game read no launch data: %s" % record.get("payloadError")
    assert set(payload) == PAYLOAD_MEMBERS, "the launch data's members: %s" % sorted(payload)
    udid = steps_install.registry_values(walked, steps_install.PRODUCT_KEY)["DeviceUDID"]
    assert (payload["InstallDir"], payload["env"], payload["DeviceUDID"]) == (
        os.path.join(root, "SDKGamedata", "Paks"), "official_global_release", udid), "the launch data: %s" % payload
    assert PIPE_NAME.match(payload["IpcPipeName"]), "the pipe name: %s" % payload["IpcPipeName"]
    assert os.readlink("/proc/%d/exe" % record["pid"]) == os.path.join(root, SHIPPING), \
        "the game that wrote the record runs %s" % os.readlink("/proc/%d/exe" % record["pid"])
    check_handshake(walked, record)


def check_handshake(walked, record):
    """The game's own log: its start, then the pipe's handshake acknowledged with status 0."""
    log = os.path.join(walked.root.folder("localappdata"), GAME_LOG)
    started = "started, pid %d" % record["pid"]
    wait_until(lambda: started in read(log) and "LogVeldmark: pipe connected" in read(log),
               "the handshake of game %d in %s" % (record["pid"], log), GAME_WAIT_S, lambda: read(log)[-600:])


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def check_block(record):
    """The launch data's block stays in /dev/shm for the player alone while the game starts."""
    path = os.path.join("/dev/shm", record.get("blockName", ""))
    assert os.path.isfile(path), "no block %s" % path
    mode = stat.S_IMODE(os.stat(path).st_mode)
    assert mode == 0o600, "the block %s has mode %o" % (path, mode)


def monitor_pids(walked, pid, after):
    return [int(found.group(1)) for found in map(MONITOR_LAUNCHED.search, launcher_records(walked, pid)[after:]) if found]


def check_monitor(walked, pid, after, record):
    """The launcher started the crash monitor in scan mode beside the game, and it armed on it."""
    started = monitor_pids(walked, pid, after)
    assert len(started) == 1, "crash monitors started for one start: %s" % started
    monitor = started[0]
    assert pid_alive(monitor), "the crash monitor %d is gone while the game runs" % monitor
    assert os.readlink("/proc/%d/exe" % monitor) == os.path.join(os.path.dirname(os.readlink("/proc/%d/exe" % pid)),
                                                                   MONITOR), "the monitor runs another program"
    with open("/proc/%d/cmdline" % monitor, "rb") as f:
        assert b"--scan-mode" in f.read().split(b"\0"), "the monitor was not started in scan mode"
    armed = "Armed scan session, pid: %d" % record["pid"]
    wait_until(lambda: [m for m in process_records(walked.root.folder("localappdata"), monitor) if armed in m],
               "the monitor's %r" % armed, GAME_WAIT_S,
               lambda: process_records(walked.root.folder("localappdata"), monitor)[-3:])


def restart_game(walked, pid, root, first):
    """The game asks for a restart: the launcher accepts and starts it again under a new pipe,
    the one-time argument spent."""
    asked = len(launcher_records(walked, pid))
    ctl.game_command(walked.path, "restart")
    second = game_record(walked, first["pid"])
    check_block(second)
    wait_until(lambda: [m for m in launcher_records(walked, pid)[asked:] if "ipc restart accepted" in m],
               "the launcher's acceptance of the restart", GAME_WAIT_S)
    assert not pid_alive(first["pid"]), "the first game %d still runs beside the second" % first["pid"]
    check_start(walked, pid, root, second, one_time=False)
    assert second["payload"]["IpcPipeName"] != first["payload"]["IpcPipeName"], "the restart kept the pipe name"
    wait_state(walked, pid, "GameRunning", asked, GAME_WAIT_S)
    return second


def check_pipe_events(walked, earlier, first, second):
    """The collector's "sdk_server" pipe events: each start's pipe ready and connected, and the
    first game's restart request."""
    expected = {("identity_token_request", first["payload"]["IpcPipeName"]),
                ("pipe_connected", first["payload"]["IpcPipeName"]),
                ("restart_request", first["payload"]["IpcPipeName"]),
                ("identity_token_request", second["payload"]["IpcPipeName"]),
                ("pipe_connected", second["payload"]["IpcPipeName"])}

    def pipe_events():
        return [e for e in collected(walked)[earlier:] if e.get("event_id") == "sdk_server" and e.get("category") == "ipc"]

    def seen():
        return {(e.get("sub_category"), e.get("pipename")) for e in pipe_events()}
    wait_until(lambda: expected <= seen(), "the pipe events %s" % sorted(expected), EVENTS_WAIT_S, seen)
    refused = [e for e in pipe_events() if e.get("sub_category") == "identity_token_request" and e.get("result") != "success"]
    assert not refused, "a pipe was not ready: %s" % refused


def game_processes(walked):
    return {p: name for p, name in walked.road_processes().items() if name.startswith("VeldmarkClient")}


def quit_game(walked, pid, records):
    """The game quits: the launcher offers the start again; the block and the monitor are gone."""
    quitting = len(launcher_records(walked, pid))
    monitors = monitor_pids(walked, pid, 0)
    ctl.game_command(walked.path, "quit")
    wait_until(lambda: not game_processes(walked), "the end of the game", GAME_WAIT_S, lambda: game_processes(walked))
    wait_state(walked, pid, "StartGame", quitting, GAME_WAIT_S)
    wait_until(lambda: not [m for m in monitors if pid_alive(m)], "the end of the crash monitors %s" % monitors,
               GAME_WAIT_S, lambda: [m for m in monitors if pid_alive(m)])
    blocks = [os.path.join("/dev/shm", r["blockName"]) for r in records]
    wait_until(lambda: not [b for b in blocks if os.path.exists(b)], "the release of the blocks %s" % blocks,
               GAME_WAIT_S, lambda: [b for b in blocks if os.path.exists(b)])


# Updating --------------------------------------------------------------------------------------------

def check_update_served(walked, served, installed, release):
    """Since the release changed nginx served the update's manifest and its volumes only, each
    volume once in full, all signed."""
    game = [entry for entry in walked.nginx_log()[served:] if entry["uri"].startswith("/game/")]
    steps_game.check_signed(walked, game)
    paths = [entry["uri"].partition("?")[0] for entry in game]
    prefix = "/game/%s/" % release
    manifest = prefix + "from-%s_encrypt.json" % installed
    delta = sorted(chunk["url"] for chunk in steps_game.world(walked)["releases"][release]["from" + installed]["chunks"])
    assert manifest in paths, "no %s among %s" % (manifest, paths)
    volumes = [path for path in paths if "/chunks/" in path]
    assert set(volumes) <= set(delta), "volumes beyond the update's: %s" % sorted(set(volumes) - set(delta))
    whole = sorted(e["uri"].partition("?")[0] for e in game if "/chunks/" in e["uri"] and not e["range"])
    assert whole == delta, "volumes served in full: %s, the update's: %s" % (whole, delta)
    others = set(paths) - set(delta) - {manifest, prefix + "files_encrypt.json"}
    assert not others, "served beside the update: %s" % sorted(others)


def check_update_events(walked, earlier, installed, release):
    """The update's start and end events: from the installed version to the new one, and success."""
    def updates():
        found = {e.get("sub_category"): e for e in collected(walked)[earlier:] if e.get("event_id") == "update"}
        return found if {"update_start", "update_end"} <= set(found) else None
    found = wait_until(updates, "the update_start and update_end events", EVENTS_WAIT_S,
                       lambda: sorted({e.get("sub_category") for e in collected(walked)[earlier:]
                                       if e.get("event_id") == "update"}))
    start, end = [{key: found[sub].get(key) for key in ("game_version", "update_version", "result")}
                  for sub in ("update_start", "update_end")]
    old, new = version(walked, installed), version(walked, release)
    assert start == {"game_version": old, "update_version": new, "result": None}, "update_start: %s" % start
    # Once the update is in, the installed version is the new one.
    assert end == {"game_version": new, "update_version": new, "result": "success"}, "update_end: %s" % end
