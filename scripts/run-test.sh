#!/usr/bin/env bash
# Runs one test program in a sealed environment: a fresh temporary HOME and XDG folders,
# its own private session bus (dbus-run-session, with nothing activatable: no desktop service
# can be started from a test), the offscreen Qt platform and a silent
# sound driver. Nothing touches the real home or the desktop's bus.
#   scripts/run-test.sh PROGRAM [ARGS...]
set -euo pipefail

root=$(mktemp -d "${TMPDIR:-/tmp}/papernest-test.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/state" "$root/runtime"
chmod 700 "$root/runtime"

env -i \
  PATH="$PATH" \
  HOME="$root/home" \
  USER="${USER:-tester}" \
  LANG=C.UTF-8 \
  XDG_CONFIG_HOME="$root/config" \
  XDG_DATA_HOME="$root/data" \
  XDG_CACHE_HOME="$root/cache" \
  XDG_STATE_HOME="$root/state" \
  XDG_RUNTIME_DIR="$root/runtime" \
  XDG_DATA_DIRS="/usr/local/share:/usr/share" \
  QT_QPA_PLATFORM=offscreen \
  CANBERRA_DRIVER=null \
  PAPERNEST_TEST_ROOT="$root" \
  ${QT_LOGGING_RULES:+QT_LOGGING_RULES="$QT_LOGGING_RULES"} \
  dbus-run-session --config-file="$(dirname "$0")/../tests/support/dbus-session.conf" -- "$@"
