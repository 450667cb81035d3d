"""The resume group: the road's first steps on a root and a world of their own, the launcher
killed (SIGKILL, as a crash or a power cut ends it) at one point of installing A, then the stub
again, the button the state it left offers, and the install carried on until the game can start.

Each kill point waits for its moment, kills, and answers the check of the run that carries on:
what that run must fetch again, read from nginx's log against what the killed run left on disk.
"""
import hashlib
import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import steps_game  # noqa: E402
import steps_install  # noqa: E402
import steps_road  # noqa: E402
import steps_signin  # noqa: E402
import steps_start  # noqa: E402
import hook  # noqa: E402
from steps_road import Skip, pid_alive, wait_until  # noqa: E402

LAUNCHER = steps_start.LAUNCHER
RELEASE = "A"
STATUS_TEXT = "m_statusBtn/m_toPauseContentMainTextLabel"
KILL_WAIT_S = 600
OFFER_WAIT_S = 120
END_WAIT_S = 30
RESUME_PROBE = "bytes=1-2"
# The states of /proc/net/tcp that hold a connection nginx has not closed yet.
TCP_ESTABLISHED = "01"
TCP_CLOSE_WAIT = "08"
EXTRACTOR = "7zz"
EXTRACT_START = "start extract game resource zip path:"
EXTRACT_END = "onExtractFinished, is success"
VALIDATE_START = "post-update pak validate start"
VALIDATE_END = "post-update pak validate finished"
ROAD_STEPS = (steps_install.step_world, steps_install.step_install, steps_start.step_start,
              steps_signin.step_signin)


def resume_road(build, row, chunk_rate):
    """The row's own road: build/testroot/e2e_resume/<row> on the group's world."""
    return steps_road.Road(build, os.path.join(build, "testroot", "e2e_resume", row),
                           os.path.join(build, "world_resume"), chunk_rate)


def run_row(build, row, chunk_rate, kill_point, offered):
    """One row: its exit code for ctest; whatever it started is stopped, pass or fail."""
    walked = resume_road(os.path.abspath(build), row, chunk_rate)
    code = steps_road.run_step("resume_" + row, build, lambda w: walk_row(w, kill_point, offered), walked=walked)
    try:
        steps_install.step_cleanup(walked)
    except Skip:
        pass
    except AssertionError as failure:
        print("resume_%s clean-up failed: %s" % (row, failure))
        return code or 1
    return code


def walk_row(walked, kill_point, offered):
    for step in ROAD_STEPS:
        step(walked)
    # The first launcher has closed, which sent its queued events.
    steps_start.check_video_event(walked)
    player = walked.driver()
    pid = launcher_pid(walked)
    chosen = steps_game.get_game(walked, player, pid)
    check_resumed = kill_point(walked, player, pid, chosen)
    wait_until(lambda: not content_connections(walked), "nginx done with the killed run's connections", END_WAIT_S,
               lambda: content_connections(walked))
    served = len(walked.nginx_log())
    pid = steps_signin.start_again(walked, player)
    expected = player.text(offered)
    wait_until(lambda: status_text(player, pid) == expected, "the status button offering %r" % expected,
               OFFER_WAIT_S, lambda: status_text(player, pid))
    earlier = len([m for m in steps_game.messages(player) if steps_game.START_GAME.search(m)])
    player.click("m_statusBtn", OFFER_WAIT_S, pid=pid)
    steps_game.wait_start_game(player, earlier)
    steps_game.check_release(walked, chosen, RELEASE)
    check_resumed(walked.nginx_log()[served:])


def launcher_pid(walked):
    live = hook.HookClient(walked.hook_folder()).sockets(LAUNCHER)
    if not live:
        raise Skip("no running launcher (the sign-in left none)")
    return max(live)


def content_connections(walked):
    """nginx's open connections on its two ports, established or closed by the peer only. Once
    none is left, nginx has logged every request of the killed run."""
    ports = {int(origin.rpartition(":")[2]) for origin in walked.keeper_state()["origins"]}
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table, encoding="ascii") as f:
                rows = [line.split() for line in f.readlines()[1:]]
        except OSError:
            continue
        for row in rows:
            port = int(row[1].rpartition(":")[2], 16)
            if port in ports and row[3] in (TCP_ESTABLISHED, TCP_CLOSE_WAIT):
                found.append((port, row[2], row[3]))
    return found


