#!/usr/bin/env bash
# Builds the server and starts it in server/, where config-default.yaml is
# copied to config.yaml on the first start (SQLite, no database yet: the
# console's first-run set-up creates it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
cd "$root/server"
exec "${KVZ_BUILD_DIR:-$root/build}/bin/server" "$@"
