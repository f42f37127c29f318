"""kestrune-adapter as a child process."""

import os
import re
import signal
import subprocess
import time

from . import paths, store

READY = "kestrune-adapter: ready on "
_COMMAND = re.compile(r"^\s*[\d.]+ (?:cmd|hci) #\d+ (.*)$", re.M)
_KEY_OF = {"write": re.compile(r"^PS write key 0x([0-9a-f]{4})"),
           "clear": re.compile(r"^PS_CLR_STORES key 0x([0-9a-f]{4})")}


class Adapter:
    """One adapter on a pseudo-terminal reached through a stable symlink.

    Its output and trace go to files beside the store directory. With
    KESTRUNE_E2E_USB_LATENCY=MS it sits behind a USB bridge of that latency
    timer, as a real adapter does."""

    def __init__(self, workdir, link, *options):
        self.workdir = workdir
        self.store_dir = workdir / "store"
        self.link = link
        self.options = list(options)
        latency = os.environ.get("KESTRUNE_E2E_USB_LATENCY")
        if latency and "--usb-latency" not in self.options:
            self.options += ["--usb-latency", latency]
        self.trace_path = workdir / "adapter-trace.txt"
        self.output_path = workdir / "adapter-output.txt"
        self.process = None

    def start(self, timeout=10):
        self.workdir.mkdir(parents=True, exist_ok=True)
        command = [str(paths.ADAPTER), "--store-dir", str(self.store_dir), "--link", str(self.link),
                   "--trace", str(self.trace_path), *self.options]
        with open(self.output_path, "w") as output:
            self.process = subprocess.Popen(command, stdout=output, stderr=subprocess.STDOUT,
                                            stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + timeout
        while READY not in self.output():
            if self.process.poll() is not None:
                raise RuntimeError(f"kestrune-adapter ended: {self.output()}")
            if time.monotonic() > deadline:
                raise RuntimeError(f"kestrune-adapter not ready within {timeout} s")
            time.sleep(0.02)
        return self

    def output(self):
        try:
            return self.output_path.read_text()
        except FileNotFoundError:
            return ""

    def trace(self):
        try:
            return self.trace_path.read_text(errors="replace")
        except FileNotFoundError:
            return ""

    def commands(self):
        """The chip commands the adapter served, as its trace describes them."""
        return _COMMAND.findall(self.trace())

    def keys_commanded(self, kind):
        """The keys of each "write" or "clear" command, in order."""
        pattern = _KEY_OF[kind]
        return [int(m.group(1), 16) for m in map(pattern.match, self.commands()) if m]

    def store_bytes(self):
        """Both store files as bytes, to tell that nothing changed them."""
        return {name: (self.store_dir / name).read_bytes()
                for name in ("factory.psr", "implementation.psr")
                if (self.store_dir / name).exists()}

    def effective(self):
        """What a read with the tools' store mask finds for each key."""
        return {**self.factory(), **self.implementation()}

    def implementation(self):
        return store.load(self.store_dir / "implementation.psr")

    def factory(self):
        return store.load(self.store_dir / "factory.psr")

    def kill(self):
        """SIGKILL, as a pulled plug: the symlink stays, pointing nowhere."""
        if self.process and self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGKILL)
            self.process.wait(timeout=10)

    def stop(self):
        if not self.process or self.process.poll() is not None:
            return
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.kill()
