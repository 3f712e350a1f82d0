#!/usr/bin/env bash
# Starts the built server in a fresh workspace on the given port: SQLite
# database, system.env "public", the signing key the shared peers use.
# Used by the benchmarks here and as the --ours command of the shared
# side-by-side benchmark. Extra "section.key=value" arguments override
# configuration values (for example system.body-limit=62914560).
#
#   bench/http/start_server.sh PORT [section.key=value ...]
set -euo pipefail
port=$1; shift
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${KVZ_SERVER_BIN:-$root/build/bin/server}
[ -x "$bin" ] || { echo "build the server first ($bin)" >&2; exit 1; }
# One workspace per port, made afresh (the server is exec'd below, so that
# the caller's pid is the server's).
ws=/tmp/kvz-bench-ws-$port
rm -rf "$ws"
mkdir -p "$ws"
overrides="jwt.signing-key=bar-signing-key system.env=public system.addr=$port sqlite.db-name=bench
zap.level=error zap.log-in-console=false $*"
awk -v ov="$overrides" '
  BEGIN { n = split(ov, a, /[ \n]+/); for (i = 1; i <= n; i++) { split(a[i], kv, "="); if (kv[1] != "") want[kv[1]] = substr(a[i], length(kv[1]) + 2) } }
  /^[a-z]/ { sect = $1; sub(":", "", sect) }
  /^  [a-z]/ { key = $1; sub(":", "", key); k = sect "." key; if (k in want) { print "  " key ": " want[k]; seen[k] = 1; next } }
  { print }
' "$root/server/config-default.yaml" > "$ws/config.yaml"
cd "$ws"
# The token check follows the token's user as it is now: the user of the
# peers' token (id 1, role 888) must exist. A first run makes the tables;
# the row goes in before the server that is measured starts.
"$bin" -c "$ws/config.yaml" >"$ws/first-run.log" 2>&1 &
first=$!
for _ in $(seq 200); do
  curl -s -o /dev/null "http://127.0.0.1:$port/health" && break
  sleep 0.05
done
kill -TERM "$first"
wait "$first" || true
now=$(date -u '+%Y-%m-%d %H:%M:%S+00:00')
sqlite3 "$ws/bench.db" "INSERT INTO sys_users (id, created_at, updated_at, uuid, username, password, nick_name, authority_id, enable)
  VALUES (1, '$now', '$now', '5b1f0b0e-1c1a-4c3e-9d7a-000000000001', 'admin', '', 'admin', 888, 1);
INSERT INTO sys_user_authority (sys_user_id, sys_authority_authority_id) VALUES (1, 888);"
exec "$bin" -c "$ws/config.yaml"
