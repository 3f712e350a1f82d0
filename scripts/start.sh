#!/usr/bin/env bash
# Builds the server and starts it in server/, where config-default.yaml is
# copied to config.yaml on the first start (SQLite, no database yet: the
# console's first-run set-up creates it).
#   scripts/start.sh [--no-build] [server arguments...]
# --no-build starts the existing build as it is, without building first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${KVZ_BUILD_DIR:-$root/build}
if [ "${1:-}" = "--no-build" ]; then
  shift
  if [ ! -x "$build_dir/bin/server" ]; then
    echo "no build in $build_dir: run scripts/start.sh without --no-build first" >&2
    exit 1
  fi
else
  "$root/scripts/build.sh"
fi
cd "$root/server"
exec "$build_dir/bin/server" "$@"
