#!/usr/bin/env bash
# Takes the README's screenshots of the real windows under Xvfb, in a throw-away HOME:
#   scripts/screenshots.sh [BUILD_DIR]    (writes docs/screenshots/*.png)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/runtime" && chmod 700 "$root/runtime"
env -i PATH="$PATH" HOME="$root" LANG=C.UTF-8 XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
  XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" XDG_DATA_DIRS=/usr/local/share:/usr/share \
  QT_QPA_PLATFORM=xcb CANBERRA_DRIVER=null \
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$build/bin/pn-screenshots" docs/screenshots
ls -l docs/screenshots
