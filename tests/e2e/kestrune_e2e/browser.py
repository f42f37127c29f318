"""Debian's chromium through tests/browser/driver.mjs (playwright-core)."""

import json
import subprocess

from . import paths

BROWSER_DIR = paths.ROOT / "tests" / "browser"


class BrowserError(RuntimeError):
    pass


class Browser:
    """One headless chromium; each call is one driver command."""

    def __init__(self):
        subprocess.run([str(BROWSER_DIR / "install.sh")], check=True)
        self.process = subprocess.Popen(["node", str(BROWSER_DIR / "driver.mjs")], cwd=BROWSER_DIR,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def call(self, command, **fields):
        self.process.stdin.write(json.dumps({"do": command, **fields}) + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            raise BrowserError(f"the browser driver ended during {command}")
        answer = json.loads(line)
        if not answer["ok"]:
            raise BrowserError(f"{command} {fields}: {answer['error']}")
        return answer.get("value")

    def open(self, url):
        return self.call("open", url=url)

    def wait(self, js, timeout=15000):
        return self.call("wait", js=js, timeout=timeout)

    def eval(self, js):
        return self.call("eval", js=js)

    def press(self, key):
        return self.call("press", key=key)

    def type(self, text):
        """Keys typed into the focused element, as a keyboard (or a scanner) does."""
        return self.call("type", text=text)

    def errors(self):
        """The page's console errors and uncaught exceptions since it opened."""
        return self.call("errors")

    def requests(self):
        """Every request the page made: [method, url, status]."""
        return self.call("requests")

    def viewport(self, width, height):
        return self.call("viewport", width=width, height=height)

    def screenshot(self, path):
        return self.call("screenshot", path=str(path))

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
