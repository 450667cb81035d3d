"""The road's sign-in: the player closes the launcher for good through the close-choice dialog,
signs in elsewhere (the stored login record, written between two starts) and starts it again
from the desktop."""
import fcntl
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hook  # noqa: E402
import steps_install  # noqa: E402
import steps_start  # noqa: E402
from steps_road import Skip, pid_alive, wait_until  # noqa: E402

LAUNCHER = steps_start.LAUNCHER
CLOSE_WAIT_S = 60
START_WAIT_S = steps_start.START_WAIT_S
LOGIN_WAIT_S = 90
CLOSE_DIALOG = "NxConfigCloseDialog"
SINGLE_INSTANCE_LOCK = "VeldmarkLauncherGlobal_Launcher_SingleInstance_Mutex.lock"
ACCOUNT_FILE = "accounts.json"
LOG_UPLOAD = "/logservice/v4"
TOKEN_ISSUE = "/v3/api/v3/passport/identity-token/issue"
TOKEN_LIFETIME_S = 7210
TOKEN_HEADER = "Tov-IdentityToken"
LAUNCH_PATHS = "/api/v2/"


def step_signin(walked):
    player = walked.driver()
    client = hook.HookClient(walked.hook_folder())
    pid = client.socket_of(LAUNCHER) and max(client.sockets(LAUNCHER))
    if not pid:
        raise Skip("no running launcher (step 02 did not leave one)")
    close_for_good(walked, player, pid)
    sign_in_elsewhere(walked)
    earlier = len(walked.received().get("/collect", []))
    launch_before = launch_counts(walked)
    pid = start_again(walked, player)
    check_signed_in(walked, player, pid, earlier)
    check_token_carried(walked, launch_before, steps_start.START_REQUESTS, starting=True)


# Closing ------------------------------------------------------------------------------------------

def close_for_good(walked, player, pid):
    """The first close asks what closing means; the player picks leaving the launcher."""
    player.click("launcherCloseButton", CLOSE_WAIT_S, pid=pid)
    choose_exit(walked, player, pid)
    settings = stored_settings(walked)
    assert settings.get("DirectClose") is True, "the stored settings: %s" % settings
    check_shutdown_upload(walked)


def choose_exit(walked, player, pid):
    """The close-choice dialog's answer "Close and exit the launcher": the launcher ends and
    frees its lock."""
    option = CLOSE_DIALOG + "/NxConfigCloseDialog_m_directClose"
    player.wait(option, CLOSE_WAIT_S, pid=pid)
    shown = [m["text"] for m in player.find(option + "/QLabel", pid=pid)]
    assert player.text("Close and exit the launcher") in shown, "the close dialog's option reads %s" % shown
    player.click(option, CLOSE_WAIT_S, pid=pid)
    wait_until(lambda: [m for m in player.find(option, pid=pid) if m["checked"]], "the checked exit option",
               CLOSE_WAIT_S, lambda: player.find(option, pid=pid))
    player.click(CLOSE_DIALOG + "/dialog_default_buttons_default_yes_", CLOSE_WAIT_S, pid=pid)
    wait_until(lambda: not pid_alive(pid), "end of the launcher %d" % pid, CLOSE_WAIT_S,
               lambda: hook.HookClient(walked.hook_folder()).windows(pid=pid))
    assert lock_free(os.path.join(walked.root.runtime, SINGLE_INSTANCE_LOCK)), "the single-instance lock is held"


def lock_free(path):
    """Whether nobody holds the lock file (a missing file is free too)."""
    if not os.path.isfile(path):
        return True
    with open(path, "rb") as f:
        try:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return False
        fcntl.flock(f, fcntl.LOCK_UN)
    return True


def stored_settings(walked):
    """The launcher's stored settings ("app.conf.dat" beside the program), read independently."""
    return steps_install.info_file(os.path.join(steps_install.install_root(walked), steps_install.LAUNCHER_VERSION, "app.conf.dat"))


def check_shutdown_upload(walked):
    """Leaving uploads the launcher's log: the log service holds its records."""
    wait_until(lambda: walked.received().get(LOG_UPLOAD), "log records at %s" % LOG_UPLOAD, CLOSE_WAIT_S,
               lambda: sorted(walked.received()))


# Signing in ---------------------------------------------------------------------------------------

def sign_in_elsewhere(walked):
    tool = os.path.join(walked.build, "tests", "login_record_tool")
    if not os.access(tool, os.X_OK):
        raise Skip("no built login_record_tool")
    written = subprocess.run([tool, account_file(walked)], env=walked.environment(), capture_output=True, text=True,
                             stdin=subprocess.DEVNULL, timeout=60)
    assert written.returncode == 0, "login_record_tool ended with %d: %s" % (written.returncode, written.stderr)


