#!/usr/bin/env bash
# End-to-end tests: Kestrune.exe and kestrune-cli.exe under Wine and Xvfb
# against the virtual adapter (the form's Read, Write and Default also
# against the benchmark's copy of their calls), kestrune-cli on Linux
# against it, the station (also on a PostgreSQL ledger; both also behind a
# 16 ms USB bridge), the fault soak of
# the library against a faulty adapter, the station's page in chromium, the
# kestrune-gui launcher, and the packages (built by scripts/package.sh).
# Each test file is a ctest test of the host build labelled e2e
# (tests/e2e/CMakeLists.txt); arguments go to ctest:
#   scripts/e2e.sh -R station
# Builds what they need; exits non-zero when a test fails.
# KESTRUNE_HOST_BUILD and KESTRUNE_WINDOWS_BUILD choose the build
# directories (default: those of the host and windows presets),
# KESTRUNE_BUILD_JOBS the compile jobs (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
export KESTRUNE_HOST_BUILD=${KESTRUNE_HOST_BUILD:-$top/build/host}
export KESTRUNE_WINDOWS_BUILD=${KESTRUNE_WINDOWS_BUILD:-$top/build/windows}
export KESTRUNE_E2E_WORK=${KESTRUNE_E2E_WORK:-$top/build/e2e-work}
jobs=${KESTRUNE_BUILD_JOBS:-2}

scripts/setup.sh
cmake --preset host -B "$KESTRUNE_HOST_BUILD" -DKESTRUNE_WINDOWS_BUILD="$KESTRUNE_WINDOWS_BUILD" >/dev/null
cmake --build "$KESTRUNE_HOST_BUILD" -j"$jobs" --target kestrune_e2e_programs
cmake --preset windows -B "$KESTRUNE_WINDOWS_BUILD" >/dev/null
cmake --build "$KESTRUNE_WINDOWS_BUILD" -j"$jobs" --target Kestrune TestEngine KestruneDriver kestrune-cli \
    PortWatchProbe ConsoleStopProbe

rm -rf "$KESTRUNE_E2E_WORK"
mkdir -p "$KESTRUNE_E2E_WORK"
ctest --test-dir "$KESTRUNE_HOST_BUILD" -L e2e --output-on-failure "$@"
