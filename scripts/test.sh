#!/usr/bin/env bash
# Every test: set-up and formatting, then these phases, side by side: the host
# build and its tests (sanitizers), the Windows build and its tests under Wine
# and Xvfb, the optimised build the packages come from, the thread
# sanitizer's build and tests, the bounded fuzz runs, and the end-to-end tests
# (scripts/e2e.sh, among them the launcher and the packages) once the builds
# they use are there. Builds run at a lower priority than tests, so a busy
# machine slows a test's timing less; the thread sanitizer's build lowest.
# The thread sanitizer's tests and the fuzz runs come after the end-to-end
# tests, whose paced lines and Wine programs are timing-sensitive.
# Each phase writes to build/ci/PHASE.log, printed with its time at its end.
#   KESTRUNE_BUILD_JOBS  compile jobs of a build (default: the cores we may use)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
cores=$(nproc)
export KESTRUNE_BUILD_JOBS=${KESTRUNE_BUILD_JOBS:-$cores}
half=$(((KESTRUNE_BUILD_JOBS + 1) / 2))
logs="$top/build/ci"
rm -rf "$logs"
mkdir -p "$logs"

timed() {
    local what=$1 start=$SECONDS
    shift
    echo "== $what"
    "$@"
    echo "== $what: $((SECONDS - start)) s"
}

timed "set-up" scripts/setup.sh
timed "formatting" scripts/check-format.sh

host_build() {
    cmake --preset host >/dev/null
    nice -n 5 cmake --build --preset host -j"$KESTRUNE_BUILD_JOBS"
}
host_tests() { ctest --preset host; }
windows_build() {
    cmake --preset windows >/dev/null
    nice -n 5 cmake --build --preset windows -j"$KESTRUNE_BUILD_JOBS"
}
windows_tests() { scripts/with-wine.sh -- ctest --preset windows; }
release_build() {
    cmake --preset host-release -DKESTRUNE_WINDOWS_BUILD="$top/build/windows" >/dev/null
    nice -n 5 cmake --build --preset host-release -j"$half" --target kestrune_package_files
}
tsan_build() {
    cmake --preset tsan >/dev/null
    nice -n 15 cmake --build --preset tsan -j"$half"
}
tsan_tests() {
    # The PostgreSQL ledger's tests too, beside a server of their own; and
    # the end-to-end tests on this build's kestrune-cli of every part with
    # threads: the line (its slots, scanner, hook and ledger), the board's
    # resize watch, the per-port runs and the pair.
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        KESTRUNE_HOST_BUILD="$top/build/tsan" KESTRUNE_E2E_WORK="$top/build/tsan-e2e-work" \
        scripts/with-postgres.sh -- sh -c \
        'ctest --preset tsan && tests/e2e/run.sh test_station test_station_server \
            test_station_units test_station_board test_pair test_cli.SeveralAdapters'
}
fuzz() { KESTRUNE_BUILD_JOBS=$half nice -n 15 scripts/fuzz.sh; }
# The builds it uses are done: scripts/e2e.sh only checks them.
end_to_end() { scripts/e2e.sh; }

# PHASE:NEEDS,... (the phases that must have passed before it starts). The
# end-to-end tests pace lines and wait on Wine: the other tests and the fuzz
# runs wait for them rather than load the machine under them.
phases=(
    host_build: windows_build: release_build: tsan_build:
    host_tests:host_build windows_tests:windows_build
    end_to_end:host_tests,windows_tests,release_build
    tsan_tests:tsan_build,end_to_end fuzz:tsan_tests
)
declare -A state=() running=() started=()
failed=()

can_start() {
    local need
    for need in ${1//,/ }; do
        [ "${state[$need]:-}" = passed ] || return 1
    done
}

start_ready() {
    local entry name needs need
    for entry in "${phases[@]}"; do
        name=${entry%%:*}
        needs=${entry#*:}
        [ -z "${state[$name]:-}" ] || continue
        for need in ${needs//,/ }; do
            if [ "${state[$need]:-}" = failed ] || [ "${state[$need]:-}" = skipped ]; then
                state[$name]=skipped
                echo "== ${name//_/ }: skipped, as ${need//_/ } failed"
                failed+=("$name")
                continue 2
            fi
        done
        can_start "$needs" || continue
        state[$name]=running
        started[$name]=$SECONDS
        "$name" >"$logs/$name.log" 2>&1 </dev/null &
        running[$!]=$name
    done
}

start_ready
while [ ${#running[@]} -gt 0 ]; do
    set +e
    wait -n -p pid "${!running[@]}"
    status=$?
    set -e
    name=${running[$pid]}
    unset "running[$pid]"
    echo "== ${name//_/ }"
    cat "$logs/$name.log"
    if [ "$status" -eq 0 ]; then
        state[$name]=passed
        echo "== ${name//_/ }: $((SECONDS - started[$name])) s"
    else
        state[$name]=failed
        failed+=("$name")
        echo "== ${name//_/ }: FAILED (exit $status) after $((SECONDS - started[$name])) s"
    fi
    start_ready
done

echo "== all phases: $SECONDS s on $cores cores"
if [ ${#failed[@]} -gt 0 ]; then
    echo "Failed: ${failed[*]//_/ }"
    exit 1
fi
echo "All tests passed."
