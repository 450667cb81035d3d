"""The client side of the test hook that driven runs preload into the suite's programs.

A hooked program listens at "<hook folder>/<program>.<pid>"; each command is one line, each
answer one JSON line: "windows", "find <selector>", "frame".
"""
import glob
import json
import os
import socket

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
HOOKED_PROGRAMS = ("VeldmarkLauncherGlobal", "Update", "Installer", "Uninstaller", "VeldmarkMonitorGlobal",
                   "bare_window")


def hook_libraries(build):
    """(the preload shim, the Qt hook) of a build tree."""
    folder = os.path.join(build, "tests", "hooklib")
    return (os.path.join(folder, "libveldmark_testhook_preload.so"), os.path.join(folder, "libveldmark_testhook.so"))


def hook_environment(build, folder, environ=None):
    """The variables that load the hook into the suite's programs started with them.

    The shim is preloaded into every program, so it comes before the AddressSanitizer runtime
    that the suite's programs of a sanitizer build link; the runtime is told that this is meant.
    Preloading the runtime itself instead would bring it into the programs of others too (curl
    hangs under it, and their leaks at exit would fail them). The shim is built uninstrumented."""
    preload, _ = hook_libraries(build)
    environ = os.environ if environ is None else environ
    asan = [part for part in environ.get("ASAN_OPTIONS", "").split(":") if part]
    asan = [part for part in asan if not part.startswith("verify_asan_link_order=")]
    asan.append("verify_asan_link_order=0")
    return {"LD_PRELOAD": preload, "VELDMARK_TEST_HOOK": folder, "ASAN_OPTIONS": ":".join(asan)}


def alive(pid):
    return os.path.isdir("/proc/%d" % pid)


class HookClient:
    """Asks the hooked programs in one hook folder."""

    def __init__(self, folder):
        self.folder = folder

    def sockets(self, program=None):
        """{pid: socket path} of the live hooked programs, of one program when named."""
        found = {}
        for path in glob.glob(os.path.join(glob.escape(self.folder), "*.*")):
            name, _, pid = os.path.basename(path).rpartition(".")
            if pid.isdigit() and (program is None or name == program) and alive(int(pid)):
                found[int(pid)] = path
        return found

    def socket_of(self, program=None, pid=None):
        """The socket of a pid, or of the newest live process of the program; None when none."""
        live = self.sockets(program)
        if pid is not None:
            return live.get(pid)
        return live[max(live)] if live else None

    def ask(self, command, program=None, pid=None, timeout=10.0):
        """The answer to one command as a dict; None when no hooked program of that kind answers."""
        path = self.socket_of(program, pid)
        if path is None:
            return None
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as peer:
                peer.settimeout(timeout)
                peer.connect(path)
                peer.sendall(command.encode("utf-8") + b"\n")
                answer = b""
                while not answer.endswith(b"\n"):
                    part = peer.recv(65536)
                    if not part:
                        return None
                    answer += part
        except OSError:
            return None
        return json.loads(answer)

    def windows(self, program=None, pid=None):
        answer = self.ask("windows", program, pid)
        return answer["windows"] if answer else []

    def find(self, selector, program=None, pid=None):
        answer = self.ask("find " + selector, program, pid)
        return answer["matches"] if answer else []

    def frames(self, program=None, pid=None):
        answer = self.ask("frame", program, pid)
        return answer["frames"] if answer else []


class OpenHold:
    """A program's open of one file held by the preloaded shim: the thread that opens the path
    waits inside open() until the hold is released, the program's other threads run on. So a
    test stops a program at a point of its work by that event, not by luck of timing."""

    FILE = "hold-open"

    def __init__(self, folder, program, path):
        self.folder = folder
        self.line = "%s %s" % (program, os.path.normpath(path))
        with open(os.path.join(folder, self.FILE + ".new"), "w", encoding="utf-8") as f:
            f.write(self.line + "\n")
        os.replace(os.path.join(folder, self.FILE + ".new"), os.path.join(folder, self.FILE))

    def held_in(self, pid):
        """True while the process pid waits in the held open."""
        try:
            with open(os.path.join(self.folder, "held.%d" % pid), encoding="utf-8") as f:
                return "%s %s" % (self.line.partition(" ")[0], f.read()) == self.line
        except OSError:
            return False

    def release(self):
        try:
            os.unlink(os.path.join(self.folder, self.FILE))
        except FileNotFoundError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.release()
