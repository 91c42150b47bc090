#!/usr/bin/env bash
# Runs one command beside a private PostgreSQL server of its own and removes the server again.
#
#   pg_fixture.sh [--bin DIR] [--] COMMAND [ARG...]
#
# The server lives in a new folder (mktemp -d: random name, mode 0700) under $TMPDIR (or /tmp)
# and listens only on a Unix socket inside it, never on TCP. The command runs with PGHOST,
# PGPORT, PGUSER and PGDATABASE naming that server (superuser `postgres`, database
# `postgres`), so libpq clients need no other connection settings; PG_FIXTURE_DIR names the
# folder. Afterwards, also when the command or the fixture fails or is interrupted, the server
# is stopped and the folder removed. The exit status is the command's own (1 when the server
# could not be started).
#
# PostgreSQL refuses to run as root: started by root, the server runs as $PG_FIXTURE_USER
# (default `nobody`), which owns the folder; the command itself keeps the caller's identity.
# --bin (or $PG_FIXTURE_BIN) is the folder holding initdb, pg_ctl and postgres; the default is
# the PostgreSQL 17 that scripts/install-deps.sh unpacks.
#
# Connections are trusted without a password: only the folder's owner (and root) can reach
# the socket.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bin="${PG_FIXTURE_BIN:-$here/../../third_party/ext/pg17/native/bin}"
usage="usage: pg_fixture.sh [--bin DIR] [--] COMMAND [ARG...]"

while [ $# -gt 0 ]; do
  case "$1" in
    --bin)
      [ $# -ge 2 ] || { echo "pg_fixture.sh: --bin needs a folder" >&2; exit 2; }
      bin="$2"; shift 2 ;;
    --) shift; break ;;
    -*) echo "pg_fixture.sh: unknown option \`$1'" >&2; echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "pg_fixture.sh: no command given" >&2; echo "$usage" >&2; exit 2; }
for tool in initdb pg_ctl postgres; do
  [ -x "$bin/$tool" ] || { echo "pg_fixture.sh: $bin/$tool not found (run scripts/install-deps.sh)" >&2; exit 1; }
done

if [ "$(id -u)" = 0 ]; then
  server_user="${PG_FIXTURE_USER:-nobody}"
  as_server() { runuser -u "$server_user" -- "$@"; }
else
  server_user="$(id -un)"
  as_server() { "$@"; }
fi

# Whether process $1 still runs; a zombie waiting for its parent to reap it no longer does.
running() {
  local state
  state="$(sed -n 's/^[0-9]* (.*) \([A-Z]\).*/\1/p' "/proc/$1/stat" 2>/dev/null)" || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

dir=""
started=0
postmaster=""
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  if [ "$started" = 1 ]; then
    [ -n "$postmaster" ] || postmaster="$(head -1 "$dir/data/postmaster.pid" 2>/dev/null || true)"
    # Immediate: the data goes away anyway, so there is nothing to write out first.
    as_server "$bin/pg_ctl" -D "$dir/data" -m immediate -w -s stop >/dev/null 2>&1 || true
    # pg_ctl returns once the lock file is gone, a moment before the postmaster has exited;
    # the caller is promised that nothing is left running.
    if [ -n "$postmaster" ]; then
      local i
      for i in $(seq 100); do running "$postmaster" || break; sleep 0.1; done
      if running "$postmaster"; then
        echo "pg_fixture.sh: the server did not stop; killing it" >&2
        kill -KILL "$postmaster" 2>/dev/null || true
      fi
    fi
  fi
  [ -z "$dir" ] || rm -rf -- "$dir"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

dir="$(mktemp -d "${TMPDIR:-/tmp}/pg-fixture.XXXXXXXXXX")"
[ "$server_user" = "$(id -un)" ] || chown -- "$server_user" "$dir"

if ! as_server "$bin/initdb" -D "$dir/data" -U postgres --auth=trust -E UTF8 --no-locale --no-sync \
    >"$dir/initdb.log" 2>&1; then
  echo "pg_fixture.sh: initdb failed:" >&2; cat "$dir/initdb.log" >&2; exit 1
fi
as_server mkdir -m 0700 "$dir/socket"
# Settings go into the configuration file rather than on a command line, so that no folder
# name is ever parsed as options; inside a quoted setting a quote doubles.
socket_quoted="${dir//\'/\'\'}/socket"
cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$socket_quoted'
unix_socket_permissions = 0700
fsync = off
full_page_writes = off
synchronous_commit = off
CONF

started=1
if ! as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 -s start >/dev/null 2>&1; then
  echo "pg_fixture.sh: the server did not start:" >&2; cat "$dir/server.log" >&2 || true; exit 1
fi
postmaster="$(head -1 "$dir/data/postmaster.pid")"

export PGHOST="$dir/socket" PGPORT=5432 PGUSER=postgres PGDATABASE=postgres PG_FIXTURE_DIR="$dir"
unset PGHOSTADDR PGSERVICE PGSERVICEFILE PGOPTIONS PGPASSWORD PGPASSFILE PGSSLMODE PGREQUIRESSL PGCONNECT_TIMEOUT

set +e
"$@"
status=$?
set -e
exit "$status"
