"""A file's events as inotify gives them, for tests that must act at the
moment a program has done something to a file rather than after a time."""

import ctypes
import os
import select

IN_CLOSE_NOWRITE = 0x10

_libc = ctypes.CDLL(None, use_errno=True)


class FileEvents:
    """Events of mask on one file, from the moment it is made."""

    def __init__(self, path, mask):
        self.fd = _libc.inotify_init1(os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if _libc.inotify_add_watch(self.fd, os.fsencode(path), mask) < 0:
            error = ctypes.get_errno()
            os.close(self.fd)
            raise OSError(error, f"inotify_add_watch {path}")

    def close(self):
        os.close(self.fd)

    def wait(self, what, timeout=60):
        """The next event; the time-out guards against a hang, it measures nothing."""
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            raise AssertionError(f"not within {timeout} s: {what}")
        os.read(self.fd, 4096)
