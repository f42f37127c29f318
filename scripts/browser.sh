#!/usr/bin/env bash
# The operator's page in Debian's chromium, driven by playwright-core
# (installed into tests/browser/node_modules from its lock file), against a
# real station and virtual adapters. Leaves its screenshot of four slots at
# $KESTRUNE_HOST_BUILD/page-four-slots.png.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
export KESTRUNE_HOST_BUILD=${KESTRUNE_HOST_BUILD:-$top/build/host}
export KESTRUNE_E2E_WORK=${KESTRUNE_E2E_WORK:-$top/build/e2e-work}

scripts/setup.sh
cmake --preset host -B "$KESTRUNE_HOST_BUILD" >/dev/null
cmake --build "$KESTRUNE_HOST_BUILD" -j2 --target kestrune-adapter kestrune-cli
tests/browser/install.sh
mkdir -p "$KESTRUNE_E2E_WORK"
cd tests/e2e
timeout 600 python3 -m unittest -v test_page
