#!/usr/bin/env bash
# Peak resident memory of the server while it takes the largest request
# bodies it accepts on the public log-in route: N parallel JSON arrays
# (the shape that cost most before bodies were capped and JSON was read
# without keeping what the record has no field for). Run by hand.
#
#   bench/http/body_memory.sh [parallel=16] [body bytes=the JSON limit, 1 MiB]
# A larger size raises system.body-limit to it for the run, e.g. 62914560
# for one 60 MB array.
#
#   bench/http/body_memory.sh upload [parallel=16] [body bytes=the upload limit, 64 MiB]
# sends anonymous multipart uploads of that size to
# fileUploadAndDownload/upload instead (refused by the token check before
# their bodies are read).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=login
if [ "${1:-}" = upload ]; then mode=upload; shift; fi
n=${1:-16}
if [ "$mode" = upload ]; then size=${2:-67108864}; else size=${2:-1048576}; fi
port=$(/usr/bin/python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])')
extra=()
[ "$mode" = login ] && [ "$size" -gt 1048576 ] && extra+=("system.body-limit=$size")
[ "$mode" = upload ] && [ "$size" -gt 67108864 ] && extra+=("system.upload-body-limit=$size")
"$here/start_server.sh" "$port" "${extra[@]}" >/dev/null 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf /tmp/kvz-bench-ws-$port' EXIT
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$port/health" >/dev/null && break; sleep 0.1; done
sleep 0.5
rss0=$(awk '/VmRSS/ {print $2}' /proc/$pid/status)
/usr/bin/python3 - "$port" "$n" "$size" "$mode" <<'PY'
import socket, sys, threading
port, n, size, mode = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
if mode == "upload":
    start = (b"--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.bin\"\r\n"
             b"Content-Type: application/octet-stream\r\n\r\n")
    end = b"\r\n--b--\r\n"
    body = start + b"z" * (size - len(start) - len(end)) + end
    head = (b"POST /fileUploadAndDownload/upload HTTP/1.1\r\nHost: b\r\n"
            b"Content-Type: multipart/form-data; boundary=b\r\nContent-Length: %d\r\n\r\n" % len(body))
else:
    body = b"[" + b"1," * ((size - 2) // 2) + b"1]"
    body = body[:size - 1] + b"]" if len(body) > size else body
    head = b"POST /base/login HTTP/1.1\r\nHost: b\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n" % len(body)
answers = []
def one():
    s = socket.create_connection(("127.0.0.1", port))
    data = b""
    try:
        # A client that sends its whole body at once, as most do; a server
        # that answers first and closes cuts the sending short.
        s.sendall(head + body)
    except OSError:
        pass
    try:
        while b"\r\n\r\n" not in data:
            chunk = s.recv(65536)
            if not chunk: break
            data += chunk
    except OSError:
        pass
    answers.append(data.split(b"\r\n", 1)[0].decode(errors="replace") or "(no answer)")
    if b"\r\n\r\n" in data:
        answers[-1] += " " + data.split(b"\r\n\r\n", 1)[1][:120].decode(errors="replace")
    s.close()
ts = [threading.Thread(target=one) for _ in range(n)]
for t in ts: t.start()
for t in ts: t.join()
print("answers:", sorted(set(answers)), "x", len(answers))
PY
hwm=$(awk '/VmHWM/ {print $2}' /proc/$pid/status)
rss1=$(awk '/VmRSS/ {print $2}' /proc/$pid/status)
bodies_kb=$(( n * size / 1024 ))
echo "bodies: $n x $size bytes = ${bodies_kb} KiB"
echo "resident before: ${rss0} KiB, peak: ${hwm} KiB, after: ${rss1} KiB"
awk -v h="$hwm" -v r="$rss0" -v b="$bodies_kb" 'BEGIN { printf "peak growth: %d KiB = %.2f x the bodies\n", h - r, (h - r) / b }'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
