"""Where the builds and the tests' scratch space are.

scripts/e2e.sh builds into the presets' directories; KESTRUNE_HOST_BUILD and
KESTRUNE_WINDOWS_BUILD point elsewhere when set."""

import os
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
HOST_BUILD = Path(os.environ.get("KESTRUNE_HOST_BUILD", ROOT / "build" / "host")).resolve()
WINDOWS_BUILD = Path(os.environ.get("KESTRUNE_WINDOWS_BUILD", ROOT / "build" / "windows")).resolve()
WORK = Path(os.environ.get("KESTRUNE_E2E_WORK", ROOT / "build" / "e2e-work")).resolve()

ADAPTER = HOST_BUILD / "adapter" / "kestrune-adapter"
CLI = HOST_BUILD / "cli" / "kestrune-cli"
CLI_EXE = WINDOWS_BUILD / "cli" / "kestrune-cli.exe"
SOAK = HOST_BUILD / "tests" / "host" / "e2e-soak" / "soak" / "kestrune-soak"
BENCH = HOST_BUILD / "bench" / "kestrune-bench"
KESTRUNE_EXE = WINDOWS_BUILD / "app" / "Kestrune.exe"
TESTENGINE_DLL = WINDOWS_BUILD / "testengine" / "TestEngine.dll"
DRIVER_EXE = WINDOWS_BUILD / "tests" / "windows" / "driver" / "driver" / "KestruneDriver.exe"