def status_text(player, pid):
    shown = [m["text"] for m in player.find(STATUS_TEXT, pid=pid) if m["visible"]]
    return shown[0] if shown else None


def kill(*pids):
    """SIGKILL to each, and the wait until each is gone."""
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
    for pid in pids:
        wait_until(lambda: not pid_alive(pid), "the end of the killed process %d" % pid, END_WAIT_S)


def volumes(walked):
    """{url path: size} of the release's volumes, from the world's index."""
    return {chunk["url"]: chunk["size"] for chunk in steps_game.world(walked)["releases"][RELEASE]["chunks"]}


def temp_name(url):
    """The name of a volume's file while it downloads: the MD5 of its address's path."""
    return hashlib.md5(url.encode("utf-8")).hexdigest() + ".tmp"


def on_disk(chosen, expected):
    """{url path: ("volume" | "temp", size)} of the volumes in the game root's download folder,
    finished or still downloading."""
    names = {}
    for url in expected:
        names[os.path.basename(url)] = (url, "volume")
        names[temp_name(url)] = (url, "temp")
    found = {}
    for parent, _, files in os.walk(os.path.join(chosen, "Downloading")):
        for name in files:
            if name not in names:
                continue
            try:
                size = os.path.getsize(os.path.join(parent, name))
            except FileNotFoundError:  # a finished temp file moved meanwhile
                continue
            url, kind = names[name]
            if kind == "volume" or url not in found:
                found[url] = (kind, size)
    return found


def volume_requests(entries, expected):
    """(url path, range, status) of the volume requests among nginx's log entries, less the
    resume probe."""
    found = []
    for entry in entries:
        path = entry["uri"].partition("?")[0]
        if path in expected and entry["range"] != RESUME_PROBE:
            found.append((path, entry["range"], entry["status"]))
    return sorted(found)


# The kill points ----------------------------------------------------------------------------------

def kill_in_download(walked, player, pid, chosen):
    """Killed once half of the volumes' bytes are on the disk. The run that carries on fetches
    no finished volume again, each partial one from the size of its temp file, and the others
    whole."""
    expected = volumes(walked)
    total = sum(expected.values())

    def downloaded():
        return sum(size for _, size in on_disk(chosen, expected).values())
    wait_until(lambda: downloaded() * 2 >= total, "half of the %d volume bytes on the disk" % total, KILL_WAIT_S,
               downloaded)
    kill(pid)
    left = on_disk(chosen, expected)
    finished = {url for url, (kind, size) in left.items() if kind == "volume"}
    partial = {url: size for url, (kind, size) in left.items() if kind == "temp" and 0 < size < expected[url]}
    assert finished and partial, "the kill left no finished and partial volumes to resume: %s" % left
    again = []
    for url in sorted(expected):
        kind, size = left.get(url, ("none", 0))
        if kind == "temp" and size == expected[url]:
            continue  # complete but not yet moved: the next run moves it without a transfer
        if kind == "temp" and size:
            again.append((url, "bytes=%d-" % size, 206))
        elif kind != "volume":
            again.append((url, "", 200))

    def check(entries):
        fetched = volume_requests(entries, expected)
        assert fetched == sorted(again), "the resumed run fetched %s; expected %s (the kill left %s)" % (
            fetched, sorted(again), {url: left[url] for url in sorted(left)})
    return check


