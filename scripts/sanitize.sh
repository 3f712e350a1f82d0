#!/usr/bin/env bash
# Builds a separate tree with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test in it. By hand or before a release, not in CI: the
# rebuild is a full one and the tests run several times slower.
#
#   scripts/sanitize.sh                 # everything
#   scripts/sanitize.sh -R Overview     # extra arguments go to ctest
#
# KVZ_SANITIZE_DIR (./build-sanitize), KVZ_JOBS (nproc), KVZ_TEST_JOBS (nproc).
# With the variables of scripts/test-servers.sh exported, the tests that need
# MariaDB, PostgreSQL or Redis run as well; without them they skip.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KVZ_SANITIZE_DIR:-$root/build-sanitize}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVZ_SANITIZE=ON ${KVZ_CMAKE_ARGS:-}
fi
cmake --build "$build" -j "${KVZ_JOBS:-$(nproc)}"
# A finding ends the process with an error, so the test that hit it fails and
# ctest names it; the report itself is in that test's output.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
ctest --output-on-failure -j "${KVZ_TEST_JOBS:-$(nproc)}" "$@"
