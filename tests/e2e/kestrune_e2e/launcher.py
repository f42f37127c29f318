"""kestrune-gui as a child process, with XDG directories of its own, and
the processes it may leave behind."""

import os
import re
import signal
import subprocess
from pathlib import Path

from . import paths

LAUNCHER = paths.ROOT / "launcher" / "kestrune-gui"
_MAPPING = re.compile(r"^(COM\d+) -> (\S+)", re.M)


def processes_mentioning(text):
    """Pids of live processes whose command line or environment holds text."""
    needle = text.encode()
    found = []
    for proc in Path("/proc").iterdir():
        if not proc.name.isdigit() or int(proc.name) == os.getpid():
            continue
        try:
            blob = (proc / "cmdline").read_bytes() + (proc / "environ").read_bytes()
        except OSError:
            continue
        if needle in blob:
            found.append(int(proc.name))
    return found


class Launcher:
    """One run of kestrune-gui. Its state and runtime directories lie in
    workdir, so every process it starts carries workdir in its environment;
    data_home holds the Wine prefix (XDG_DATA_HOME)."""

    def __init__(self, workdir, data_home, *args, program=LAUNCHER, wrapper=()):
        self.workdir = Path(workdir)
        self.data_home = Path(data_home)
        self.command = [*wrapper, str(program), *[str(a) for a in args]]
        self.output_path = self.workdir / "launcher-output.txt"
        self.process = None

    def environment(self):
        env = dict(os.environ)
        env.update(XDG_DATA_HOME=str(self.data_home), XDG_STATE_HOME=str(self.workdir / "state"),
                   XDG_RUNTIME_DIR=str(self.workdir / "run"))
        return env

    def start(self):
        (self.workdir / "run").mkdir(parents=True, exist_ok=True, mode=0o700)
        with open(self.output_path, "w") as output:
            self.process = subprocess.Popen(self.command, stdin=subprocess.DEVNULL, stdout=output,
                                            stderr=subprocess.STDOUT, env=self.environment(),
                                            start_new_session=True)
        return self

    def run(self, timeout_s=60):
        """Runs it to its end: (exit status, output)."""
        self.start()
        return self.wait(timeout_s), self.output()

    def wait(self, timeout_s=60):
        try:
            return self.process.wait(timeout=timeout_s)
        except subprocess.TimeoutExpired:
            # Its whole group (it runs in a session of its own): its virtual
            # adapter left behind would be taken for this run's by the next.
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(timeout=10)
            raise AssertionError(f"kestrune-gui did not end: {self.output()}")

    def output(self):
        try:
            return self.output_path.read_text()
        except FileNotFoundError:
            return ""

    def mapping(self, timeout_s=120):
        """{COM name: path} once printed, which is when the form starts."""
        from .wine import wait_until

        def printed():
            if self.process.poll() is not None:
                raise AssertionError(f"kestrune-gui ended ({self.process.returncode}): "
                                     f"{self.output()}")
            return _MAPPING.search(self.output())
        wait_until(printed, timeout_s, "the COM mapping")
        return dict(_MAPPING.findall(self.output()))

    def leftovers(self):
        return processes_mentioning(str(self.workdir))

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.wait(30)
