"""The road's end: the player closes the launcher and removes the suite through the desktop's
uninstall entry, the game and the user data with it. What the road root holds afterwards is one
table, so a new leftover is a decision, not an accident."""
import glob
import os
import re
import shlex
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hook  # noqa: E402
import road  # noqa: E402
import steps_game  # noqa: E402
import steps_install  # noqa: E402
import steps_signin  # noqa: E402
import steps_start  # noqa: E402
from steps_road import Skip, pid_alive, wait_until  # noqa: E402

LAUNCHER = steps_start.LAUNCHER
UNINSTALLER = "Uninstaller"
WINDOW = "VeldmakLauncherUninstaller"
CLOSE_WAIT_S = steps_signin.CLOSE_WAIT_S
WINDOW_WAIT_S = 90
DELETION_WAIT_S = 180
ROOT_GONE_WAIT_S = 90
EVENTS_WAIT_S = 120
OPTION_GAME = WINDOW + "_gameResourceCheck"
OPTION_USER_DATA = WINDOW + "_userDataCheck"
CONFIRM_BUTTON = "kite_components::KiteSmallBlockingInformationDialog/dialog_default_buttons_default_no_"

# The harness's and the servers' own parts of the road root, never the suite's: the world and
# its servers (double, nginx, CA, settings, logs), the keeper's and the steps' records, the
# installer as it was downloaded, the fake game's control folder and the test hook's sockets.
HARNESS_PARTS = ("world", "double", "nginx", "ca", "logs", "settings.ini", "keeper.json", "started.json",
                 "run.lock", "passed", "saved", "artifacts", "installer", "fakegame", "runtime/hook")

# What stays after a full uninstall: (path pattern in the road root, owning program, why it
# stays, whether every road leaves it).
LEFTOVERS = (
    (r"registry/HKLM/software/microsoft/windows/currentversion/uninstall/veldmarklauncherglobal\.ini",
     "Uninstaller", "the finishing steps empty the uninstall entry of its values and subkeys; the key stays", True),
    (r"registry/HKLM/software/nimbral/veldmarklauncherglobal\.ini", "Installer",
     "the product key keeps the device's \"DeviceUDID\", so a new installation is the same device; "
     "only \"installKey\" goes", True),
    (r"config/Nimbral/dataprotection\.key", "the platform layer's user data protection",
     "the user's master key of every Nimbral program; the records it sealed went with the user data", True),
    (r"runtime/[^/]+\.lock", "each program's single-instance and file locks",
     "a lock file is only locked and unlocked, never removed, so two starts always lock the same file", True),
    (r"tmp/del_self_\d+\.log", "Uninstaller (its self-deletion script)",
     "the script removes the ended program and the emptied root, and leaves its log in the temporary folder", True),
    (r"cache/mesa_shader_cache/.+", "the Mesa GL driver",
     "the driver's per-user shader cache, shared by every program that draws with it", False),
    (r"cache/qtshadercache-[^/]+/.+", "Qt's graphics layer",
     "Qt's per-user shader cache in the generic cache folder, shared by every Qt program", False),
    (r"cache/fontconfig/.+", "the fontconfig library",
     "fontconfig's per-user font cache, written where the system's cache is missing or older than the "
     "fonts (as on a freshly installed machine), shared by every program that finds fonts through it", False),
)
SELF_DELETION_LOG = LEFTOVERS[4][0]
PRODUCT_VALUES_LEFT = ["DeviceUDID"]
USER_DATA = "appdata/VeldmarkLauncherGlobal"
GAME_LOCAL_DATA = "localappdata/Veldmark"


