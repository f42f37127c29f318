#!/usr/bin/env bash
# Runs a command beside a PostgreSQL server of its own: a cluster made in a
# temporary folder, run by an unprivileged user (nobody when started as
# root), on a free local port, with password logins and TLS (a certificate
# authority made for the run, a server certificate for 127.0.0.1 and
# localhost); stopped and removed at the end. The command gets
# KESTRUNE_TEST_PG_URI (the server's postgres database, no password in it),
# PGPASSWORD, KESTRUNE_TEST_PG_CA (the authority's certificate, for
# sslrootcert) and KESTRUNE_TEST_PG_CTL (a program taking start, stop, or
# smart-stop: the server refuses new connections from then on and stops
# once its open sessions end).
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
# The authority's key is thrown away once it signed the server's certificate.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=Kestrune test authority" -keyout "$work/ca.key" -out "$work/ca.crt" \
    >"$work/tls.log" 2>&1
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$work/data/server.key" -out "$work/server.csr" >>"$work/tls.log" 2>&1
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' >"$work/san.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" \
    -CAcreateserial -days 2 -extfile "$work/san.ext" -out "$work/data/server.crt" \
    >>"$work/tls.log" 2>&1
rm -f "$work/ca.key" "$work/server.csr"
chown --reference="$work" "$work/data/server.key" "$work/data/server.crt"
chmod 600 "$work/data/server.key"
printf 'ssl = on\n' >>"$work/data/postgresql.conf"
"$work/pgctl" start || { cat "$work/server.log" >&2; exit 1; }

export KESTRUNE_TEST_PG_URI="postgresql://kestrune@127.0.0.1:$port/postgres"
export KESTRUNE_TEST_PG_CTL="$work/pgctl"
export KESTRUNE_TEST_PG_CA="$work/ca.crt"
export PGPASSWORD="$password"
"$@"
