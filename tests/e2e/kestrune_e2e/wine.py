"""Wine for the end-to-end tests: COM ports mapped to the adapters, the
form started in the background, the driver run in the foreground.

Runs inside scripts/with-wine.sh, which provides WINEPREFIX and DISPLAY.
Wine programs write to files, never to our pipes: Wine's helper processes
would hold a pipe open for ever."""

import json
import os
import subprocess
import time

from . import paths

PORTS_KEY = r"HKLM\Software\Wine\Ports"


def _quiet(command, timeout=60):
    with open(paths.WORK / "wine-commands.log", "a") as log:
        return subprocess.run(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                              timeout=timeout).returncode


def restart_server():
    """A fresh wineserver, started first so that no Wine program's
    descriptors are inherited by it."""
    _quiet(["wineserver", "-k"])
    _quiet(["wineserver", "-w"])
    # Its dump of objects at exit is of no use to anyone.
    subprocess.run(["wineserver", "-p"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)


def _set(key, name, value):
    if _quiet(["wine", "reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", str(value),
               "/f"]) != 0:
        raise RuntimeError(f"cannot set {key}\\{name} in the Wine registry")


def prepare(ports):
    """Maps ports ({"COM1": path, ...}) and restarts the server, which reads
    the mapping when it starts."""
    paths.WORK.mkdir(parents=True, exist_ok=True)
    for name, path in ports.items():
        _set(PORTS_KEY, name, path)
    restart_server()


class Form:
    """Kestrune.exe in the background, worked through KestruneDriver.exe."""

    def __init__(self, workdir, exe=paths.KESTRUNE_EXE):
        self.workdir = workdir
        self.exe = exe
        self.process = None
        self.calls = 0

    def start(self):
        self.workdir.mkdir(parents=True, exist_ok=True)
        with open(self.workdir / "kestrune-output.txt", "w") as output:
            self.process = subprocess.Popen(["wine", str(self.exe)], stdin=subprocess.DEVNULL,
                                            stdout=output, stderr=subprocess.STDOUT)
        return self.drive("wait-form")

    def driver(self, *commands, timeout_s=60):
        """Starts the driver; returns (process, output path) without waiting."""
        self.calls += 1
        out = self.workdir / f"driver-{self.calls:03d}.txt"
        with open(out, "w") as output:
            process = subprocess.Popen(
                ["wine", str(paths.DRIVER_EXE), "--timeout", str(timeout_s),
                 *[str(c) for c in commands]],
                stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.DEVNULL)
        return process, out

    @staticmethod
    def results(process, out, timeout_s=60):
        """Waits for a driver started with driver(); its JSON lines."""
        try:
            process.wait(timeout=timeout_s + 30)
        except subprocess.TimeoutExpired:
            process.kill()
            raise AssertionError(f"the driver hung; output so far: {out.read_text()}")
        lines = [json.loads(line) for line in out.read_text().splitlines() if line.startswith("{")]
        errors = [line for line in lines if "error" in line]
        if process.returncode != 0 or errors:
            raise AssertionError(f"driver failed ({process.returncode}): {errors or lines}")
        return lines

    def drive(self, *commands, timeout_s=60):
        """Runs driver commands; the JSON line of the last one."""
        return self.results(*self.driver(*commands, timeout_s=timeout_s), timeout_s)[-1]

    def drive_all(self, *commands, timeout_s=60):
        return self.results(*self.driver(*commands, timeout_s=timeout_s), timeout_s)

    def stop(self):
        if not self.process:
            return
        if self.process.poll() is None:
            try:
                self.drive("close", timeout_s=20)
            except AssertionError:
                pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)


def has_wine_session():
    return bool(os.environ.get("WINEPREFIX")) and bool(os.environ.get("DISPLAY"))


def wait_until(predicate, timeout_s, what):
    deadline = time.monotonic() + timeout_s
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} did not happen within {timeout_s} s")
        time.sleep(0.05)


SERIALCOMM = r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM"


def windows_path(path):
    """A Linux path as Wine's Z: drive shows it."""
    return "Z:" + str(path).replace("/", "\\")


class HotPlug:
    """COM ports plugged in and out while a Windows program runs, as a USB
    adapter's driver adds them: a link in dosdevices to the adapter's
    terminal plus the registry's value of it in SERIALCOMM. No server
    restart is needed; a program sees the port at once."""

    def __init__(self):
        self.plugged = set()

    @staticmethod
    def _link(port):
        return os.path.join(os.environ["WINEPREFIX"], "dosdevices", port.lower())

    @staticmethod
    def _value(port):
        return r"\Device\KestruneTest" + port.upper()

    def plug(self, port, terminal):
        link = self._link(port)
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(str(terminal), link)
        if _quiet(["wine", "reg", "add", SERIALCOMM, "/v", self._value(port), "/t", "REG_SZ",
                   "/d", port.upper(), "/f"]) != 0:
            raise RuntimeError(f"cannot list {port} in SERIALCOMM")
        self.plugged.add(port)

    def unplug(self, port):
        link = self._link(port)
        if os.path.lexists(link):
            os.unlink(link)
        _quiet(["wine", "reg", "delete", SERIALCOMM, "/v", self._value(port), "/f"])
        self.plugged.discard(port)

    @staticmethod
    def list_only(port, system_name):
        """Lists a port in SERIALCOMM alone, as a driver does that SetupAPI
        and the DOS names do not know of."""
        if _quiet(["wine", "reg", "add", SERIALCOMM, "/v", system_name, "/t", "REG_SZ", "/d",
                   port, "/f"]) != 0:
            raise RuntimeError(f"cannot list {port} in SERIALCOMM")

    @staticmethod
    def forget_listed():
        """Empties SERIALCOMM, so that a program that takes every listed
        port sees only those plugged from now on. prepare() lists its
        ports again when it restarts the server."""
        _quiet(["wine", "reg", "delete", SERIALCOMM, "/va", "/f"])

    @classmethod
    def list_own_com1(cls):
        """Wine's own COM1 on /dev/ttyS0, listed as a PC's board port is."""
        cls.list_only("COM1", r"\Device\Serial0")

    def unplug_all(self):
        for port in list(self.plugged):
            self.unplug(port)