def account_file(walked):
    return os.path.join(walked.world, ACCOUNT_FILE)


def account(walked):
    with open(account_file(walked), encoding="utf-8") as f:
        return json.load(f)


def start_again(walked, player):
    """The desktop's start: the stub, which starts a new launcher."""
    before = set(hook.HookClient(walked.hook_folder()).sockets(LAUNCHER))
    walked.start(os.path.join(steps_install.install_root(walked), "Launcher"), ["--from-shortcut"],
                 name="Launcher-signin")
    client = hook.HookClient(walked.hook_folder())
    pid = wait_until(lambda: max(set(client.sockets(LAUNCHER)) - before, default=None), "a new hooked %s" % LAUNCHER,
                     START_WAIT_S, lambda: client.sockets())
    walked.remember(pid, LAUNCHER)
    player.wait_frame(steps_start.MAIN_WINDOW, START_WAIT_S, pid=pid)
    return pid


def check_signed_in(walked, player, pid, earlier):
    """The launcher reads the stored record: the top bar's login button carries the account's
    display name and its events carry the account's ids."""
    record = account(walked)
    name = record["accountName"]
    wait_until(lambda: [m for m in player.find("mainpageLoginButton/QLabel", pid=pid) if m["text"] == name],
               "the login button reading %r" % name, LOGIN_WAIT_S,
               lambda: player.find("mainpageLoginButton/QLabel", pid=pid))
    check_login_events(walked, record, earlier)
    check_token_issue(walked, record)


def check_token_issue(walked, record):
    """One issue request with the stored record's tokens."""
    issues = wait_until(lambda: walked.received().get(TOKEN_ISSUE), "an identity-token issue", LOGIN_WAIT_S,
                        lambda: sorted(walked.received()))
    assert len(issues) == 1, "identity-token issues: %s" % [i.get("plain") for i in issues]
    body = json.loads(issues[0]["plain"])
    assert body == {"channelToken": record["channelToken"], "nxiToken": record["nxiToken"],
                    "expireDuration": TOKEN_LIFETIME_S}, "the issue request: %s" % body
    assert issues[0].get("token"), "the login server issued no token: %s" % issues[0]


def issued_token(walked):
    return walked.received()[TOKEN_ISSUE][0]["token"]


def check_login_events(walked, record, earlier):
    """The new launcher's login events (those after the first `earlier` collector records)."""
    def login_events():
        return [event for entry in walked.received().get("/collect", [])[earlier:] for event in entry.get("events", [])
                if event.get("event_id") == "sdk_login"]
    events = wait_until(login_events, "sdk_login events at /collect", LOGIN_WAIT_S,
                        lambda: sorted({e.get("event_id") for entry in walked.received().get("/collect", [])
                                        for e in entry.get("events", [])}))
    for event in events:
        ids = {key: event.get(key) for key in ("channel_uid", "union_id", "passport_id")}
        assert ids == {"channel_uid": record["channelUid"], "union_id": record["unionid"],
                       "passport_id": record["passportId"]}, "an sdk_login event: %s" % event


def launch_counts(walked):
    """{path: records so far} of the launch server's requests."""
    return {path: len(records) for path, records in walked.received().items() if path.startswith(LAUNCH_PATHS)}


def check_token_carried(walked, before, awaited, starting=False):
    """Every launch request since `before` (counts of launch_counts) carries the issued identity
    token, once a new request of each awaited path has come. A starting launcher asks for its
    token when its main window is built and sends its first launch requests meanwhile: with
    `starting` those may still carry the empty token, and a later one must carry the issued
    token."""
    def arrived():
        received = walked.received()
        return received if all(len(received.get(path, [])) > before.get(path, 0) for path in awaited) else None

    def carried_since(received):
        return [(path, dict(record.get("headers", [])).get(TOKEN_HEADER))
                for path, records in received.items() if path.startswith(LAUNCH_PATHS)
                for record in records[before.get(path, 0):]]

    received = wait_until(arrived, "new launch requests %s" % ", ".join(awaited), LOGIN_WAIT_S,
                          lambda: launch_counts(walked))
    token = issued_token(walked)
    allowed = {token, ""} if starting else {token}
    for path, carried in carried_since(received):
        assert carried in allowed, "a %s request carries %s %r, not the issued %r" % (path, TOKEN_HEADER,
                                                                                      carried, token)
    if starting:
        wait_until(lambda: any(carried == token for _, carried in carried_since(walked.received())),
                   "a launch request with the issued %s" % TOKEN_HEADER, LOGIN_WAIT_S,
                   lambda: carried_since(walked.received()))
