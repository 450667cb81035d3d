"""The road's start: the installer's last button opens the launcher through the stub, and a
second start from the desktop only wakes the running one."""
import hashlib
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
CONTENT_WAIT_S = 120
# The launcher's folder under APPDATA, where the home page's template and the translations go.
APP_DATA = "appdata/" + steps_install.PRODUCT
# The milestones of a start, in the order a start reports them: before the window shows, then
# the first turn of the event loop after the two requests it posts.
START_LOAD_STEPS = (75, 1, 5, 70, 15, 10, 40, 80, 20)
# The modules of the home page's text widget, each a tab of rows.
TEXT_MODULES = ("active", "announcements", "info")
TEXT_WIDGET = "NxSDKSwitchTextWidget"
VIDEO = "assets/main_video.mp4"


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
    check_load_steps(walked)
    check_template(walked)
    check_text_rows(walked, player, pid)
    check_translation(walked)


def step_start_events(walked):
    """Beside the next step: the launcher sends its events ten at a time, and the video's play
    event waits in its queue until nine more have come (or it closes)."""
    check_video_event(walked)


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


def collected(walked, event_id, category=None):
    """The events of that id (and category) the collector received, in the order they came."""
    return [event for record in walked.received().get("/collect", []) for event in record.get("events", [])
            if event.get("event_id") == event_id and category in (None, event.get("category"))]


def check_load_steps(walked):
    """The start's milestones reach the collector in the order the start passes them."""
    def reported():
        return [event.get("load_step") for event in collected(walked, "app_lifecycle", "lifecycle")]
    wait_until(lambda: set(START_LOAD_STEPS) <= set(reported()), "the load steps %s" % (START_LOAD_STEPS,),
               CONTENT_WAIT_S, reported)
    steps = reported()
    first = [step for step in steps if step in START_LOAD_STEPS][:len(START_LOAD_STEPS)]
    assert first == list(START_LOAD_STEPS), "load steps in the order %s, all reported: %s" % (first, steps)


def bound_world(walked):
    """The world as the running double serves it, bound to this road's servers."""
    with open(walked.root.folder("world/bound/world.json"), encoding="utf-8") as f:
        return json.load(f)


def read_json(path):
    if not os.path.isfile(path):
        return None
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def check_template(walked):
    """The home page's template is the one the server offered, kept under its package name (the
    offered name without ".zip"), and the third banner, the one left out of the package, came
    from the content host once."""
    reply = bound_world(walked)["bound"]["templateReply"]
    path = walked.root.folder(APP_DATA + "/template/version.json")
    # The built-in template stands in until the offered one is unpacked.
    stored = wait_until(lambda: (read_json(path) or {}).get("source") == "backend" and read_json(path),
                        "the offered template's version.json", CONTENT_WAIT_S, lambda: read_json(path))
    expected = {"source": "backend", "zipFileName": reply["zipFileName"].replace(".zip", ""),
                "manifestJsonHash": reply["manifestJsonHash"]}
    assert {key: stored.get(key) for key in expected} == expected, "version.json holds %s" % stored
    banners = ["/template/" + name for name in bound_world(walked)["content"]["outsideZip"]]

    def served():
        return [e["uri"] for e in walked.nginx_log() if e["uri"].partition("?")[0] in banners and e["status"] == 200]
    wait_until(lambda: len(served()) >= len(banners), "the banners %s from nginx" % banners, CONTENT_WAIT_S, served)
    assert sorted(served()) == sorted(banners), "nginx served the banners outside the package: %s" % served()


def live_rows(walked):
    """{module: [(en_US text, date)]} of the template's text items live at the server's time, in
    their order; and every text item's en_US text, live or not."""
    with open(walked.root.folder("world/bound/template/manifest.json"), encoding="utf-8") as f:
        modules = json.load(f)["modules"]
    now = bound_world(walked)["bound"]["templateReply"]["serverCurrentTimeMs"]
    live = {}
    texts = set()
    for name in TEXT_MODULES:
        items = sorted(modules.get(name, []), key=lambda item: item["sort"])
        texts.update(item["langs"]["en_US"]["content"] for item in items)
        live[name] = [(item["langs"]["en_US"]["content"], item["langs"]["en_US"]["date"]) for item in items
                      if item.get("startTime", now) <= now <= item.get("endTime", now)]
    return live, texts


def check_text_rows(walked, player, pid):
    """The text widget's rows are the template's live en_US items with their dates, no other item."""
    live, texts = live_rows(walked)
    expected = sorted(row for rows in live.values() for row in rows)

    def shown():
        labels = [m["text"] for m in player.find(TEXT_WIDGET + "/QLabel", pid=pid)]
        return sorted((text, labels[index + 1] if index + 1 < len(labels) else None)
                      for index, text in enumerate(labels) if text in texts)
    wait_until(lambda: shown() == expected, "the text rows %s" % expected, CONTENT_WAIT_S, shown)


def check_video_event(walked):
    """The background video's play event names the video by the MD5 of its path in the template."""
    path = walked.root.folder(APP_DATA + "/template/" + VIDEO)
    digest = hashlib.md5(path.encode("utf-8")).hexdigest()

    def plays():
        return [e for e in collected(walked, "home", "bg_media") if e.get("sub_category") == "bg_video_play"]
    events = wait_until(plays, "a bg_media bg_video_play event", CONTENT_WAIT_S)
    assert [e.get("path_hash") for e in events] == [digest] * len(events), "bg_video_play events: %s, %s's MD5 %s" % (
        [e.get("path_hash") for e in events], path, digest)


def check_translation(walked):
    """The translations the server offered are stored byte for byte, and their version beside them."""
    offered = bound_world(walked)["translation"]
    stored = walked.root.folder(APP_DATA + "/" + offered["file"])
    with open(os.path.join(walked.world, "cdn", offered["file"]), "rb") as f:
        served = f.read()

    def same():
        if not os.path.isfile(stored):
            return False
        with open(stored, "rb") as f:
            return f.read() == served
    wait_until(same, "%s as served" % stored, CONTENT_WAIT_S)
    config = walked.root.folder(APP_DATA + "/lang/langConf.dat")
    wait_until(lambda: os.path.isfile(config), "the translations' version file", CONTENT_WAIT_S)
    version = steps_install.info_file(config).get("langVersion")
    assert version == offered["version"], "langConf.dat holds version %r, the world's %r" % (version, offered["version"])
