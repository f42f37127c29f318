#!/usr/bin/env bash
# Runs a command beside a PostgreSQL server of its own: a cluster made in a
# temporary folder, run by an unprivileged user (nobody when started as
# root), on a free local port, with password logins; stopped and removed at
# the end. The command gets KESTRUNE_TEST_PG_URI (the server's postgres
# database, no password in it), PGPASSWORD and KESTRUNE_TEST_PG_CTL (a
# program taking start, stop, or smart-stop: the server refuses new
# connections from then on and stops once its open sessions end).
#   scripts/with-postgres.sh -- COMMAND...
set -euo pipefail
[ "${1:-}" = "--" ] && shift
bin=/usr/lib/postgresql/15/bin
[ -x "$bin/initdb" ] || { echo "with-postgres.sh: postgresql-15 is not installed" >&2; exit 1; }

work=$(mktemp -d /tmp/kestrune-pg.XXXXXX)
chmod 755 "$work"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    chown nobody: "$work"
    as_user=(runuser -u nobody --)
fi
password="pw-$(od -An -tx8 -N8 /dev/urandom | tr -d ' ')"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

cat >"$work/pgctl" <<CTL
#!/bin/sh
# start or stop the test server
case "\$1" in
    start) ${as_user[*]} $bin/pg_ctl -D "$work/data" status >/dev/null && exit 0
        exec ${as_user[*]} $bin/pg_ctl -D "$work/data" -l "$work/server.log" -w -o "-p $port -k $work -c listen_addresses=127.0.0.1" start >/dev/null ;;
    stop) ${as_user[*]} $bin/pg_ctl -D "$work/data" status >/dev/null || exit 0
        # A server already shutting down may be gone before it is told.
        ${as_user[*]} $bin/pg_ctl -D "$work/data" -m fast -w stop >/dev/null 2>&1 ||
            ! ${as_user[*]} $bin/pg_ctl -D "$work/data" status >/dev/null ;;
    smart-stop) exec ${as_user[*]} $bin/pg_ctl -D "$work/data" -m smart -W stop >/dev/null ;;
    *) echo "pgctl: start, stop or smart-stop" >&2; exit 2 ;;
esac
CTL
chmod 755 "$work/pgctl"

cleanup() {
    "$work/pgctl" stop 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

printf '%s\n' "$password" >"$work/pwfile"
chown --reference="$work" "$work/pwfile"
"${as_user[@]}" "$bin/initdb" -D "$work/data" -U kestrune --auth=scram-sha-256 \
    --pwfile="$work/pwfile" >"$work/initdb.log" 2>&1 || { cat "$work/initdb.log" >&2; exit 1; }
rm -f "$work/pwfile"
"$work/pgctl" start || { cat "$work/server.log" >&2; exit 1; }

export KESTRUNE_TEST_PG_URI="postgresql://kestrune@127.0.0.1:$port/postgres"
export KESTRUNE_TEST_PG_CTL="$work/pgctl"
export PGPASSWORD="$password"
"$@"
