#!/usr/bin/env bash
# The fixture's own test: the server it starts answers a query, the command's exit status comes
# back, and afterwards neither the server process nor its folder is left, also when the command
# fails. Run as root, it checks the same again as an unprivileged user.
#
#   pg_fixture_test.sh FIXTURE PG_BIN RUNNER
set -uo pipefail
fixture="$1" bin="$2" runner="$3"

failures=0
# A zombie waiting for its parent to reap it no longer runs.
running() {
  local state
  state="$(sed -n 's/^[0-9]* (.*) \([A-Z]\).*/\1/p' "/proc/$1/stat" 2>/dev/null)" || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

work="$(mktemp -d "${TMPDIR:-/tmp}/pg-fixture-test.XXXXXXXXXX")"
trap 'rm -rf -- "$work"' EXIT
chmod 0755 "$work"
printf 'query IT\nSELECT 6 * 7, current_user\n----\n42\npostgres\n' >"$work/query.test"

# Runs the fixture (as `user` when given) around a command that records where the server lives
# and its postmaster's process id, then does what the rest of its arguments say.
# Usage: check LABEL WANT_STATUS [USER] -- COMMAND...
check() {
  local label="$1" want="$2" user="" out="$work/$1"
  shift 2
  if [ "$1" != "--" ]; then user="$1"; shift; fi
  shift
  mkdir -p "$out/tmp"
  [ -z "$user" ] || chown -R "$user" "$out"
  local record='echo "$PG_FIXTURE_DIR" >"'"$out"'/dir"; head -1 "$PG_FIXTURE_DIR/data/postmaster.pid" >"'"$out"'/pid"; '
  local status
  if [ -n "$user" ]; then
    runuser -u "$user" -- env TMPDIR="$out/tmp" "$fixture" --bin "$bin" -- sh -c "$record"'exec "$@"' sh "$@" >"$out/log" 2>&1
  else
    TMPDIR="$out/tmp" "$fixture" --bin "$bin" -- sh -c "$record"'exec "$@"' sh "$@" >"$out/log" 2>&1
  fi
  status=$?
  [ "$status" = "$want" ] || { fail "$label: exit status $status, expected $want"; cat "$out/log" >&2; }
  local dir pid
  dir="$(cat "$out/dir" 2>/dev/null)"
  pid="$(cat "$out/pid" 2>/dev/null)"
  [ -n "$dir" ] && [ -n "$pid" ] || { fail "$label: the command did not see a running server"; return; }
  case "$dir" in "$out/tmp"/pg-fixture.*) ;; *) fail "$label: the server folder $dir is not under TMPDIR" ;; esac
  [ ! -e "$dir" ] || fail "$label: $dir is left behind"
  if running "$pid"; then fail "$label: the server (pid $pid) still runs"; kill -KILL "$pid"; fi
}

check query 0 -- "$runner" --postgres "" "$work/query.test"
grep -q "1 passed, 0 failed" "$work/query/log" || { fail "query: the runner did not pass"; cat "$work/query/log" >&2; }
check failing_command 7 -- sh -c 'exit 7'
# Interrupted while the command runs: the fixture still cleans up and reports the signal.
check interrupted 143 -- sh -c 'kill -TERM "$PPID"; sleep 1'
# No TCP: only the socket inside the private folder answers.
check socket_only 0 -- sh -c '! grep -q "^listen_addresses = '"''"'" "$PG_FIXTURE_DIR/data/postgresql.conf" && exit 1;
  [ -S "$PGHOST/.s.PGSQL.$PGPORT" ] && [ "$(stat -c %a "$PG_FIXTURE_DIR")" = 700 ]'

# The same as an ordinary user, when the build is where one can reach it.
if [ "$(id -u)" = 0 ] && ! runuser -u nobody -- sh -c '[ -x "$1" ] && [ -r "$2" ] && [ -x "$3/initdb" ]' sh "$runner" "$fixture" "$bin"; then
  echo "pg_fixture: not checked as an ordinary user: nobody cannot reach the runner, the fixture or the binaries"
elif [ "$(id -u)" = 0 ]; then
  check unprivileged_user 0 nobody -- "$runner" --postgres "" "$work/query.test"
  grep -q "1 passed, 0 failed" "$work/unprivileged_user/log" ||
    { fail "unprivileged_user: the runner did not pass"; cat "$work/unprivileged_user/log" >&2; }
fi

leftovers="$(find "$work" -name 'pg-fixture.*')"
[ -z "$leftovers" ] || fail "folders left behind: $leftovers"
[ "$failures" = 0 ] && echo "pg_fixture: all checks passed"
exit $((failures > 0))
