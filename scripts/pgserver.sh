#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests and the benchmarks:
#   pgserver.sh start DIR    a fresh cluster in DIR, listening on a Unix socket in DIR only
#   pgserver.sh stop DIR     stops it and removes DIR
#   pgserver.sh pause DIR    stops it, keeping its data
#   pgserver.sh restart DIR  (stops it and) starts it again on the same data
#   pgserver.sh conninfo DIR prints the libpq connection string of its superuser
# Run as root, the server runs as the package's "postgres" user: initdb refuses root. Only this
# machine's users reach it (no TCP at all), so it trusts them without a password.
set -euo pipefail

PGBIN=${PGBIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}
PORT=5432 # names the socket file only

usage() { echo "usage: $0 start|stop|pause|restart|conninfo DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
dir=$2
case $dir in /*) ;; *) dir=$(pwd)/$dir ;; esac

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

conninfo() { echo "host=$dir port=$PORT user=postgres dbname=postgres"; }

running() { [ -f "$dir/data/postmaster.pid" ] && as_owner "$PGBIN/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; }

stop() {
  if running; then
    as_owner "$PGBIN/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null
  fi
}

start_server() {
  as_owner "$PGBIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir' -p $PORT" start >/dev/null
}

case $action in
  start)
    [ -x "$PGBIN/initdb" ] || { echo "PostgreSQL's initdb was not found (install the postgresql package)" >&2; exit 1; }
    stop # a server left over from an interrupted run
    rm -rf "$dir"
    mkdir -p "$dir"
    chmod 700 "$dir"
    if [ "$(id -u)" -eq 0 ]; then chown postgres: "$dir"; fi
    as_owner "$PGBIN/initdb" -D "$dir/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log" >&2; exit 1; }
    {
      echo "fsync = off" # a test cluster: speed over durability
      echo "max_connections = 200"
      echo "shared_buffers = 128MB"
    } >>"$dir/data/postgresql.conf"
    start_server || { cat "$dir/server.log" >&2; exit 1; }
    conninfo
    ;;
  stop)
    stop
    rm -rf "$dir"
    ;;
  pause)
    stop
    ;;
  restart)
    stop
    start_server || { cat "$dir/server.log" >&2; exit 1; }
    ;;
  conninfo)
    conninfo
    ;;
  *) usage ;;
esac
