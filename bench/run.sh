#!/usr/bin/env bash
# Runs every figure of the benchmark in a sealed environment (a fresh temporary HOME and XDG
# folders, a private session bus, the offscreen Qt platform, a silent sound driver), each
# interleaved with its reference program, and prints one line per figure.
#   bench/run.sh BUILD_DIR [REPETITIONS] [FIGURE...]
# FIGURE is one of create freename settings backup start idle popup (all when none is given).
set -euo pipefail

build=$(cd "${1:?usage: bench/run.sh BUILD_DIR [REPETITIONS] [FIGURE...]}" && pwd)
reps=${2:-9}
shift $(( $# >= 2 ? 2 : 1 ))

root=$(mktemp -d "${TMPDIR:-/tmp}/papernest-bench.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/state" "$root/runtime"
chmod 700 "$root/runtime"

echo "Papernest benchmark: $(git -C "$(dirname "$0")/.." rev-parse --short HEAD 2>/dev/null || echo '?'), $reps repetitions (median), $(date -u +%FT%TZ)"
env -i \
  PATH="$PATH" \
  HOME="$root/home" \
  USER="${USER:-bench}" \
  LANG=C.UTF-8 \
  XDG_CONFIG_HOME="$root/config" \
  XDG_DATA_HOME="$root/data" \
  XDG_CACHE_HOME="$root/cache" \
  XDG_STATE_HOME="$root/state" \
  XDG_RUNTIME_DIR="$root/runtime" \
  XDG_DATA_DIRS="/usr/local/share:/usr/share" \
  QT_QPA_PLATFORM=offscreen \
  CANBERRA_DRIVER=null \
  dbus-run-session -- "$build/bin/pn-bench-core" "$build/bin" "$reps" "$@"
