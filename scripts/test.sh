#!/usr/bin/env bash
# Every test: set-up, both builds, host tests (sanitizers), Windows tests
# under Wine and Xvfb, the bounded fuzz runs and the end-to-end tests
# (among them the launcher and the packages, which scripts/e2e.sh builds).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

echo "== formatting"
scripts/check-format.sh

echo "== host build and tests"
cmake --preset host >/dev/null
cmake --build --preset host
ctest --preset host

echo "== windows build and tests (Wine)"
cmake --preset windows >/dev/null
cmake --build --preset windows
scripts/with-wine.sh -- ctest --preset windows

if [ -x scripts/fuzz.sh ]; then
    echo "== bounded fuzz runs"
    scripts/fuzz.sh
fi

if [ -x scripts/e2e.sh ]; then
    echo "== end to end against the virtual adapter"
    scripts/e2e.sh
fi
echo "All tests passed."
