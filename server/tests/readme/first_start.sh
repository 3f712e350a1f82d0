#!/usr/bin/env bash
# Runs the README's first-start commands as they stand (the fenced blocks
# marked "sh first-start", in order) against the built server, on a fresh
# SQLite installation in a temporary directory, through to the logged-in
# calls. Two things differ from a user's first start: the port (the README's
# 127.0.0.1:8888 becomes a free one) and captcha.open-captcha (3, so that the
# first log-in needs no digits: a test cannot read the picture).
# With the token of that log-in, the API description is then checked
# against the live replies (tools/openapi/check-live.mjs).
#   first_start.sh <README.md> <server binary> <config-default.yaml> [check-live.mjs]
set -euo pipefail
readme=$(readlink -f "$1") server=$(readlink -f "$2") config_default=$(readlink -f "$3")
live_check=${4:+$(readlink -f "$4")}

skip() {
  echo "skipped: $*"
  if [ -n "${CI:-}" ]; then exit 1; fi
  exit 77
}
for p in curl jq base64 python3; do command -v "$p" >/dev/null 2>&1 || skip "$p is not installed"; done

work=$(mktemp -d "${TMPDIR:-/tmp}/kvz-readme-XXXXXX")
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  echo "--- commands" >&2; cat "$work/commands.sh" >&2 || true
  echo "--- their output" >&2; cat "$work/out.txt" >&2 || true
  echo "--- server output (tail)" >&2; tail -n 40 "$work/server.out" >&2 || true
  exit 1
}

# The blocks, in README order.
awk '/^```sh first-start[[:space:]]*$/ {on=1; next} on && /^```/ {on=0; next} on {print}' "$readme" >"$work/blocks.sh"
[ -s "$work/blocks.sh" ] || fail "the README has no block marked sh first-start"
grep -q '127\.0\.0\.1:8888' "$work/blocks.sh" || fail "the first-start blocks do not name 127.0.0.1:8888"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sed "s/127\.0\.0\.1:8888/127.0.0.1:$port/g" "$work/blocks.sh" >"$work/commands.sh"
# Kept for the checks after the README's commands.
printf '%s\n' 'printf "%s" "$TOKEN" > token.txt' >>"$work/commands.sh"

# A fresh clone's first start: config-default.yaml only, copied by the server.
sed -e "s/^\(  addr:\) 8888$/\1 $port/" -e 's/^\(  open-captcha:\) 0$/\1 3/' "$config_default" >"$work/config-default.yaml"
grep -q "^  addr: $port$" "$work/config-default.yaml" || fail "config-default.yaml has no system.addr 8888"
grep -q '^  open-captcha: 3$' "$work/config-default.yaml" || fail "config-default.yaml has no captcha.open-captcha 0"

(cd "$work" && exec "$server" >"$work/server.out" 2>&1) &
pid=$!
for _ in $(seq 1 200); do
  if curl -sf "http://127.0.0.1:$port/health" >/dev/null 2>&1; then break; fi
  kill -0 "$pid" 2>/dev/null || fail "the server ended at start"
  sleep 0.1
done
curl -sf "http://127.0.0.1:$port/health" >/dev/null || fail "the server did not answer /health"

# The Enter of each captcha prompt: no digits are demanded here.
(cd "$work" && printf '\n\n' | bash -euo pipefail commands.sh >"$work/out.txt" 2>&1) || fail "a command failed"

out=$(cat "$work/out.txt")
expect() { grep -qF -- "$1" <<<"$out" || fail "no \"$1\" in the output"; }
expect '"needInit":true'
expect '自动创建数据库成功'
expect '管理员用户设置成功'
expect '"openCaptcha": false'
expect '登录成功'
expect '"msg":"获取成功"'
expect '"userName":"admin"'
expect '修改成功'
# The log-in again with the new password, after the old token stopped.
[ "$(grep -c '登录成功' <<<"$out")" -ge 2 ] || fail "no second log-in after the password change"
# The picture the README saves is a PNG.
[ "$(head -c 4 "$work/captcha.png" | od -An -tx1 | tr -d ' \n')" = "89504e47" ] || fail "captcha.png is not a PNG"
grep -q '^  inited: true$' "$work/config.yaml" || fail "system.inited is not true in config.yaml"
echo "README first start: every command ran, through to the logged-in calls"

if [ -n "$live_check" ]; then
  if ! command -v node >/dev/null 2>&1; then skip "node is not installed (the live description check)"; fi
  rc=0
  node "$live_check" "http://127.0.0.1:$port" "$(cat "$work/token.txt")" || rc=$?
  if [ "$rc" -eq 77 ]; then skip "the live description check's packages are not installed"; fi
  [ "$rc" -eq 0 ] || fail "the live replies do not fit the API description"
fi
