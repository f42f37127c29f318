"""The packages in dist/ (scripts/package.sh): both Debian packages pass
lintian, hold their files and depend on what they need (the command line's
on no Wine), and their programs run from an unpacked root; the zip holds
exactly its files; every shipped Windows file imports only system DLLs and
carries the right version block; the MSI installs, upgrades and uninstalls
under Wine.

The unpacked form runs inside scripts/with-wine.sh with a prefix named
DATA/kestrune/wine, as test_launcher does."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

from kestrune_e2e import paths, pe, wine
from kestrune_e2e.launcher import Launcher
from test_launcher import FACTORY_NAME, LAUNCHER_END_S, assert_nothing_left, close_form, \
    launcher_data_home, read_form

VERSION = "2.10"
DIST = paths.ROOT / "dist"
DEB = DIST / f"kestrune_{VERSION}_amd64.deb"
CLI_DEB = DIST / f"kestrune-cli_{VERSION}_amd64.deb"
ZIP = DIST / f"Kestrune-{VERSION}-win64.zip"
MSI = DIST / f"Kestrune-{VERSION}-x64.msi"
ZIP_FILES = {"Kestrune.exe", "TestEngine.dll", "README.txt", "kestrune-cli.exe"}
COMMANDS = ["kestrune-gui", "kestrune-adapter", "kestrune-cli"]
# Each package's files, below /usr.
CLI_FILES = {
    "bin/kestrune-cli", "bin/kestrune-adapter",
    "share/man/man1/kestrune-cli.1.gz", "share/man/man1/kestrune-adapter.1.gz",
    "share/bash-completion/completions/kestrune-cli", "share/kestrune/factory.psr",
    "share/doc/kestrune-cli/copyright", "share/doc/kestrune-cli/changelog.gz",
}
FORM_FILES = {
    "bin/kestrune-gui", "share/man/man1/kestrune-gui.1.gz",
    "lib/kestrune/Kestrune.exe", "lib/kestrune/TestEngine.dll", "lib/kestrune/wine-fonts.sh",
    "share/applications/kestrune.desktop",
    "share/icons/hicolor/32x32/apps/kestrune.png", "share/icons/hicolor/16x16/apps/kestrune.png",
    "share/doc/kestrune/copyright", "share/doc/kestrune/changelog.gz",
}


def run(*command, **options):
    return subprocess.run([str(c) for c in command], capture_output=True, text=True,
                          timeout=120, **options)


def files_of(deb):
    """The regular files and symlinks a package holds, below /usr."""
    names = run("dpkg-deb", "--contents", deb).stdout.splitlines()
    names = [line.split()[5] for line in names if line.split()[0][0] in "-l"]
    return {name[len("./usr/"):] for name in names
            if name.startswith("./usr/") and not name.endswith("/")}


def depends(deb):
    """The package names of the Depends field, each with its version rule."""
    field = run("dpkg-deb", "-f", deb, "Depends").stdout.strip()
    return {item.split("(")[0].strip(): item for item in map(str.strip, field.split(","))}


def dpkg_status_without(packages):
    """This system's dpkg status with the given packages not installed."""
    stanzas = Path("/var/lib/dpkg/status").read_text().split("\n\n")
    kept = [s for s in stanzas
            if s.strip() and re.search(r"^Package: (\S+)$", s, re.M)[1] not in packages]
    return "\n\n".join(kept) + "\n"


class Unpacked(unittest.TestCase):
    """Both packages, unpacked once into a temporary directory."""

    @classmethod
    def setUpClass(cls):
        if not all(p.exists() for p in (DEB, CLI_DEB, ZIP, MSI)):
            raise AssertionError(f"no packages in {DIST}: run scripts/package.sh")
        cls.temp = Path(tempfile.mkdtemp(prefix="kestrune-packages-"))
        cls.addClassCleanup(shutil.rmtree, cls.temp, ignore_errors=True)
        # Both packages, as installing both would lay them out.
        cls.root = cls.temp / "root"
        for deb in (CLI_DEB, DEB):
            subprocess.run(["dpkg-deb", "-x", str(deb), str(cls.root)], check=True)
        cls.windows = cls.temp / "windows"
        with zipfile.ZipFile(ZIP) as archive:
            cls.zip_names = set(archive.namelist())
            archive.extractall(cls.windows)


