#!/usr/bin/env bash
# `make bench`: installs what the build needs, builds an optimised tree in build-bench and runs
# every benchmark figure against its reference (bench/run.sh).
#   scripts/bench.sh [REPETITIONS] [FIGURE...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPN_BENCH=ON
cmake --build build-bench -j"$(nproc)"
exec bench/run.sh build-bench "$@"