def kill_in_extraction(walked, player, pid, chosen):
    """Killed, with the extractor it runs, while the extractor unpacks the volumes: the extractor
    is held as it opens the third file of the archive, so that the files before it are unpacked
    and the rest are not, however fast the machine unpacks. Every volume was on the disk: the run
    that carries on fetches none again."""
    files = {f["file_path"]: f["size"] for f in steps_game.world(walked)["releases"][RELEASE]["files"]}
    total = sum(files.values())
    order = archive_order(walked)
    held_at = os.path.join(chosen, order[min(2, len(order) - 1)])
    with hook.OpenHold(walked.hook_folder(), EXTRACTOR, held_at) as hold:
        def held_extractor():
            child = extractor_of(pid)
            return child if child and hold.held_in(child) else None
        child = wait_until(held_extractor, "the launcher's %s holding at %s" % (EXTRACTOR, held_at), KILL_WAIT_S,
                           lambda: phase_lines(player, pid))
        done = unpacked(chosen, files)
        assert 0 < done < total, "%s held with %d of the %d bytes of %s unpacked" % (EXTRACTOR, done, total, RELEASE)
        # Both held first: the launcher must not see its extractor end before it ends itself.
        os.kill(pid, signal.SIGSTOP)
        os.kill(child, signal.SIGSTOP)
        kill(pid, child)
    lines = phase_lines(player, pid)
    assert any(EXTRACT_START in m for m in lines) and not any(EXTRACT_END in m for m in lines), \
        "the kill fell outside the extraction: %s" % lines
    expected = volumes(walked)

    def check(entries):
        fetched = volume_requests(entries, expected)
        assert not fetched, "the run after the extraction's kill fetched volumes again: %s" % fetched
    return check


def kill_in_validation(walked, player, pid, chosen):
    """Killed while the launcher checks the unpacked files: its check is held as it opens the
    release's last pak, so the check has begun and cannot end before the kill. The run that
    carries on installs the release again."""
    paks = sorted(f["file_path"] for f in steps_game.world(walked)["releases"][RELEASE]["files"]
                  if f["file_path"].endswith(".pak"))
    held_at = os.path.join(chosen, paks[-1])
    with hook.OpenHold(walked.hook_folder(), LAUNCHER, held_at) as hold:
        wait_until(lambda: hold.held_in(pid), "the launcher's check holding at %s" % held_at, KILL_WAIT_S,
                   lambda: phase_lines(player, pid))
        # The check's first line is written by the log's own thread, which runs on meanwhile.
        wait_until(lambda: any(VALIDATE_START in m for m in phase_lines(player, pid)),
                   "the launcher's log line %r" % VALIDATE_START, END_WAIT_S, lambda: phase_lines(player, pid))
        kill(pid)
    lines = phase_lines(player, pid)
    assert any(VALIDATE_START in m for m in lines) and not any(VALIDATE_END in m for m in lines), \
        "the kill fell outside the validation: %s" % lines
    return lambda entries: None


def archive_order(walked):
    """The release's files in the order of its archive, which is the order the extractor
    unpacks them in (7zz's listing of the world's first volume)."""
    first = steps_game.world(walked)["releases"][RELEASE]["chunks"][0]["url"]
    listed = subprocess.run([EXTRACTOR, "l", "-slt", "-ba", os.path.join(walked.world, "cdn") + first],
                            capture_output=True, text=True, timeout=120)
    assert listed.returncode == 0, "%s l of %s failed: %s" % (EXTRACTOR, first, listed.stderr[-2000:])
    order = []
    for block in listed.stdout.split("\n\n"):
        fields = dict(line.partition(" = ")[::2] for line in block.splitlines() if " = " in line)
        if fields.get("Path") and not fields.get("Attributes", "").startswith("D"):
            order.append(fields["Path"])
    assert len(order) > 1, "%s lists %s in %s" % (EXTRACTOR, order, first)
    return order


def unpacked(chosen, files):
    """The bytes of the release's files in the game root so far."""
    found = 0
    for path in files:
        try:
            found += os.path.getsize(os.path.join(chosen, path))
        except OSError:
            pass
    return found


def extractor_of(pid):
    """The pid of the launcher's child that extracts ("7zz x ..."), or None."""
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name, encoding="ascii", errors="replace") as f:
                parent = int(f.read().rpartition(")")[2].split()[1])
            if parent != pid:
                continue
            with open("/proc/%s/cmdline" % name, "rb") as f:
                arguments = f.read().split(b"\0")
        except (OSError, IndexError, ValueError):
            continue
        if len(arguments) > 1 and os.path.basename(arguments[0]) == EXTRACTOR.encode() and arguments[1] == b"x":
            return int(name)
    return None


def phase_lines(player, pid):
    """The log lines of the launcher `pid` that mark the extraction and the validation."""
    marks = (EXTRACT_START, EXTRACT_END, VALIDATE_START, VALIDATE_END)
    own = "[%d:" % pid
    return [m for m in steps_game.messages(player) if own in m and any(mark in m for mark in marks)]
