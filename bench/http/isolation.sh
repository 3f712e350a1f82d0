#!/usr/bin/env bash
# Isolation of the fast path from work that blocks: GET /health throughput
# and p99 alone, then while 64 requests each wait 5 s in a host-program
# route (a fake slow "systemctl" first on the server's PATH), then during
# a storm of log-ins (bcrypt at cost 10). Prints the ratios to the
# unloaded figure. Run by hand; needs wrk, sqlite3 and /usr/bin/python3.
#
#   bench/http/isolation.sh [seconds=8]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
secs=${1:-8}
tmp=$(mktemp -d)
port=$(/usr/bin/python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])')
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp" "/tmp/kvz-bench-ws-$port"
}
trap cleanup EXIT

mkdir -p "$tmp/bin"
printf '#!/bin/sh\nsleep 5\n' > "$tmp/bin/systemctl"
chmod +x "$tmp/bin/systemctl"
PATH="$tmp/bin:$PATH" "$here/start_server.sh" "$port" captcha.open-captcha=1000000000 >/dev/null 2>&1 &
server=$!
pids+=("$server")
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$port/health" >/dev/null && break; sleep 0.1; done
sleep 0.5
hash=$(/usr/bin/python3 -W ignore -c 'import crypt; print(crypt.crypt("benchpass", crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1024)))')
sqlite3 "/tmp/kvz-bench-ws-$port/bench.db" "insert into sys_users(created_at,updated_at,uuid,username,password,authority_id,enable)
  values(datetime('now'),datetime('now'),'6b1c5f5e-1111-4222-8333-944445555666','bench','$hash',888,1);"
login='{"username":"bench","password":"benchpass","captcha":"x","captchaId":"x"}'
curl -s -XPOST "http://127.0.0.1:$port/base/login" -d "$login" | grep -q '"code":0' || { echo "log-in does not succeed"; exit 1; }
token=$(/usr/bin/python3 /work/shared/peers/mint_token.py --exp-in 200000)

health() { # label
  local out rps p99
  out=$(wrk -t4 -c64 -d"${secs}s" --latency "http://127.0.0.1:$port/health")
  rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  printf '%-28s %10.0f req/s   p99 %8s   load %s\n' "$1" "$rps" "$p99" "$(cut -d' ' -f1-3 /proc/loadavg)" >&2
  echo "$rps"
}

base=$(health "/health alone")

# 64 requests that each wait 5 s in the program, renewed until the end.
end=$(( $(date +%s) + secs + 3 ))
for i in $(seq 64); do
  ( while [ "$(date +%s)" -lt "$end" ]; do
      curl -s -m 30 -XPOST -H "x-token: $token" "http://127.0.0.1:$port/services/list/service" -d '{}' >/dev/null || true
    done ) &
  pids+=("$!")
done
sleep 1.5
blocked=$(health "/health, 64 blocked in programs")
wait_end=$(( end + 6 ))
while [ "$(date +%s)" -lt "$wait_end" ] && pgrep -f "$tmp/bin/systemctl" >/dev/null; do sleep 0.5; done

cat > "$tmp/login.lua" <<LUA
wrk.method = "POST"
wrk.body = '$login'
wrk.headers["Content-Type"] = "application/json"
LUA
wrk -t2 -c64 -d"$((secs + 3))s" -s "$tmp/login.lua" "http://127.0.0.1:$port/base/login" > "$tmp/login.out" &
pids+=("$!")
sleep 1.5
storm=$(health "/health, log-in storm")
wait "${pids[-1]}" || true
logins=$(awk '/^Requests\/sec/ {print $2}' "$tmp/login.out")
echo "log-ins during the storm: $logins /s"
awk -v b="$base" -v k="$blocked" -v s="$storm" 'BEGIN {
  printf "ratio with 64 blocked handlers: %.2f (goal >= 0.80)\n", k / b
  printf "ratio during the log-in storm:  %.2f (goal >= 0.80)\n", s / b }'
