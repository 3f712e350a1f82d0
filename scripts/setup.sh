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
