#!/usr/bin/env bash
# End-to-end tests: Kestrune.exe and kestrune-cli.exe under Wine and Xvfb
# against the virtual adapter (the form's Read, Write and Default also
# against the benchmark's copy of their calls), kestrune-cli on Linux
# against it, the station (also on a PostgreSQL ledger), the fault soak of
# the library against a faulty adapter, the station's page in chromium
# (scripts/browser.sh), the kestrune-gui launcher, and the packages (built
# here by scripts/package.sh).
# Builds what they need; exits non-zero when a test fails.
# KESTRUNE_HOST_BUILD and KESTRUNE_WINDOWS_BUILD choose the build
# directories (default: those of the host and windows presets).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
export KESTRUNE_HOST_BUILD=${KESTRUNE_HOST_BUILD:-$top/build/host}
export KESTRUNE_WINDOWS_BUILD=${KESTRUNE_WINDOWS_BUILD:-$top/build/windows}
export KESTRUNE_E2E_WORK=${KESTRUNE_E2E_WORK:-$top/build/e2e-work}

scripts/setup.sh
cmake --preset host -B "$KESTRUNE_HOST_BUILD" >/dev/null
cmake --build "$KESTRUNE_HOST_BUILD" -j2 --target kestrune-adapter kestrune-soak kestrune-bench kestrune-cli \
    ledger_pg_test
cmake --preset windows -B "$KESTRUNE_WINDOWS_BUILD" >/dev/null
cmake --build "$KESTRUNE_WINDOWS_BUILD" -j2 --target Kestrune TestEngine KestruneDriver kestrune-cli \
    PortWatchProbe ConsoleStopProbe

rm -rf "$KESTRUNE_E2E_WORK"
mkdir -p "$KESTRUNE_E2E_WORK"
cd tests/e2e
echo "-- fault soak through the library"
timeout 300 python3 -m unittest -v test_soak
echo "-- the command line, its bash completion and pairs"
timeout 600 python3 -m unittest -v test_cli test_completion test_pair
echo "-- the station"
timeout 600 python3 -m unittest -v test_station
echo "-- the ledger on a PostgreSQL server, and stations sharing it"
timeout 600 "$top/scripts/with-postgres.sh" -- sh -c \
    '"$KESTRUNE_HOST_BUILD/tests/host/ledger/ledger_pg_test" && python3 -m unittest -v test_station_server'
echo "-- the operator's page in chromium"
"$top/scripts/browser.sh"
echo "-- the form and the command line under Wine"
timeout 900 "$top/scripts/with-wine.sh" --prefix "$top/build/e2e-wineprefix" -- \
    python3 -m unittest -v test_form test_traffic test_cli_wine
echo "-- the launcher and the packages"
"$top/scripts/package.sh"
# The launcher's prefix is $XDG_DATA_HOME/kestrune/wine: the tests point
# XDG_DATA_HOME at build/launcher-data.
timeout 600 "$top/scripts/with-wine.sh" --prefix "$top/build/launcher-data/kestrune/wine" -- \
    python3 -m unittest -v test_launcher test_packages
