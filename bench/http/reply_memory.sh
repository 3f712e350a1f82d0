#!/usr/bin/env bash
# Memory of one large reply and one large admitted upload: the resident
# size before, the peak while the request runs (VmHWM, reset before each
# request) and the resident size once it has ended, against the reply's
# (or the upload's) own bytes. Run by hand; needs sqlite3, curl and
# /usr/bin/python3.
#
#   bench/http/reply_memory.sh [rows=100000] [upload MiB=60] [parallel replies=4]
#
# Goals: a reply's peak growth at most 3x its bytes and the resident size
# back within 10% of where it was; an upload's peak growth at most 1.5x.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rows=${1:-100000}
upload_mib=${2:-60}
parallel=${3:-4}
port=$(/usr/bin/python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])')
tmp=$(mktemp -d)
ws=/tmp/kvz-bench-ws-$port
db=$ws/bench.db
"$here/start_server.sh" "$port" system.upload-body-limit=$(( (upload_mib + 4) << 20 )) >/dev/null 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$ws" "$tmp"' EXIT
wait_up() { for _ in $(seq 100); do curl -sf "http://127.0.0.1:$port/health" >/dev/null && return; sleep 0.1; done; }
wait_up
token=$(/usr/bin/python3 /work/shared/peers/mint_token.py --exp-in 200000)

# The rows and the administrator's rules for the two routes, then the same
# server started again on the same workspace, so that it reads its rules
# afresh and nothing of the set-up weighs on the figures.
sqlite3 -cmd ".timeout 10000" "$db" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $rows)
  INSERT INTO sys_apis(created_at, updated_at, path, description, api_group, method)
  SELECT '2026-01-02 03:04:05.123456789+00:00', '2026-01-02 03:04:05.123456789+00:00',
         '/bench/route' || i, 'bench route number ' || i, 'bench' || (i % 50), 'POST' FROM n;
  INSERT INTO casbin_rule(ptype, v0, v1, v2) VALUES ('p', '888', '/api/getAllApis', 'POST'),
    ('p', '888', '/fileUploadAndDownload/upload', 'POST');"
kill $pid; wait $pid 2>/dev/null || true
(cd "$ws" && exec "${KVZ_SERVER_BIN:-$here/../../build/bin/server}" -c "$ws/config.yaml") >/dev/null 2>&1 &
pid=$!
wait_up

kb() { awk -v k="$1" '$1 == k":" {print $2}' /proc/$pid/status; }
reset_peak() { echo 5 > /proc/$pid/clear_refs; }
settle() { sleep 1; }

call() { # out-file
  curl -s -o "$1" -XPOST -H "x-token: $token" "http://127.0.0.1:$port/api/getAllApis"
}

# A small request first, so that what every request needs once (caches,
# thread stacks, pooled connections) is in place before the measure.
call "$tmp/warm.json"
head -c 100 "$tmp/warm.json" | grep -q '"code":0' || { echo "api/getAllApis fails: $(head -c 200 "$tmp/warm.json")"; exit 1; }
settle
report() { # label bytes rss0 hwm rss1 goal
  awk -v l="$1" -v b="$2" -v r0="$3" -v h="$4" -v r1="$5" -v g="$6" 'BEGIN {
    printf "%-34s %8.1f MB   rss before %7.1f MB  peak +%7.1f MB = %5.2fx (goal <= %s)  after %+6.1f MB (%+.1f%%)\n",
      l, b / 1e6, r0 / 1024, (h - r0) / 1024, (h - r0) * 1024 / b, g, (r1 - r0) / 1024, (r1 - r0) * 100 / r0 }'
}

for round in 1 2; do
  rss0=$(kb VmRSS); reset_peak
  call "$tmp/all.json"
  hwm=$(kb VmHWM); settle; rss1=$(kb VmRSS)
  bytes=$(stat -c %s "$tmp/all.json")
  report "api/getAllApis ($rows rows) #$round" "$bytes" "$rss0" "$hwm" "$rss1" 3
done

rss0=$(kb VmRSS); reset_peak
calls=()
for i in $(seq "$parallel"); do call "$tmp/p$i.json" & calls+=("$!"); done
wait "${calls[@]}"
hwm=$(kb VmHWM); settle; rss1=$(kb VmRSS)
report "$parallel x api/getAllApis at once" $(( bytes * parallel )) "$rss0" "$hwm" "$rss1" 3

# An admitted upload of the given size (local storage).
/usr/bin/python3 - "$tmp/up.bin" "$upload_mib" <<'PY'
import sys
start = (b"--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.bin\"\r\n"
         b"Content-Type: application/octet-stream\r\n\r\n")
end = b"\r\n--b--\r\n"
size = int(sys.argv[2]) << 20
with open(sys.argv[1], "wb") as f:
    f.write(start + b"z" * (size - len(start) - len(end)) + end)
PY
for round in 1 2; do
  rss0=$(kb VmRSS); reset_peak
  answer=$(curl -s -XPOST -H "x-token: $token" -H "Content-Type: multipart/form-data; boundary=b" \
    --data-binary @"$tmp/up.bin" "http://127.0.0.1:$port/fileUploadAndDownload/upload")
  hwm=$(kb VmHWM); settle; rss1=$(kb VmRSS)
  grep -q '"code":0' <<<"$answer" || echo "upload answer: ${answer:0:200}"
  report "upload of $upload_mib MiB #$round" $(stat -c %s "$tmp/up.bin") "$rss0" "$hwm" "$rss1" 1.5
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
