"""The road's start: the installer's last button opens the launcher through the stub, and a
second start from the desktop only wakes the running one."""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hook  # noqa: E402
import steps_install  # noqa: E402
from steps_road import Skip, wait_until  # noqa: E402

LAUNCHER = "VeldmarkLauncherGlobal"
MAIN_WINDOW = "VeldmakLauncher"
START_WAIT_S = 120
SECOND_START_WAIT_S = 60
GAME_DATA = "/api/v2/launch/getGameDataV7"
START_REQUESTS = (GAME_DATA, "/api/v2/template/getCurrentVersionV2", "/api/v2/launch/checkUpdate",
                  "/api/v2/localization/getCurrentVersion")


def step_start(walked):
    player = walked.driver()
    if not player.find("Installer_finishButton", program=steps_install.INSTALLER_COPY):
        raise Skip("no installer on its finish page (step 01 did not leave one)")
    player.click("Installer_finishButton", START_WAIT_S, program=steps_install.INSTALLER_COPY)
    client = hook.HookClient(walked.hook_folder())
    pid = wait_until(lambda: max(client.sockets(LAUNCHER), default=None), "a hooked %s" % LAUNCHER, START_WAIT_S,
                     lambda: client.sockets())
    walked.remember(pid, LAUNCHER)
    version_folder = os.path.join(steps_install.install_root(walked), steps_install.LAUNCHER_VERSION)
    assert os.readlink("/proc/%d/exe" % pid) == os.path.join(version_folder, LAUNCHER), \
        "the launcher runs %s" % os.readlink("/proc/%d/exe" % pid)
    assert os.readlink("/proc/%d/cwd" % pid) == version_folder, "the launcher's cwd is %s" % os.readlink(
        "/proc/%d/cwd" % pid)
    player.wait_frame(MAIN_WINDOW, START_WAIT_S, pid=pid)
    check_second_start(walked, player, pid)
    check_start_requests(walked)


def launcher_messages(player):
    return [json.dumps(record) for record in player.log(LAUNCHER)]


def check_second_start(walked, player, pid):
    """The stub started again from the desktop link hands over to the running launcher and ends."""
    stub = os.path.join(steps_install.install_root(walked), "Launcher")
    second = subprocess.run([stub, "--from-shortcut"], env=walked.environment(), stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=SECOND_START_WAIT_S)
    assert second.returncode == 0, "the second start ended with %d: %s" % (second.returncode, second.stderr[-2000:])
    wait_until(lambda: any("Received message:" in m and "ACTIVATE" in m for m in launcher_messages(player)),
               "the launcher's ACTIVATE record", SECOND_START_WAIT_S,
               lambda: [m for m in launcher_messages(player) if "message" in m.lower()][-5:])
    live = hook.HookClient(walked.hook_folder()).sockets(LAUNCHER)
    assert list(live) == [pid], "one main program expected, hooked launchers: %s" % live


def check_start_requests(walked):
    """The launch server got the start's requests, opened: game data for a player without the
    game (an empty "baseVersion"), the template's version, the update and translation checks."""
    def arrived():
        received = walked.received()
        return received if all(received.get(path) for path in START_REQUESTS) else None
    received = wait_until(arrived, "the start's requests %s" % ", ".join(START_REQUESTS), START_WAIT_S,
                          lambda: sorted(walked.received()))
    refused = {path: record["error"] for path in START_REQUESTS for record in received[path] if "error" in record}
    assert not refused, "the launch server refused the launcher's requests: %s" % refused
    bodies = [json.loads(record["plain"]) for record in received[GAME_DATA]]
    assert any(body.get("baseVersion") == "" for body in bodies), "game data requests: %s" % bodies
