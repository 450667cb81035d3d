"""How a process that is not our child ends: the exit code or the signal, as the kernel tells a
tracer. The process is seized with ptrace (no stop, nothing changed in it); every signal it
receives is passed on unchanged, so it lives and dies as it would untraced.

Only the thread that seized the process may wait for it: use one ProcessEnd from one thread.
"""
import ctypes
import os
import time

PTRACE_CONT = 7
PTRACE_SEIZE = 0x4206
WALL = 0x40000000
POLL_S = 0.05

_libc = ctypes.CDLL(None, use_errno=True)
_libc.ptrace.argtypes = (ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p)
_libc.ptrace.restype = ctypes.c_long


def _ptrace(request, pid, data=0):
    if _libc.ptrace(request, pid, None, ctypes.c_void_p(data)) != 0:
        error = ctypes.get_errno()
        raise OSError(error, "ptrace(%d, %d): %s" % (request, pid, os.strerror(error)))


class ProcessEnd:
    def __init__(self, pid):
        self.pid = pid
        _ptrace(PTRACE_SEIZE, pid)

    def wait_end(self, timeout):
        """("signal", number) or ("exit", code) once the process ended; fails after timeout."""
        deadline = time.monotonic() + timeout
        while True:
            got, status = os.waitpid(self.pid, os.WNOHANG | WALL)
            if got == 0:
                if time.monotonic() > deadline:
                    raise AssertionError("process %d did not end within %.0f s" % (self.pid, timeout))
                time.sleep(POLL_S)
                continue
            if os.WIFSIGNALED(status):
                return ("signal", os.WTERMSIG(status))
            if os.WIFEXITED(status):
                return ("exit", os.WEXITSTATUS(status))
            # A stop of the tracee: a signal on its way is passed on, any other stop just ends.
            delivered = os.WSTOPSIG(status) if os.WIFSTOPPED(status) and status >> 16 == 0 else 0
            try:
                _ptrace(PTRACE_CONT, self.pid, delivered)
            except ProcessLookupError:
                pass  # killed meanwhile: the next wait tells how
