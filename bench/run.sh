#!/usr/bin/env bash
# Runs every figure of the benchmark in a sealed environment (a fresh temporary HOME and XDG
# folders, a private session bus, the offscreen Qt platform, a silent sound driver), each
# interleaved with its reference program, and prints one line per figure.
#   bench/run.sh BUILD_DIR [REPETITIONS] [FIGURE...]
# FIGURE is one of create freename settings backup restore start idle popup extension scale table (all when none is given).
set -euo pipefail

build=$(cd "${1:?usage: bench/run.sh BUILD_DIR [REPETITIONS] [FIGURE...]}" && pwd)
reps=${2:-9}
shift $(( $# >= 2 ? 2 : 1 ))

echo "Papernest benchmark: $(git -C "$(dirname "$0")/.." rev-parse --short HEAD 2>/dev/null || echo '?'), $reps repetitions (median), $(date -u +%FT%TZ)"
# The same sealed environment as the tests.
exec "$(dirname "$0")/../scripts/run-test.sh" "$build/bin/pn-bench-core" "$build/bin" "$reps" "$@"
