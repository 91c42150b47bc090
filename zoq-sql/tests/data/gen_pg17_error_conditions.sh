#!/usr/bin/env bash
# Regenerates pg17_error_conditions.tsv: PostgreSQL 17's error conditions (classes 03 to XX of
# its error-code appendix, in appendix order) with what a running PostgreSQL 17 server says of
# each one in PL/pgSQL:
#   name <TAB> appendix SQLSTATE <TAB> SQLSTATE of RAISE ... ERRCODE = 'name' <TAB> t when
#   EXCEPTION WHEN name catches that appendix SQLSTATE
# The server runs from third_party/ext/pg17 in a private folder, reachable only through a unix
# socket in that folder, and is stopped and removed afterwards.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
pg=${PG17_DIR:-$root/third_party/ext/pg17/native}
out=$here/pg17_error_conditions.tsv

work=$(mktemp -d)
chmod 0700 "$work"
as_server=()
if [ "$(id -u)" = 0 ]; then
  # The server refuses to run as root.
  chown nobody:nogroup "$work"
  as_server=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
run() { "${as_server[@]}" env LD_LIBRARY_PATH="$pg/lib" "$@"; }
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cleanup() {
  run "$pg/bin/pg_ctl" -D "$work/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# The appendix: "SQLSTATE E ERRCODE_MACRO condition_name" lines; classes 00 to 02 are success
# and warning classes, not error conditions.
grep -E '^[0-9A-Z]{5} +E ' "$pg/share/postgresql/errcodes.txt" |
  awk 'NF >= 4 && $1 !~ /^0[012]/ { print $4 "\t" $1 }' >"$work/appendix.tsv"
chmod 0644 "$work/appendix.tsv"

run "$pg/bin/initdb" -D "$work/data" -U postgres --auth=trust -E UTF8 --no-locale >"$work/initdb.log"
run "$pg/bin/pg_ctl" -D "$work/data" -l "$work/server.log" -w \
  -o "-k $work -c listen_addresses= -p $port" start >/dev/null

{
  echo "CREATE TEMP TABLE answers (ord int, name text, code text, by_name text, caught bool);"
  n=0
  while IFS=$'\t' read -r name code; do
    n=$((n + 1))
    cat <<SQL
DO \$\$ DECLARE by_name text; caught boolean := false; BEGIN
  BEGIN RAISE EXCEPTION USING ERRCODE = '$name';
  EXCEPTION WHEN OTHERS OR query_canceled OR assert_failure THEN by_name := SQLSTATE; END;
  BEGIN RAISE EXCEPTION USING ERRCODE = '$code';
  EXCEPTION WHEN $name THEN caught := true; WHEN OTHERS OR query_canceled OR assert_failure THEN NULL; END;
  INSERT INTO answers VALUES ($n, '$name', '$code', by_name, caught);
END \$\$;
SQL
  done <"$work/appendix.tsv"
  echo "SELECT name, code, by_name, caught FROM answers ORDER BY ord;"
} >"$work/ask.sql"

psql -X -q -v ON_ERROR_STOP=1 -h "$work" -p "$port" -U postgres -d postgres -At -F $'\t' \
  -f "$work/ask.sql" >"$out.new"
[ "$(wc -l <"$out.new")" = "$(wc -l <"$work/appendix.tsv")" ]
mv "$out.new" "$out"
echo "wrote $out ($(wc -l <"$out") rows, server $(run "$pg/bin/postgres" --version))"
