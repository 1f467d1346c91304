#!/usr/bin/env bash
# with-postgres.sh CMD [ARGS...]
#
# Runs CMD beside a private PostgreSQL server, made for it and removed after
# it, whatever CMD does: a cluster initialised in a temporary folder, listening
# on a free loopback port and on a unix socket in that folder, run as an
# unprivileged user (nobody) when this script runs as root. CMD sees
#
#   VOCAPROOF_TEST_PG_URL  postgresql://vocaproof@127.0.0.1:PORT/postgres
#   PGPASSFILE             the password of the role vocaproof (password
#                          authentication, as a real server would ask)
#   VOCAPROOF_TEST_PG_CTL  a command that runs pg_ctl on the cluster:
#                          "$VOCAPROOF_TEST_PG_CTL stop -m fast", "... start"
#
# Without the server package (Debian's postgresql) CMD runs without them, and
# the tests that need a server skip with a message saying so. The exit status
# is CMD's.
set -euo pipefail

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ] || [ ! -x "$bindir/pg_ctl" ]; then
  echo "with-postgres: no PostgreSQL server installed (Debian package postgresql); running without one" >&2
  exec "$@"
fi

run_as=()
if [ "$(id -u)" -eq 0 ]; then
  # PostgreSQL refuses to run as root.
  run_as=(runuser -u nobody --)
fi

folder=$(mktemp -d "${TMPDIR:-/tmp}/vp-postgres.XXXXXX")
data="$folder/data"
stop() {
  if [ -f "$data/postmaster.pid" ]; then
    "${run_as[@]}" "$bindir/pg_ctl" -D "$data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$folder"
}
trap stop EXIT
trap 'exit 130' INT TERM HUP

# The role's password, in a file only the server's user reads, and in the
# passfile libpq reads for CMD.
password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
printf '%s\n' "$password" >"$folder/password"
chmod 0600 "$folder/password"
[ ${#run_as[@]} -eq 0 ] || chown -R nobody "$folder"

"${run_as[@]}" "$bindir/initdb" -D "$data" -U vocaproof --pwfile="$folder/password" --auth=scram-sha-256 \
  -E UTF8 --no-locale --no-sync >"$folder/initdb.log" 2>&1 || {
  cat "$folder/initdb.log" >&2
  exit 1
}
rm -f "$folder/password"

# A free port: one nothing answers on, tried again when the server cannot
# take it after all (another program was faster).
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
started=
for _ in $(seq 20); do
  port=$((20000 + RANDOM % 40000))
  port_free "$port" || continue
  options="-p $port -c listen_addresses=127.0.0.1 -c unix_socket_directories='$folder' -c max_connections=100"
  # A command that controls this cluster, for tests that stop and start it.
  cat >"$folder/pg-ctl" <<EOF
#!/bin/sh
exec ${run_as[*]} "$bindir/pg_ctl" -D "$data" -l "$folder/server.log" -w -o "$options" "\$@"
EOF
  chmod 0755 "$folder/pg-ctl"
  if "$folder/pg-ctl" start >/dev/null 2>&1; then
    started=1
    break
  fi
done
if [ -z "$started" ]; then
  echo "with-postgres: the server did not start:" >&2
  tail -n 20 "$folder/server.log" >&2 || true
  exit 1
fi

export PGPASSFILE="$folder/pgpass"
saved_umask=$(umask)
umask 077
printf '127.0.0.1:%s:*:vocaproof:%s\n' "$port" "$password" >"$PGPASSFILE"
export VOCAPROOF_TEST_PG_URL="postgresql://vocaproof@127.0.0.1:$port/postgres"
export VOCAPROOF_TEST_PG_CTL="$folder/pg-ctl"
umask "$saved_umask"
status=0
"$@" || status=$?
exit "$status"
