#!/usr/bin/env bash
# Configures (once) and builds everything into ./build with Ninja.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KVZ_BUILD_DIR:-$root/build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${KVZ_BUILD_TYPE:-RelWithDebInfo} ${KVZ_CMAKE_ARGS:-}
fi
cmake --build "$build" -j "${KVZ_JOBS:-$(nproc)}"
