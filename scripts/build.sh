#!/usr/bin/env bash
# Builds a configured tree and shows a few lines of progress instead of every compiler line:
#   scripts/build.sh BUILD_DIR [TARGET...]
# The whole output goes to BUILD_DIR/build.log; on failure the errors are shown. VERBOSE=1
# shows everything (every command line, as make does with it). Jobs: CMAKE_BUILD_PARALLEL_LEVEL,
# else one per core.
set -euo pipefail
build=${1:?usage: build.sh BUILD_DIR [TARGET...]}
shift
targets=()
for target in "$@"; do targets+=(--target "$target"); done
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

if [[ -n "${VERBOSE:-}" && "${VERBOSE}" != 0 ]]; then
  exec cmake --build "$build" -j"$jobs" --verbose "${targets[@]}"
fi

log="$build/build.log"
echo "building $build ($jobs jobs; the full output goes to $log, VERBOSE=1 shows it)"
start=$SECONDS
set +e
# make's "[ 42%] Building ..." lines give the progress; one line per quarter is printed.
cmake --build "$build" -j"$jobs" "${targets[@]}" 2>&1 | tee "$log" | awk '
  /^\[ *[0-9]+%\] (Building|Linking)/ && match($0, /^\[ *[0-9]+%\]/) {
    percent = substr($0, RSTART + 1, RLENGTH - 3) + 0
    while (percent >= next_mark + 25 && next_mark < 75) { next_mark += 25; printf "  %d%%\n", next_mark; fflush() }
  }'
status=${PIPESTATUS[0]}
set -e
warnings=$(grep -c 'warning:' "$log" || true)
if ((status != 0)); then
  echo "build failed; the errors (all of it in $log):" >&2
  # The compiler's and linker's own lines, else the end of the log.
  if grep -qE 'error:|Error [0-9]+|undefined reference|CMake Error' "$log"; then
    grep -E -B2 -A6 'error:|undefined reference|CMake Error' "$log" | head -80 >&2
  else
    tail -40 "$log" >&2
  fi
  exit "$status"
fi
note=
((warnings == 0)) || note=", $warnings compiler warnings (see $log)"
echo "  built in $((SECONDS - start)) s$note"
