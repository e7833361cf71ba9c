#!/usr/bin/env bash
# Builds the whole tree with AddressSanitizer and UndefinedBehaviorSanitizer (g++) and runs the
# whole test suite in it. Any sanitizer report fails its test: UBSan does not recover and ASan
# aborts. Noise from system libraries is suppressed in scripts/sanitize/lsan.supp and
# ubsan.supp, built into every program with scripts/sanitize/defaults.c (the tests run under
# `env -i`, so the usual *SAN_OPTIONS variables would not reach them).
#   scripts/sanitize.sh [BUILD_DIR] [-- CTEST_ARGS...]     (BUILD_DIR: build-asan by default)
# PN_SANITIZE_JOBS sets the build and test parallelism (default 6).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-asan"
if [[ $# -gt 0 && "$1" != "--" ]]; then
  build=$(realpath -m "$1")
  shift
fi
[[ "${1:-}" == "--" ]] && shift
jobs=${PN_SANITIZE_JOBS:-6}

flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
mkdir -p "$build"
defaults="$build/sanitize-defaults.o"
gcc -c -O1 -fPIC -DPN_SANITIZE_DIR="\"$root/scripts/sanitize\"" \
  "$root/scripts/sanitize/defaults.c" -o "$defaults"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags $defaults" \
  -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags" \
  -DPN_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs" "$@"
