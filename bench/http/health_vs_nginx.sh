#!/usr/bin/env bash
# Requests/s and p99 latency of GET /health on our HTTP server against nginx
# serving a static file with the same body, measured in the same run on
# loopback with wrk. Run by hand (needs wrk and nginx: apt-get install wrk
# nginx-light); never run by CI.
#
#   bench/http/health_vs_nginx.sh [build-dir]
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}
demo=$build/server/core/http/http_demo_server
conns=${KVZ_BENCH_CONNS:-64}
secs=${KVZ_BENCH_SECONDS:-10}
threads=${KVZ_BENCH_THREADS:-4}
[ -x "$demo" ] || { echo "build http_demo_server first ($demo)"; exit 1; }
command -v wrk >/dev/null || { echo "wrk is not installed"; exit 1; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx_bin" ] || { echo "nginx is not installed"; exit 1; }

tmp=$(mktemp -d)
ours_pid=""
nginx_pid=""
cleanup() {
  [ -n "$ours_pid" ] && kill "$ours_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# Our server: the engine and listener the server binary uses, /health route.
"$demo" --port-file "$tmp/port" ${KVZ_BENCH_REQUEST_LOG:+--request-log} >/dev/null 2>&1 &
ours_pid=$!
for _ in $(seq 100); do [ -s "$tmp/port" ] && break; sleep 0.05; done
ours_port=$(cut -d' ' -f1 "$tmp/port")
sleep 0.5
rss_kb=$(awk '/VmRSS/ {print $2}' /proc/$ours_pid/status)

# nginx: same body, two workers (our server runs two I/O threads).
nginx_port=$((ours_port + 1))
mkdir -p "$tmp/www" "$tmp/logs"
printf '"ok"' > "$tmp/www/health"
cat > "$tmp/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $tmp/nginx.pid;
error_log $tmp/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  default_type application/json;
  server {
    listen 127.0.0.1:$nginx_port;
    root $tmp/www;
    location = /health { }
  }
}
CONF
"$nginx_bin" -c "$tmp/nginx.conf" -p "$tmp" &
nginx_pid=$!
sleep 0.5

run() {  # prints "requests/s p99-ms"
  local out
  out=$(wrk -t"$threads" -c"$conns" -d"${secs}s" --latency "http://127.0.0.1:$1/health")
  local rps p99
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  p99=$(awk '$1=="99%" {v=$2; if (v ~ /us$/) {sub(/us/,"",v); v=v/1000} else if (v ~ /ms$/) {sub(/ms/,"",v)} else if (v ~ /s$/) {sub(/s/,"",v); v=v*1000}; print v}' <<<"$out")
  echo "$rps $p99"
}

read -r ours_rps ours_p99 < <(run "$ours_port")
read -r nginx_rps nginx_p99 < <(run "$nginx_port")
echo "connections=$conns duration=${secs}s wrk-threads=$threads"
printf 'ours   /health: %10.0f req/s  p99 %6.2f ms  (idle RSS %d KiB)\n' "$ours_rps" "$ours_p99" "$rss_kb"
printf 'nginx  /health: %10.0f req/s  p99 %6.2f ms\n' "$nginx_rps" "$nginx_p99"
awk -v a="$ours_rps" -v b="$nginx_rps" 'BEGIN { printf "ratio ours/nginx: %.2f (goal >= 0.80)\n", a / b }'
