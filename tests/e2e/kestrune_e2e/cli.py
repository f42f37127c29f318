"""kestrune-cli, run to its end with its output captured."""

import os
import re
import subprocess

from . import paths


class Cli:
    """The native program with a private state directory (its backups) and
    no KESTRUNE_PORT from the caller's environment."""

    def __init__(self, state_home, program=paths.CLI):
        self.state_home = state_home
        self.program = program

    def environment(self, extra=None):
        env = {k: v for k, v in os.environ.items() if k != "KESTRUNE_PORT"}
        env["XDG_STATE_HOME"] = str(self.state_home)
        env.update(extra or {})
        return env

    def start(self, *args, env=None, stdin=subprocess.DEVNULL):
        """In the background; the caller waits and reads its pipes."""
        return subprocess.Popen([str(self.program), *map(str, args)], stdin=stdin,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                env=self.environment(env))

    def run(self, *args, input=None, env=None, timeout=120):
        return subprocess.run([str(self.program), *map(str, args)], input=input or "",
                              capture_output=True, text=True, timeout=timeout,
                              env=self.environment(env))

    def backups(self):
        """The backup files in the state directory, oldest name first; a
        second backup of the same adapter in the same second
        (ADDRESS-TIME-2.psr) after the first (ADDRESS-TIME.psr)."""
        folder = self.state_home / "kestrune" / "backups"

        def order(path):
            numbered = re.fullmatch(r"(.*)-(\d+)\.psr", path.name)
            if numbered and numbered.group(1).endswith("Z"):
                return (numbered.group(1), int(numbered.group(2)))
            return (path.stem, 1)

        return sorted(folder.glob("*.psr"), key=order) if folder.exists() else []