class DebianPackage(Unpacked):

    def test_lintian_is_clean_on_both(self):
        for deb in (CLI_DEB, DEB):
            with self.subTest(deb.name):
                result = run("lintian", "--fail-on", "error,warning", deb)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertEqual([line for line in result.stdout.splitlines()
                                  if line[:2] in ("E:", "W:")], [])

    def test_each_package_holds_its_files(self):
        for deb, expected in ((CLI_DEB, CLI_FILES), (DEB, FORM_FILES)):
            with self.subTest(deb.name):
                self.assertEqual(files_of(deb), expected)
        for command in COMMANDS:
            self.assertTrue(os.access(self.root / "usr" / "bin" / command, os.X_OK), command)

    def test_dependencies(self):
        cli = depends(CLI_DEB)
        # What the programs link, found by dpkg-shlibdeps: no Wine, no fonts.
        self.assertIn("libc6", cli)
        self.assertIn("libstdc++6", cli)
        self.assertTrue([name for name in cli if name.startswith("libzint")], cli)  # SVG labels
        self.assertTrue([name for name in cli if name.startswith("libmicrohttpd")], cli)  # the page
        self.assertEqual([name for name in cli if "httplib" in name], [])
        self.assertEqual([name for name in cli if "wine" in name or "fonts" in name], [])
        form = depends(DEB)
        for name in ("wine", "wine64", "fonts-wine"):
            self.assertIn(name, form)
        self.assertEqual(re.sub(r"\s+", " ", form.get("kestrune-cli", "")),
                         f"kestrune-cli (= {VERSION})")

    def test_sha256sums_hold_every_package(self):
        result = run("sha256sum", "--check", "--strict", "SHA256SUMS", cwd=DIST)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(sorted(line.split(":")[0] for line in result.stdout.splitlines()),
                         sorted([CLI_DEB.name, DEB.name, ZIP.name, MSI.name]))

    def test_apt_installs_the_command_line_without_wine_and_the_form_with_it(self):
        # Simulations: the dependencies resolve on this system, as on one
        # where neither package is installed yet.
        status = self.temp / "dpkg-status-without-ours"
        status.write_text(dpkg_status_without({"kestrune", "kestrune-cli"}))
        simulate = ("apt-get", "install", "--simulate", "--no-install-recommends",
                    "-o", f"Dir::State::status={status}")
        result = run(*simulate, CLI_DEB)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn(f"Inst kestrune-cli ({VERSION}", result.stdout)
        installed = re.findall(r"^Inst (\S+)", result.stdout, re.M)
        self.assertEqual([name for name in installed if "wine" in name or "fonts" in name], [])
        result = run(*simulate, CLI_DEB, DEB)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn(f"Inst kestrune ({VERSION}", result.stdout)

    def test_the_man_page_has_every_command_with_examples(self):
        program = self.root / "usr" / "bin" / "kestrune-cli"
        listed = run(program, "--help").stdout.split("Subcommands:", 1)[1]
        commands = re.findall(r"^  (\S+)", listed.split("\n\n", 1)[0], re.M)
        self.assertIn("write", commands)
        page = run("man", "-l", "-P", "cat",
                   self.root / "usr" / "share" / "man" / "man1" / "kestrune-cli.1.gz",
                   env={**os.environ, "MANWIDTH": "100", "LC_ALL": "C.UTF-8"}).stdout
        page = page.replace("\u2010", "-")
        self.assertIn("COMMANDS", page)
        examples = page.split("EXAMPLES", 1)[1]
        for command in commands:
            with self.subTest(command):
                self.assertRegex(page, rf"(?m)^   {command}( |$)")
                self.assertRegex(examples, rf"kestrune-cli .*\b{command}\b")

    def test_the_installed_completion_completes_commands(self):
        script = self.root / "usr" / "share" / "bash-completion" / "completions" / "kestrune-cli"
        program = self.root / "usr" / "bin" / "kestrune-cli"
        result = run("bash", "-c", 'source "$1"; COMP_WORDS=("$2" "wr"); COMP_CWORD=1; '
                     '_kestrune_cli; echo "${COMPREPLY[@]}"', "_", script, program)
        self.assertEqual(result.stdout.split(), ["write"], result.stderr)

    def test_programs_run_from_the_unpacked_root(self):
        bin_dir = self.root / "usr" / "bin"
        result = run(bin_dir / "kestrune-gui", "--version")
        self.assertEqual(result.stdout.strip(), f"kestrune-gui {VERSION}")
        self.assertEqual(run(bin_dir / "kestrune-adapter", "--help").returncode, 0)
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
        self.assertEqual(launcher.wait(LAUNCHER_END_S), 0, launcher.output())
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


UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
ENVIRONMENT = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"
FOLDER = r"C:\Program Files\Kestrune"


@unittest.skipUnless(wine.has_wine_session(), "needs scripts/with-wine.sh")
class WindowsInstaller(unittest.TestCase):
    """The MSI under Wine: installed quietly, run from where it went, a newer
    version over it, and uninstalled."""

    def setUp(self):
        if not MSI.exists():
            raise AssertionError(f"no {MSI.name} in {DIST}: run scripts/package.sh")
        self.work = paths.WORK / "msi"
        shutil.rmtree(self.work, ignore_errors=True)
        self.work.mkdir(parents=True)
        self.runs = 0
        self.drive_c = Path(os.environ["WINEPREFIX"]) / "drive_c"
        self.folder = self.drive_c / "Program Files" / "Kestrune"

    def wine(self, *command):
        """A Wine program to its end; its exit status and output, from a file."""
        self.runs += 1
        out = self.work / f"wine-{self.runs:02d}.out"
        with open(out, "w") as output:
            code = subprocess.run(["wine", *map(str, command)], stdin=subprocess.DEVNULL,
                                  stdout=output, stderr=subprocess.STDOUT, timeout=300).returncode
        return code, out.read_text(errors="replace").replace("\r", "")

    def shortcuts(self):
        return list(self.drive_c.glob("**/Start Menu/Programs/Kestrune.lnk"))

    def entries(self):
        """The uninstall entries named Kestrune: their versions."""
        _, out = self.wine("reg", "query", UNINSTALL, "/s")
        versions, name = [], None
        for line in out.splitlines():
            fields = line.split(None, 2)
            if line.startswith("HKEY_"):
                name = None
            elif fields[:1] == ["DisplayName"]:
                name = fields[2]
            elif fields[:1] == ["DisplayVersion"] and name == "Kestrune":
                versions.append(fields[2])
        return versions

    def path(self):
        return self.wine("reg", "query", ENVIRONMENT, "/v", "PATH")[1]

    def test_the_msi_installs_into_program_files_and_on_the_path_and_uninstalls(self):
        msi = wine.windows_path(MSI)
        self.addCleanup(self.wine, "msiexec", "/x", msi, "/qn")
        code, out = self.wine("msiexec", "/i", msi, "/qn")
        self.assertEqual(code, 0, out)
        self.assertEqual({p.name for p in self.folder.iterdir()}, ZIP_FILES)
        self.assertEqual(self.wine(FOLDER + r"\kestrune-cli.exe", "--version"),
                         (0, f"kestrune-cli {VERSION}\n"))
        # On the PATH, as the system's and a new program's.
        self.assertIn(FOLDER, self.path())
        self.assertIn(FOLDER + "\\", self.wine("cmd", "/c", "echo %PATH%")[1].strip().split(";"))
        shortcuts = self.shortcuts()
        self.assertEqual(len(shortcuts), 1, shortcuts)
        link = shortcuts[0].read_bytes()
        target = (FOLDER + r"\Kestrune.exe").encode()
        self.assertTrue(target in link or target.decode().encode("utf-16-le") in link, link)
        self.assertTrue((self.folder / "Kestrune.exe").is_file())
        self.assertEqual(self.entries(), [VERSION])

        # A newer version replaces it: one entry, the newer one.
        newer = self.work / "Kestrune-newer-x64.msi"
        subprocess.run([paths.ROOT / "scripts" / "make-msi.sh", ZIP, f"{VERSION}.1", newer],
                       check=True, capture_output=True)
        code, out = self.wine("msiexec", "/i", wine.windows_path(newer), "/qn")
        self.assertEqual(code, 0, out)
        self.assertEqual(self.entries(), [f"{VERSION}.1"])
        self.assertTrue((self.folder / "kestrune-cli.exe").is_file())

        code, out = self.wine("msiexec", "/x", wine.windows_path(newer), "/qn")
        self.assertEqual(code, 0, out)
        self.assertFalse(self.folder.exists())
        self.assertEqual(self.shortcuts(), [])
        self.assertEqual(self.entries(), [])
        self.assertNotIn(FOLDER, self.path())


if __name__ == "__main__":
    unittest.main()
