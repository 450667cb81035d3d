"""Starts the suite's programs on a data root and tells when the suite has ended.

The suite has ended when the program started here has exited and none of the single-instance
locks (the launcher's, the updater's, the installer's and uninstaller's shared one) has been
held for a few seconds: a self-update (launcher, then Update, then the new launcher) is one run.
A lock is seen as held through /proc/locks, never by taking it: a probe that took the
launcher's lock would turn away a launcher starting at that very moment.
"""
import os
import subprocess
import time

import hook

SINGLE_INSTANCE_LOCKS = {
    "launcher": "VeldmarkLauncherGlobal_Launcher_SingleInstance_Mutex.lock",
    "updater": "Global_OFFICIAL_Update_SingleInstance_Mutex.lock",
    "installer": "VeldmarkLauncherGlobal_Installer_SingleInstance_Mutex.lock",
}
QUIET_S = 5.0


def held_inodes(locks_text):
    """{(major, minor, inode)} of every file a lock is held on, from /proc/locks' text. Waiters
    ("->" lines) hold nothing."""
    held = set()
    for line in locks_text.splitlines():
        fields = line.split()
        if len(fields) < 6 or fields[1] == "->":
            continue
        device = fields[5].split(":")
        if len(device) == 3:
            held.add((int(device[0], 16), int(device[1], 16), int(device[2])))
    return held


def file_identity(path):
    try:
        info = os.stat(path)
    except OSError:
        return None
    return (os.major(info.st_dev), os.minor(info.st_dev), info.st_ino)


class Suite:
    def __init__(self, runtime, env, hook_env=None, quiet=QUIET_S):
        self.runtime = runtime
        self.env = dict(env)
        if hook_env:
            self.env.update(hook_env)
        self.quiet = quiet
        self.process = None
        self.events = []

    def start(self, program, arguments=(), **popen):
        self.process = subprocess.Popen([program] + list(arguments), env=self.env, **popen)
        self.record("started %s" % os.path.basename(program))
        return self.process

    def record(self, event):
        self.events.append((time.monotonic(), event))

    def held_locks(self):
        """The names of the single-instance locks held now."""
        with open("/proc/locks", encoding="ascii") as f:
            held = held_inodes(f.read())
        names = set()
        for name, file_name in SINGLE_INSTANCE_LOCKS.items():
            identity = file_identity(os.path.join(self.runtime, file_name))
            if identity is not None and identity in held:
                names.add(name)
        return names

    def wait_end(self, timeout=None, poll=0.1):
        """Waits for the end of the suite; its last exit code is the started program's. Records
        each lock taken and released on the way. False when the deadline came first."""
        deadline = None if timeout is None else time.monotonic() + timeout
        held = set()
        quiet_since = None
        while True:
            now_held = self.held_locks()
            for name in sorted(now_held - held):
                self.record("held %s" % name)
            for name in sorted(held - now_held):
                self.record("released %s" % name)
            held = now_held
            running = self.process is not None and self.process.poll() is None
            if running or held:
                quiet_since = None
            elif quiet_since is None:
                quiet_since = time.monotonic()
            elif time.monotonic() - quiet_since >= self.quiet:
                self.record("ended")
                return True
            if deadline is not None and time.monotonic() > deadline:
                return False
            time.sleep(poll)

    def returncode(self):
        return None if self.process is None else self.process.returncode


def hooked(build, folder):
    """The variables that load the test hook into the suite's programs, its sockets in folder."""
    os.makedirs(folder, mode=0o700, exist_ok=True)
    return hook.hook_environment(build, folder)
