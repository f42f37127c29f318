#!/usr/bin/env bash
# Runs end-to-end tests with the variables scripts/e2e.sh sets (the presets'
# build directories unless they are set already): modules, classes or single
# tests as python3 -m unittest names them.
#   tests/e2e/run.sh test_station
#   tests/e2e/run.sh test_station.StationTest.test_a_name_held_for_another_address_fails_and_writes_nothing
set -euo pipefail
e2e=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$e2e/../.." && pwd)
[ $# -gt 0 ] || { echo "usage: $0 TEST..." >&2; exit 2; }
export KESTRUNE_HOST_BUILD=${KESTRUNE_HOST_BUILD:-$top/build/host}
export KESTRUNE_WINDOWS_BUILD=${KESTRUNE_WINDOWS_BUILD:-$top/build/windows}
export KESTRUNE_E2E_WORK=${KESTRUNE_E2E_WORK:-$top/build/e2e-work}
mkdir -p "$KESTRUNE_E2E_WORK"
cd "$e2e"
exec python3 -m unittest -v "$@"
