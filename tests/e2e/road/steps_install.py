"""The road's first steps: the world and its servers, then the installer as a player runs it, and
the clean-up that ends the road."""
import configparser
import hashlib
import json
import os
import shutil
import stat
import subprocess
import sys
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hook  # noqa: E402
import road  # noqa: E402
import road_keeper  # noqa: E402
from steps_road import Skip, pid_alive, process_start, wait_until  # noqa: E402

KEEPER_WAIT_S = 120
INSTALL_WAIT_S = 240
WINDOW_WAIT_S = 90
CLICK_ID = "e2eclick"
INSTALLER_COPY = "Veldmark_Installer_1_" + CLICK_ID
PRODUCT = "VeldmarkLauncherGlobal"
LAUNCHER_VERSION = "1.2.8.2345"
LINK_ICON = "AppIco.png"
DESKTOP_ENTRY_READER = os.path.join(road.SOURCE, "tests", "support", "read_desktop_entry.py")
PRODUCT_KEY = "HKLM/software/nimbral/veldmarklauncherglobal.ini"
INFO_FILE_READER = os.path.join(road.SOURCE, "tests", "peers", "info_file.py")
# What the double must play for the steps: the world's state, the launch server behind its
# envelope, the login server's token issue, the signing of content addresses, and the download
# statistics, whose absence the getting of the game checks.
NEEDED_MODULES = ("world_state", "launch_transport", "tov_service", "launch_server", "login_server",
                  "signing_service", "download_stats")


# 00 world ---------------------------------------------------------------------------------------

def step_world(walked):
    world = os.path.join(walked.world, "world.json")
    if not os.path.isfile(world):
        raise Skip("no world: %s is missing (build the target that generates it)" % world)
    missing = [path for path in hook.hook_libraries(walked.build) if not os.path.isfile(path)]
    if missing:
        raise Skip("the test hook is not built: %s" % ", ".join(missing))
    stop_earlier_keeper(walked)
    if os.path.isdir(walked.path):
        shutil.rmtree(walked.path)
    os.makedirs(walked.path)
    state = walked.start_keeper(KEEPER_WAIT_S)
    with urllib.request.urlopen(state["origins"][0] + "/pages/news.html", context=walked.context(),
                                timeout=10) as reply:
        assert reply.status == 200, "nginx answered %d for the news page" % reply.status
    with urllib.request.urlopen(state["origins"][1] + "/pages/news.html", timeout=10) as reply:
        assert reply.status == 200, "nginx's plain port answered %d" % reply.status
    world_state = walked.double_get("/_world")
    assert world_state["state"]["release"] == "A", "the world's state at start: %s" % world_state
    check_modules()


