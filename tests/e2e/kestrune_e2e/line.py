"""A serial line between a host and the adapter, paced both ways.

The adapter paces what it sends; this carries what the host sends at the
line's byte rate, as a cable would, so that a long frame takes its real
time to arrive and its acknowledgement comes that much later."""

import os
import select
import threading
import time
import tty


class PacedLine:
    """A second pseudo-terminal, at `path`, whose bytes go on to the
    adapter's terminal one byte time after another."""

    def __init__(self, adapter_port, bits_per_second=9600, bits_per_byte=11):
        self.adapter_port = str(adapter_port)
        self.byte_time = bits_per_byte / bits_per_second
        self.path = None
        self._fds = []
        self._due = []  # when each pending byte has crossed the line
        self._bytes = bytearray()
        self._line_free = 0.0
        self._stop = threading.Event()
        self._thread = None

    def start(self):
        self._master, slave = os.openpty()
        tty.setraw(slave)
        self.path = os.ttyname(slave)
        self._adapter = os.open(self.adapter_port, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self._adapter)
        # The host's end stays open here too, so that the terminal lives on
        # while the host opens and closes it.
        self._fds = [self._master, slave, self._adapter]
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self._stop.set()
        if self._thread:
            self._thread.join(timeout=5)
        for fd in self._fds:
            os.close(fd)
        self._fds = []

    def _run(self):
        while not self._stop.is_set():
            now = time.monotonic()
            due = 0
            while due < len(self._due) and self._due[due] <= now:
                due += 1
            if due:
                self._send(bytes(self._bytes[:due]))
                del self._due[:due], self._bytes[:due]
            wait = self._due[0] - now if self._due else 0.1
            ready, _, _ = select.select([self._master, self._adapter], [], [],
                                        max(0.0, min(wait, 0.1)))
            now = time.monotonic()
            if self._master in ready:
                for byte in os.read(self._master, 4096):
                    self._line_free = max(self._line_free, now) + self.byte_time
                    self._due.append(self._line_free)
                    self._bytes.append(byte)
            if self._adapter in ready:
                try:
                    data = os.read(self._adapter, 4096)
                except OSError:
                    return  # the adapter is gone
                if not data:
                    return
                os.write(self._master, data)

    def _send(self, data):
        while data:
            try:
                data = data[os.write(self._adapter, data):]
            except BlockingIOError:
                select.select([], [self._adapter], [], 0.1)
