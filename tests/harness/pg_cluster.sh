#!/usr/bin/env bash
# Starts or stops the private PostgreSQL cluster of one test run.
#   pg_cluster.sh start STATE_DIR   writes STATE_DIR/pg.env (PGHOST, PGPORT, ...)
#   pg_cluster.sh stop STATE_DIR
#   pg_cluster.sh halt STATE_DIR    stops the server, keeping the cluster
#   pg_cluster.sh resume STATE_DIR  starts it again on the same port
# The cluster lives in a fresh folder below /tmp, owned by an unprivileged user
# when run as root. Where the server binaries are absent it writes
# STATE_DIR/absent (the tests then skip, saying why) unless ZDX_REQUIRE_PG=1.
set -euo pipefail
action=${1:?start|stop}
state=${2:?state dir}
PGBIN=${ZDX_PGBIN:-/usr/lib/postgresql/15/bin}

as_owner() {
  if [ "$(id -u)" = 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}

stop_cluster() {
  [ -f "$state/datadir" ] || return 0
  local data; data=$(cat "$state/datadir")
  if [ -d "$data/data" ]; then
    as_owner "$PGBIN/pg_ctl" -D "$data/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$data" "$state/datadir" "$state/pg.env"
}

case "$action" in
stop)
  stop_cluster
  exit 0 ;;
halt)
  data=$(cat "$state/datadir")
  as_owner "$PGBIN/pg_ctl" -D "$data/data" -m fast -w stop >/dev/null
  exit 0 ;;
resume)
  data=$(cat "$state/datadir")
  as_owner "$PGBIN/pg_ctl" -D "$data/data" -l "$data/server.log" -w -t 60 start >/dev/null
  exit 0 ;;
start) ;;
*) echo "usage: $0 start|stop|halt|resume STATE_DIR" >&2; exit 2 ;;
esac

mkdir -p "$state"
stop_cluster
rm -f "$state/absent"
if [ ! -x "$PGBIN/initdb" ] || [ ! -x "$PGBIN/pg_ctl" ]; then
  if [ "${ZDX_REQUIRE_PG:-0}" = 1 ]; then
    echo "PostgreSQL server binaries not found in $PGBIN (ZDX_REQUIRE_PG=1)" >&2
    exit 1
  fi
  echo "no initdb/pg_ctl in $PGBIN" > "$state/absent"
  echo "PostgreSQL server binaries absent: tests that need the server will be skipped"
  exit 0
fi

data=$(mktemp -d /tmp/zdx_pg.XXXXXX)
echo "$data" > "$state/datadir"
chmod 755 "$data"
password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
printf '%s\n' "$password" > "$data/pwfile"
if [ "$(id -u)" = 0 ]; then chown -R nobody "$data"; fi

as_owner "$PGBIN/initdb" -D "$data/data" -U zdxtest --pwfile="$data/pwfile" \
  --auth-local=scram-sha-256 --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$data/initdb.log" 2>&1 \
  || { cat "$data/initdb.log" >&2; exit 1; }
rm -f "$data/pwfile"

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

started=0
for attempt in 1 2 3 4 5 6 7 8; do
  port=$(( 20000 + (RANDOM * 32768 + RANDOM) % 40000 ))
  port_free "$port" || continue
  cat > "$data/data/postgresql.auto.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = ''
max_prepared_transactions = 10
max_connections = 60
fsync = off
synchronous_commit = off
full_page_writes = off
CONF
  if as_owner "$PGBIN/pg_ctl" -D "$data/data" -l "$data/server.log" -w -t 300 start >/dev/null 2>&1; then
    started=1
    break
  fi
done
if [ "$started" != 1 ]; then
  echo "PostgreSQL did not start" >&2
  cat "$data/server.log" >&2 || true
  exit 1
fi

export PGPASSWORD=$password
psql -h 127.0.0.1 -p "$port" -U zdxtest -d postgres -v ON_ERROR_STOP=1 -qc "CREATE DATABASE zdxtest" >/dev/null
umask 077
cat > "$state/pg.env" <<ENV
PGHOST=127.0.0.1
PGPORT=$port
PGUSER=zdxtest
PGPASSWORD=$password
PGDATABASE=zdxtest
ENV
echo "PostgreSQL listening on 127.0.0.1:$port"