def step_uninstall(walked):
    player = walked.driver()
    live = hook.HookClient(walked.hook_folder()).sockets(LAUNCHER)
    if not live:
        raise Skip("no running launcher (the step before did not leave one)")
    pid = max(live)
    entry = steps_install.registry_values(walked, road.UNINSTALL_KEY)
    # What the uninstall removes is looked up before: the launcher's log and the entry go with it.
    game = steps_game.chosen_path(player)
    install_root = entry["InstallPath"]
    close_launcher(walked, player, pid, os.path.join(install_root, entry["DisplayVersion"]))
    uninstaller = start_uninstaller(walked, entry["UninstallString"])
    uninstall(walked, player, uninstaller.pid)
    wait_until(lambda: not os.path.exists(install_root), "removal of the install root %s" % install_root,
               ROOT_GONE_WAIT_S, lambda: sorted(os.listdir(install_root)) if os.path.isdir(install_root) else None)
    check_self_deletion(walked, uninstaller.pid)
    check_nothing_runs(walked, install_root)
    check_removed(walked, game)
    check_leftovers(walked, uninstaller.pid)


# Closing the launcher ---------------------------------------------------------------------------

def close_launcher(walked, player, pid, version_folder):
    """The close button; the stored choice says whether it leaves at once or asks first."""
    settings_file = os.path.join(version_folder, "app.conf.dat")
    direct = os.path.isfile(settings_file) and steps_install.info_file(settings_file).get("DirectClose") is True
    player.click("launcherCloseButton", CLOSE_WAIT_S, pid=pid)
    if not direct:
        steps_signin.choose_exit(walked, player, pid)
        return
    wait_until(lambda: not pid_alive(pid), "end of the launcher %d, which closes directly" % pid, CLOSE_WAIT_S,
               lambda: hook.HookClient(walked.hook_folder()).windows(pid=pid))
    assert steps_signin.lock_free(os.path.join(walked.root.runtime, steps_signin.SINGLE_INSTANCE_LOCK)), \
        "the single-instance lock is held after the launcher closed"


# The uninstaller ----------------------------------------------------------------------------------

def start_uninstaller(walked, command):
    """The desktop's start of the uninstall entry's command line."""
    arguments = shlex.split(command)
    assert arguments and os.access(arguments[0], os.X_OK), "the uninstall entry starts %r" % command
    return walked.start(arguments[0], arguments[1:], name=UNINSTALLER)


def uninstall(walked, player, pid):
    """Both options (the game's takes the user data's along), the button, the confirmation, and
    the finishing button once the deletion is done."""
    player.wait_frame(WINDOW, WINDOW_WAIT_S, pid=pid)
    player.click(OPTION_GAME, WINDOW_WAIT_S, pid=pid)
    wait_until(lambda: options_state(player, pid) == {OPTION_GAME: (True, True), OPTION_USER_DATA: (True, False)},
               "both options checked, the user data's locked", WINDOW_WAIT_S, lambda: options_state(player, pid))
    player.click(WINDOW + "_uninstallButton", WINDOW_WAIT_S, pid=pid)
    player.wait(CONFIRM_BUTTON, WINDOW_WAIT_S, pid=pid)
    labels = [m["text"] for m in player.find(CONFIRM_BUTTON + "/QLabel", pid=pid) if m["visible"]]
    assert labels == [player.text("Confirm")], "the confirmation's second button reads %s" % labels
    player.click(CONFIRM_BUTTON, WINDOW_WAIT_S, pid=pid)
    finished = WINDOW + "_finishedButton"
    player.wait(finished, DELETION_WAIT_S, pid=pid)
    check_end_event(walked)
    player.click(finished, WINDOW_WAIT_S, pid=pid)
    wait_until(lambda: not pid_alive(pid), "end of the uninstaller %d" % pid, WINDOW_WAIT_S,
               lambda: hook.HookClient(walked.hook_folder()).windows(pid=pid))


def options_state(player, pid):
    """{option: (checked, enabled)} of the two options."""
    return {name: (match["checked"], match["enabled"])
            for name in (OPTION_GAME, OPTION_USER_DATA) for match in player.find(name, pid=pid)[:1]}


