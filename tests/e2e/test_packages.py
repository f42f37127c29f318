"""The packages in dist/ (scripts/package.sh): the Debian package passes
lintian and its programs run from an unpacked root; the zip holds exactly
its files; every shipped Windows file imports only system DLLs and carries
the right version block.

The unpacked form runs inside scripts/with-wine.sh with a prefix named
DATA/kestrune/wine, as test_launcher does."""

import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

from kestrune_e2e import paths, pe, wine
from kestrune_e2e.launcher import Launcher
from test_launcher import FACTORY_NAME, assert_nothing_left, close_form, launcher_data_home, \
    read_form

VERSION = "2.10"
DIST = paths.ROOT / "dist"
DEB = DIST / f"kestrune_{VERSION}_amd64.deb"
ZIP = DIST / f"Kestrune-{VERSION}-win64.zip"
# The command-line tool is packaged once its code is in the tree.
HAS_CLI = (paths.ROOT / "cli" / "CMakeLists.txt").exists()
COMMANDS = ["kestrune-gui", "kestrune-adapter"] + (["kestrune-cli"] if HAS_CLI else [])
ZIP_FILES = {"Kestrune.exe", "TestEngine.dll", "README.txt"} | (
    {"kestrune-cli.exe"} if HAS_CLI else set())


def run(*command, **options):
    return subprocess.run([str(c) for c in command], capture_output=True, text=True,
                          timeout=120, **options)


class Unpacked(unittest.TestCase):
    """Both packages, unpacked once into a temporary directory."""

    @classmethod
    def setUpClass(cls):
        if not DEB.exists() or not ZIP.exists():
            raise AssertionError(f"no packages in {DIST}: run scripts/package.sh")
        cls.temp = Path(tempfile.mkdtemp(prefix="kestrune-packages-"))
        cls.addClassCleanup(shutil.rmtree, cls.temp, ignore_errors=True)
        cls.root = cls.temp / "root"
        subprocess.run(["dpkg-deb", "-x", str(DEB), str(cls.root)], check=True)
        cls.windows = cls.temp / "windows"
        with zipfile.ZipFile(ZIP) as archive:
            cls.zip_names = set(archive.namelist())
            archive.extractall(cls.windows)


class DebianPackage(Unpacked):

    def test_lintian_finds_no_error(self):
        result = run("lintian", "--fail-on", "error", DEB)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [])

    def test_holds_the_programs_their_pages_and_the_desktop_entry(self):
        usr = self.root / "usr"
        expected = [usr / "bin" / c for c in COMMANDS]
        expected += [usr / "share" / "man" / "man1" / f"{c}.1.gz" for c in COMMANDS]
        expected += [usr / "lib" / "kestrune" / name
                     for name in ("Kestrune.exe", "TestEngine.dll", "wine-fonts.sh")]
        expected += [usr / "share" / "kestrune" / "factory.psr",
                     usr / "share" / "applications" / "kestrune.desktop",
                     usr / "share" / "icons" / "hicolor" / "32x32" / "apps" / "kestrune.png"]
        for path in expected:
            self.assertTrue(path.is_file(), path)
        for command in COMMANDS:
            self.assertTrue(os.access(usr / "bin" / command, os.X_OK), command)
        depends = run("dpkg-deb", "-f", DEB, "Depends").stdout
        self.assertIn("wine", [d.strip().split(" ")[0] for d in depends.split(",")])

    def test_sha256sums_hold_both_packages(self):
        result = run("sha256sum", "--check", "--strict", "SHA256SUMS", cwd=DIST)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(sorted(line.split(":")[0] for line in result.stdout.splitlines()),
                         sorted([DEB.name, ZIP.name]))

    def test_apt_can_install_it(self):
        # A simulation: the dependencies resolve on this system.
        result = run("apt-get", "install", "--simulate", "--no-install-recommends", DEB)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn(f"Inst kestrune ({VERSION}", result.stdout)

    def test_programs_run_from_the_unpacked_root(self):
        bin_dir = self.root / "usr" / "bin"
        result = run(bin_dir / "kestrune-gui", "--version")
        self.assertEqual(result.stdout.strip(), f"kestrune-gui {VERSION}")
        self.assertEqual(run(bin_dir / "kestrune-adapter", "--help").returncode, 0)
        if HAS_CLI:
            result = run(bin_dir / "kestrune-cli", "--version")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn(VERSION, result.stdout)

    @unittest.skipUnless(wine.has_wine_session(), "needs scripts/with-wine.sh")
    def test_the_unpacked_launcher_runs_the_form_on_the_virtual_adapter(self):
        data_home = launcher_data_home()
        shutil.rmtree(data_home / "kestrune" / "virtual-adapter", ignore_errors=True)
        work = paths.WORK / "packages"
        shutil.rmtree(work, ignore_errors=True)
        launcher = Launcher(work / "launcher", data_home, "--virtual",
                            program=self.root / "usr" / "bin" / "kestrune-gui").start()
        self.addCleanup(launcher.stop)
        launcher.mapping()
        messages, dump = read_form(work)
        self.assertEqual(messages, [])
        # The name comes from the packaged factory store.
        self.assertEqual(dump.control("IDC_DEVICE_NAME")["text"], FACTORY_NAME)
        close_form(work)
        self.assertEqual(launcher.wait(30), 0, launcher.output())
        assert_nothing_left(self, launcher)


class WindowsFiles(Unpacked):

    def test_the_zip_holds_exactly_its_files(self):
        self.assertEqual(self.zip_names, ZIP_FILES)
        readme = (self.windows / "README.txt").read_text()
        self.assertIn("Device Manager", readme)
        self.assertIn("Bits per second", readme)

    def test_the_form_in_both_packages_is_the_same_build(self):
        for name in ("Kestrune.exe", "TestEngine.dll"):
            self.assertEqual((self.windows / name).read_bytes(),
                             (self.root / "usr" / "lib" / "kestrune" / name).read_bytes(), name)

    def test_every_program_and_dll_imports_only_system_dlls(self):
        for name in sorted(n for n in self.zip_names if n.endswith((".exe", ".dll"))):
            with self.subTest(file=name):
                imported = set(pe.imports(self.windows / name))
                allowed = pe.SYSTEM_DLLS | ({"testengine.dll"} if name == "Kestrune.exe" else set())
                self.assertEqual(imported - allowed, set())
                if name == "Kestrune.exe":
                    self.assertIn("testengine.dll", imported)

    def test_version_blocks(self):
        numbers, strings = pe.version(self.windows / "Kestrune.exe")
        self.assertEqual((numbers, strings["FileVersion"], strings["ProductVersion"]),
                         ("1.0.0.1", "1, 0, 0, 1", "1, 0, 0, 1"))
        for name in sorted(self.zip_names - {"Kestrune.exe", "README.txt"}):
            with self.subTest(file=name):
                numbers, strings = pe.version(self.windows / name)
                self.assertEqual((numbers, strings["FileVersion"], strings["ProductVersion"],
                                  strings["OriginalFilename"]),
                                 (f"{VERSION}.0.0", VERSION, VERSION, name))


if __name__ == "__main__":
    unittest.main()
