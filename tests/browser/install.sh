#!/usr/bin/env bash
# playwright-core into tests/browser/node_modules, as the lock file has it.
# Quiet and quick when it is there already. No browser is downloaded:
# the driver runs Debian's chromium.
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -d node_modules/playwright-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
fi
