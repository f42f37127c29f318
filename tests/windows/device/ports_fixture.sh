#!/usr/bin/env bash
# Sets up (and takes down) the COM ports of the device tests in the Wine
# prefix of scripts/with-wine.sh. Keep the plan in step with TestPorts.h:
#   COM1, COM12  pseudo-terminals served by pty_ports.py
#   COM7         a pseudo-terminal left at 576000 bit/s
#   COM5         /dev/null, a device that is no serial line
#   the highest of COM2..COM30 that Wine leaves without a device here:
#                nothing at all; its name goes to DIR/missing-port
#
#   ports_fixture.sh setup|cleanup DIR
set -euo pipefail

action=${1:-}
dir=${2:-}
[ -n "$action" ] && [ -n "$dir" ] || { echo "usage: $0 setup|cleanup DIR" >&2; exit 2; }
[ -n "${WINEPREFIX:-}" ] || {
    echo "WINEPREFIX is not set: run ctest through scripts/with-wine.sh" >&2
    exit 1
}
here=$(cd "$(dirname "$0")" && pwd)
pid_file=$dir/pty_ports.pid
mapped=(COM1 COM12 COM7 COM5)

target_of() {
    case $1 in
        COM5) echo /dev/null ;;
        *) echo "$dir/$1" ;;
    esac
}

link_of() { echo "$WINEPREFIX/dosdevices/${1,,}"; }

# $1 "set": map the ports; "delete": drop every value the fixture set.
write_reg_file() {
    local file=$dir/ports-$1.reg port
    {
        printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n'
        for port in "${mapped[@]}"; do
            if [ "$1" = set ]; then
                printf '"%s"="%s"\n' "$port" "$(target_of "$port")"
            else
                printf '"%s"=-\n' "$port"
            fi
        done
    } >"$file"
    echo "$file"
}

# Wine keeps links whose value is gone; drop ours so none points at a
# pseudo-terminal that no longer exists.
remove_links() {
    local port link
    for port in "${mapped[@]}"; do
        link=$(link_of "$port")
        [ "$(readlink "$link" 2>/dev/null)" = "$(target_of "$port")" ] && rm -f "$link"
    done
    return 0
}

import_reg() {  # $1: a .reg file, passed as its Z: path
    local path=$1
    wine reg import "Z:${path//\//\\}" >>"$dir/wine.log" 2>&1 </dev/null
}

# Wine links the ports in dosdevices when its services start. The first
# program after the restart starts them, with our files as their
# descriptors, never ctest's pipes.
restart_wineserver() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w
    wineserver -p >/dev/null 2>&1 </dev/null
    wine reg query 'HKLM\Software\Wine\Ports' >"$dir/ports-now.txt" 2>>"$dir/wine.log" </dev/null
}

stop_helper() {
    [ -f "$pid_file" ] || return 0
    local pid
    pid=$(cat "$pid_file")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.05
    done
    echo "pty_ports.py ($pid) did not stop" >&2
    return 1
}

wait_for_links() {
    local port link
    for port in "${mapped[@]}"; do
        link=$(link_of "$port")
        for _ in $(seq 200); do
            [ "$(readlink "$link" 2>/dev/null)" = "$(target_of "$port")" ] && continue 2
            sleep 0.05
        done
        echo "Wine did not map $port to $(target_of "$port") ($link)" >&2
        return 1
    done
}

# The highest port of the list with neither a value (even an empty one
# gives Wine a device) nor a link once Wine has started.
choose_missing_port() {
    local n
    for n in $(seq 30 -1 2); do
        grep -qiw "COM$n" "$dir/ports-now.txt" && continue
        [ -e "$(link_of "COM$n")" ] || [ -L "$(link_of "COM$n")" ] && continue
        echo "COM$n" >"$dir/missing-port"
        return 0
    done
    echo "every port of the list has a device in this Wine prefix" >&2
    return 1
}

case $action in
    setup)
        stop_helper
        rm -rf "$dir"
        mkdir -p "$dir"
        python3 "$here/pty_ports.py" "$dir" COM1 COM12 COM7@576000
        import_reg "$(write_reg_file set)"
        restart_wineserver
        wait_for_links
        choose_missing_port
        ;;
    cleanup)
        mkdir -p "$dir"
        status=0
        stop_helper || status=1
        import_reg "$(write_reg_file delete)"
        remove_links
        restart_wineserver
        exit $status
        ;;
    *)
        echo "usage: $0 setup|cleanup DIR" >&2
        exit 2
        ;;
esac
