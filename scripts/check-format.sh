#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what .clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
# Many files a clang-format: starting it costs more than checking a file.
if output=$(git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror 2>&1); then
    exit 0
fi
files=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$output" | sort -u)
if [ -z "$files" ]; then
    printf '%s\n' "$output" >&2
    echo "check-format.sh: clang-format failed" >&2
    exit 1
fi
while IFS= read -r file; do
    echo "not formatted: $file (run clang-format -i $file)"
done <<<"$files"
exit 1
