#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the server need.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
pkgs=$(grep -hv '^\s*#' "$here/packages.txt" "$here/test-servers-packages.txt" | tr '\n' ' ')
export DEBIAN_FRONTEND=noninteractive
$sudo_cmd apt-get update -qq
# shellcheck disable=SC2086
$sudo_cmd apt-get install -y -qq --no-install-recommends $pkgs

# The front-end packages come from the npm registry, at the versions of the
# committed lock files, with no install scripts run. Debian's node and npm
# are installed only where no npm is present.
if ! command -v npm >/dev/null 2>&1; then
  $sudo_cmd apt-get install -y -qq --no-install-recommends nodejs npm
fi
npm_ci() { (cd "$1" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error); }
# The API-documentation browser's page files, where the server looks for them.
npm_ci "$here/../server/resource/swagger"
# The OpenAPI validator the doc.json test runs.
npm_ci "$here/../tools/openapi"
