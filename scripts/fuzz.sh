#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang, under AddressSanitizer
# and UndefinedBehaviorSanitizer, into ./build-fuzz, and runs them. By hand,
# not in CI and not in CTest.
#
#   scripts/fuzz.sh                     # each harness for KVZ_FUZZ_SECONDS (600)
#   scripts/fuzz.sh --smoke             # each harness for a minute
#   scripts/fuzz.sh template go_source  # only these (names as in fuzz/*.cpp)
#   scripts/fuzz.sh --build             # build only
#
# Needs clang and its runtime (apt-get install -y clang libclang-rt-14-dev).
# Seeds come from the tests' fixtures and the shipped templates; each
# harness's corpus grows in build-fuzz/corpus/<name>, and an input that ends
# a harness is kept in build-fuzz/findings/<name>/ and named on exit, which
# is then non-zero. Rerun one with: build-fuzz/fuzz/fuzz_<name> <file>.
# KVZ_FUZZ_DIR (./build-fuzz), KVZ_JOBS (nproc), KVZ_FUZZ_SECONDS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KVZ_FUZZ_DIR:-$root/build-fuzz}
seconds=${KVZ_FUZZ_SECONDS:-600}
all=(record_decoder go_source template host_output request_path)
only=()
build_only=0
for a in "$@"; do
  case "$a" in
    --smoke) seconds=60 ;;
    --build) build_only=1 ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) only+=("$a") ;;
  esac
done
[ ${#only[@]} -gt 0 ] || only=("${all[@]}")
for n in "${only[@]}"; do
  [ -f "$root/fuzz/$n.cpp" ] || { echo "fuzz.sh: no harness named $n (${all[*]})" >&2; exit 2; }
done
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  echo "fuzz.sh: clang with libFuzzer is missing: apt-get install -y clang libclang-rt-14-dev" >&2
  exit 2
fi

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVZ_FUZZ=ON \
    ${KVZ_CMAKE_ARGS:-} >/dev/null
fi
targets=()
for n in "${only[@]}"; do targets+=("fuzz_$n"); done
cmake --build "$build" -j "${KVZ_JOBS:-$(nproc)}" --target "${targets[@]}"
[ "$build_only" = 0 ] || exit 0

# Seeds: one file per case, written fresh each run (the corpus keeps what
# the fuzzer found besides).
seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds"/{record_decoder,go_source,template,host_output,request_path}
fx=$root/server/tests/fixtures
i=0
seed() {  # seed <harness> <text>
  i=$((i + 1))
  printf '%s' "$2" >"$seeds/$1/s$i"
}
for b in '{"page":1,"pageSize":10}' '{"ID":3,"path":"/a","method":"POST","apiGroup":"g","description":"d"}' \
  '{"ids":[1,2,3]}' '{"username":"a","password":"p","nickName":"n","authorityIds":[888]}' \
  '{"structName":"Book","fields":[{"fieldName":"Title","fieldType":"string","fieldSearchType":"LIKE"}]}' \
  '{"ID":18446744073709551615,"page":-1}' '[[[{"password":1}]]]' 'page=1&pageSize=10&path=%2Fa' \
  '{"ID":1.0e3,"pageSize":"10"}' '{"createdAt":"2024-01-02T03:04:05+08:00"}'; do
  seed record_decoder "$b"
done
# Nesting at the decoder's bound, where every recursive walk of a tree is
# deepest.
seed record_decoder "$(printf '%*s' 9999 '' | tr ' ' '[')$(printf '%*s' 9999 '' | tr ' ' ']')"
seed record_decoder "$(printf '%*s' 5000 '' | tr ' ' '[')"'{"password":1}'"$(printf '%*s' 5000 '' | tr ' ' ']')"
cp "$fx"/ast/*.go "$seeds/go_source/"
for t in $(find "$root/server/resource" "$fx/autocode" -name '*.tpl'); do
  cp "$t" "$seeds/template/$(echo "$t" | md5sum | cut -c1-12).tpl"
done
seed template '{{range $i, $f := .Fields}}{{if eq $f.FieldType "string" "int"}}{{printf "%q" $f.FieldName}}{{else}}{{(index $.Fields 0).FieldName}}{{end}}{{end}}'
# Host fixtures, each behind the selector bytes of its module's parsers.
hostseed() {  # hostseed <dir> <first selector> <last selector>
  for f in "$fx/$1"/*; do
    [ -f "$f" ] || continue
    for s in $(seq "$2" "$3"); do
      i=$((i + 1))
      { printf "\\$(printf '%03o' "$s")"; cat "$f"; } >"$seeds/host_output/s$i"
    done
  done
}
hostseed account 0 7
hostseed overview 8 16
hostseed journalctl 17 18
hostseed services 19 22
hostseed storage 23 25
hostseed firewall 26 28
crlf() { printf '%s' "$1" | sed 's/$/\r/'; }
for r in $'GET /health HTTP/1.1\nHost: x\n' \
  $'POST /api/getApiList HTTP/1.1\nHost: x\nContent-Type: application/json\nContent-Length: 24\n\n{"page":1,"pageSize":10}' \
  $'GET /api/user/7/roles?q=%41&x=1 HTTP/1.1\nHost: x\n' \
  $'GET /api/files/a/../b%2F..%00 HTTP/1.0\n' \
  $'POST /api/plugin/email/send HTTP/1.1\nHost: x\nTransfer-Encoding: chunked\n\n5\r\n{"pag\r\n0\r\n\r\n' \
  $'GET /zh HTTP/1.1\nHost: x\n'; do
  i=$((i + 1))
  { crlf "$r"; printf '\r\n'; } >"$seeds/request_path/s$i"
done

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_stack_use_after_return=1:strict_string_checks=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
for n in "${only[@]}"; do
  corpus=$build/corpus/$n
  findings=$build/findings/$n
  mkdir -p "$corpus" "$findings"
  echo "== $n: $seconds s"
  if ! (cd "$findings" && "$build/fuzz/fuzz_$n" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seeds/$n" \
        >"$build/$n.log" 2>&1); then
    failed+=("$n")
    echo "   found: $(ls -t "$findings" | head -1) (log: $build/$n.log)"
  fi
  grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$build/$n.log" | sed 's/^/   /' || true
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: findings in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz.sh: nothing found"
