#!/usr/bin/env bash
# Takes the README's screenshots of the real windows under Xvfb, in a throw-away HOME:
#   scripts/screenshots.sh [BUILD_DIR]    (writes docs/screenshots/*.png and *@2x.png)
# The windows are taken at scale 1 and 2 (QT_SCALE_FACTOR=2 on a screen twice the size), with
# openbox as the window manager when it is installed (the strip's reserved place needs one).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/runtime" && chmod 700 "$root/runtime"
shoot() { # SCALE SCREEN SUFFIX
  local home="$root/home$1"
  mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
  env -i PATH="$PATH" HOME="$home" LANG=C.UTF-8 XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" XDG_DATA_DIRS=/usr/local/share:/usr/share \
    QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$1" CANBERRA_DRIVER=null \
    xvfb-run -a -s "-screen 0 $2x24" dbus-run-session -- sh -c '
      if command -v openbox >/dev/null; then openbox --sm-disable >/dev/null 2>&1 & sleep 1; fi
      exec "$0" docs/screenshots "$1"' "$build/bin/pn-screenshots" "$3"
}
shoot 1 1280x800 ""
shoot 2 2560x1600 "@2x"
ls -l docs/screenshots