def check_modules():
    shown = subprocess.run([sys.executable, road.DOUBLE_SCRIPT, "--describe"], capture_output=True, text=True,
                           timeout=60, env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
    assert shown.returncode == 0, "services_double.py --describe ended with %d: %s" % (shown.returncode, shown.stderr)
    modules = json.loads(shown.stdout)["modules"]
    missing = [name for name in NEEDED_MODULES if name not in modules]
    assert not missing, "the double plays %s, not %s" % (modules, missing)


def stop_earlier_keeper(walked):
    """A keeper of an earlier road that never reached its clean-up still holds the root."""
    if not os.path.isdir(walked.path):
        return
    try:
        walked.stop_started()
    except OSError:
        pass
    state_file = road_keeper.state_path(walked.path)
    if os.path.isfile(state_file):
        with open(state_file, encoding="utf-8") as f:
            pid = json.load(f)["pid"]
        wait_until(lambda: not pid_alive(pid), "end of the earlier keeper %d" % pid, 30)


# 01 install -------------------------------------------------------------------------------------

def step_install(walked):
    installer = os.path.join(walked.build, "bin", "Installer")
    if not os.access(installer, os.X_OK):
        raise Skip("no built installer %s" % installer)
    walked.keeper_state()
    copy = os.path.join(walked.root.folder("installer"), INSTALLER_COPY)
    os.makedirs(os.path.dirname(copy), exist_ok=True)
    shutil.copy2(installer, copy)
    process = walked.start(copy)
    player = walked.driver()
    player.wait_frame("Installer", WINDOW_WAIT_S, program=INSTALLER_COPY)
    agree(player)
    player.click("Installer_quickInstallButton", WINDOW_WAIT_S, program=INSTALLER_COPY)
    wait_until(lambda: finish_shown(player) or process.poll() is not None, "the installer's finish page",
               INSTALL_WAIT_S, lambda: player.find("Installer_pageStack", program=INSTALLER_COPY))
    assert process.poll() is None, "the installer ended with %d before its finish page" % process.returncode
    check_installed_tree(walked)
    check_uninstall_entry(walked)
    check_entries(walked)
    check_installer_events(walked)


def agree(player):
    """Ticks the agreement on its box: the box's text carries links, so the click goes to the
    icon at its left end, not the centre."""
    check = player.wait("Installer_agreementCheck", WINDOW_WAIT_S, program=INSTALLER_COPY)
    player.xdotool("mousemove", "--sync", str(check["x"] + 9), str(check["y"] + check["height"] // 2), "click", "1")
    wait_until(lambda: player.find("Installer_agreementCheck", program=INSTALLER_COPY)[0]["checked"],
               "the agreement ticked", WINDOW_WAIT_S, lambda: player.find("Installer_agreementCheck", program=INSTALLER_COPY))


def finish_shown(player):
    return any(m["visible"] for m in player.find("Installer_finishButton", program=INSTALLER_COPY))


def tree(folder):
    """{relative path: (sha256, executable)} of every file under folder; links as their targets."""
    found = {}
    for parent, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(parent, name)
            with open(path, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            executable = bool(os.stat(path).st_mode & stat.S_IXUSR)
            found[os.path.relpath(path, folder)] = (digest, executable)
    return found


def install_root(walked):
    return os.path.join(walked.root.folder("programfiles"), PRODUCT)


def check_installed_tree(walked):
    staged = tree(os.path.join(walked.build, "stage"))
    installed = tree(install_root(walked))
    config = installed.pop("config.ini", None)
    # The links' picture: on this desktop a link names its icon by path, so the installer
    # writes one beside the stub.
    icon = installed.pop(LINK_ICON, None)
    assert icon is not None, "no %s for the links in the install root" % LINK_ICON
    assert set(installed) == set(staged), "installed tree differs from the staged one: missing %s, extra %s" % (
        sorted(set(staged) - set(installed)), sorted(set(installed) - set(staged)))
    for path, (digest, executable) in staged.items():
        assert installed[path][0] == digest, "%s differs from the staged file" % path
        assert installed[path][1] == executable, "%s: executable %s, staged %s" % (path, installed[path][1], executable)
    if config is not None:
        check_channel_config(os.path.join(install_root(walked), "config.ini"))
    for folder in ("data", "tmp"):
        left = os.path.join(walked.root.folder(folder), "vmlTmps")
        assert not os.path.exists(left), "the installer's temporary folder is left: %s" % left


def check_channel_config(path):
    ini = configparser.RawConfigParser()
    ini.optionxform = str
    ini.read(path, encoding="utf-8")
    for section in ini.sections():
        assert section.lower() == "channel", "config.ini holds more than channel information: [%s]" % section


def registry_values(walked, key_file):
    path = os.path.join(walked.root.folder("registry"), key_file)
    assert os.path.isfile(path), "no registry key %s" % key_file
    ini = configparser.RawConfigParser(delimiters=("=",))
    ini.optionxform = str
    ini.read(path, encoding="utf-8")
    return {name: unquote(value) for name, value in ini.items("General")} if ini.has_section("General") else {}


def unquote(value):
    """A string as QSettings writes it in an INI file: quoted when it has a comma or outer
    blanks, backslash escapes inside."""
    if len(value) >= 2 and value[0] == value[-1] == '"':
        value = value[1:-1]
    escapes = {'"': '"', "\\": "\\", "n": "\n", "t": "\t", "r": "\r"}
    out = []
    index = 0
    while index < len(value):
        if value[index] == "\\" and index + 1 < len(value) and value[index + 1] in escapes:
            out.append(escapes[value[index + 1]])
            index += 2
        else:
            out.append(value[index])
            index += 1
    return "".join(out)


def check_uninstall_entry(walked):
    entry = registry_values(walked, road.UNINSTALL_KEY)
    folder = install_root(walked)
    expected = {"UninstallString": '"%s"' % os.path.join(folder, "Uninstaller"), "InstallLocation": folder,
                "InstallPath": folder, "DisplayIcon": os.path.join(folder, "Launcher"), "Publisher": "Nimbral",
                "DisplayVersion": LAUNCHER_VERSION, "IsStartGameLauncher": "1", "click_id": CLICK_ID}
    for name, value in expected.items():
        assert entry.get(name) == value, "uninstall entry %s is %r, not %r" % (name, entry.get(name), value)
    assert entry.get("DisplayName"), "the uninstall entry has no DisplayName: %s" % entry
    product = registry_values(walked, PRODUCT_KEY)
    assert product.get("installKey"), "no installKey in %s: %s" % (PRODUCT_KEY, product)


def info_file(path):
    """The members of a hashed info file, merged into one object."""
    reader = subprocess.run([sys.executable, INFO_FILE_READER, "read", path], capture_output=True, text=True,
                            check=True)
    found = json.loads(reader.stdout)
    assert found["status"] == "ok", "%s reads %s" % (path, found)
    merged = {}
    for entry in found["array"]:
        if isinstance(entry, dict):
            merged.update(entry)
    return merged


def desktop_entries(walked):
    """{file: its keys, with "ExecArgs"} of the .desktop files on the desktop and in the start
    menu, read by the independent desktop entry reader."""
    found = {}
    for folder in (walked.root.folder("desktop"), walked.root.folder("data")):
        for parent, _, names in os.walk(folder):
            for name in names:
                if name.endswith(".desktop"):
                    path = os.path.join(parent, name)
                    reader = subprocess.run([sys.executable, DESKTOP_ENTRY_READER, path], capture_output=True,
                                            text=True, check=True)
                    found[os.path.relpath(path, walked.path)] = json.loads(reader.stdout)
    return found


def check_entries(walked):
    stub = os.path.join(install_root(walked), "Launcher")
    entries = desktop_entries(walked)
    icon = os.path.join(install_root(walked), LINK_ICON)
    for flag in ("--from-shortcut", "--from-startmenu"):
        starting = [e for e in entries.values() if e.get("ExecArgs") == [stub, flag]]
        assert starting, "no desktop entry starts %s with %s: %s" % (stub, flag, entries)
        assert all(e.get("Icon") == icon for e in starting), "an entry with %s shows no %s: %s" % (flag, icon, starting)


def check_installer_events(walked):
    """The installer's events reached the collector, with the click id of its name and the
    install key it stored."""
    def installer_events():
        return [event for record in walked.received().get("/collect", []) for event in record.get("events", [])
                if event.get("event_id") == "installer"]
    events = wait_until(installer_events, "installer events at /collect", WINDOW_WAIT_S,
                        lambda: json.dumps(walked.received().get("/collect", []))[:2000])
    install_key = registry_values(walked, PRODUCT_KEY)["installKey"]
    for event in events:
        assert event.get("click_id") == CLICK_ID, "an installer event with click_id %r" % event.get("click_id")
        assert event.get("install_key") == install_key, "an installer event with install_key %r, stored %r" % (
            event.get("install_key"), install_key)


# 99 cleanup -------------------------------------------------------------------------------------

def step_cleanup(walked):
    if not os.path.isdir(walked.path):
        raise Skip("no road root %s" % walked.path)
    known = {entry["pid"] for entry in walked.started()}
    for pid, program in walked.road_processes().items():
        if pid not in known:
            walked.remember(pid, program)
    walked.stop_started()
    leftovers = [entry for entry in walked.started()
                 if pid_alive(entry["pid"]) and process_start(entry["pid"]) == entry["start"]]
    assert not leftovers, "still running after the clean-up: %s" % leftovers
