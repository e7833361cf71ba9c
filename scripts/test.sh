#!/usr/bin/env bash
# Installs what is missing, builds (Debug, warnings on) and runs the whole test suite, then a
# short run of every fuzzer (a few seconds each, clang build in build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON >/dev/null
scripts/build.sh build
ctest --test-dir build --output-on-failure -j"$(nproc)"
PN_FUZZ_SECONDS=${PN_FUZZ_SECONDS:-3} scripts/fuzz.sh --short