def check_end_event(walked):
    """The collector heard that the deletion ended well (sent live: the event cache went with
    the user data)."""
    def ends():
        return [event for record in walked.received().get("/collect", []) for event in record.get("events", [])
                if event.get("event_id") == "installer" and event.get("sub_category") == "unload_end"]
    found = wait_until(ends, "the uninstaller's unload_end event", EVENTS_WAIT_S,
                       lambda: sorted({e.get("category") for r in walked.received().get("/collect", [])
                                       for e in r.get("events", []) if e.get("event_id") == "installer"}))
    assert [e.get("result") for e in found] == ["success"], "the unload_end events: %s" % found


# What is gone and what stays ------------------------------------------------------------------------

def check_self_deletion(walked, pid):
    """The detached script took the program, then the emptied root, and ended."""
    log = os.path.join(walked.root.folder("tmp"), "del_self_%d.log" % pid)
    lines = wait_until(lambda: self_deletion_lines(log)[-1:] == ["delete self"] and self_deletion_lines(log),
                       "the self-deletion's last line in %s" % log, ROOT_GONE_WAIT_S, lambda: self_deletion_lines(log))
    assert "delete success" in lines and "remove install root success" in lines, "%s says %s" % (log, lines)


def self_deletion_lines(path):
    if not os.path.isfile(path):
        return []
    with open(path, encoding="utf-8", errors="replace") as f:
        return [line.strip() for line in f if line.strip()]


def check_nothing_runs(walked, install_root):
    """Neither the uninstaller nor any program of the removed installation still runs."""
    left = {pid: program for pid, program in walked.road_processes().items()
            if program_path(pid).startswith(install_root + os.sep)}
    assert not left, "programs of the removed installation still run: %s" % left


def program_path(pid):
    try:
        return os.readlink("/proc/%d/exe" % pid)
    except OSError:
        return ""


def check_removed(walked, game):
    for what, path in (("the game", game), ("the user data", walked.root.folder(USER_DATA)),
                       ("the game's local data", walked.root.folder(GAME_LOCAL_DATA))):
        assert not os.path.exists(path), "%s is left: %s" % (what, path)


def check_leftovers(walked, pid):
    """Every file of the road root but the harness's is a row of the table, and every row is
    there, with only what it keeps."""
    files = suite_files(walked)
    unnamed = [path for path in files if leftover_row(path) is None]
    assert not unnamed, "files no leftover row names: %s" % unnamed
    rows = {leftover_row(path) for path in files}
    missing = [row[0] for index, row in enumerate(LEFTOVERS) if row[3] and index not in rows]
    assert not missing, "leftover rows with no file: %s (the files: %s)" % (missing, files)
    entry = steps_install.registry_values(walked, road.UNINSTALL_KEY)
    assert entry == {}, "the emptied uninstall entry holds %s" % entry
    product = steps_install.registry_values(walked, steps_install.PRODUCT_KEY)
    assert sorted(product) == PRODUCT_VALUES_LEFT, "the product key holds %s" % product
    logs = [path for path in files if re.fullmatch(SELF_DELETION_LOG, path)]
    assert logs == ["tmp/del_self_%d.log" % pid], "self-deletion logs: %s" % logs
    for lock in glob.glob(os.path.join(glob.escape(walked.root.runtime), "*.lock")):
        assert steps_signin.lock_free(lock), "%s is still held" % lock


def suite_files(walked):
    """The files of the road root (relative, links as files) outside the harness's parts; the
    runtime folder's as "runtime/..." also where the harness keeps it elsewhere."""
    found = files_under(walked.path, "")
    if not walked.root.runtime.startswith(walked.path + os.sep):
        found += files_under(walked.root.runtime, "runtime/")
    return sorted(found)


def files_under(top, prefix):
    found = []
    for parent, folders, names in os.walk(top):
        relative = os.path.relpath(parent, top)
        relative = prefix + ("" if relative == "." else relative + "/")
        folders[:] = [f for f in folders if relative + f not in HARNESS_PARTS]
        found += [relative + name for name in names if relative + name not in HARNESS_PARTS]
    return found


def leftover_row(path):
    for index, (pattern, _, _, _) in enumerate(LEFTOVERS):
        if re.fullmatch(pattern, path):
            return index
    return None
