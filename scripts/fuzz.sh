#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang++, ASan+UBSan, Debug with -O1) and runs each one
# from its seed corpus in fuzz/corpus/<target>. Stops at the first failing target and prints
# the input that made it fail (kept under BUILD_DIR/artifacts/).
#   scripts/fuzz.sh [--short] [BUILD_DIR]
#     full (default): 1,000,000 runs of each target (PN_FUZZ_RUNS changes the number)
#     --short:        a few seconds of each (PN_FUZZ_SECONDS, default 5), for CI
#   BUILD_DIR: build-fuzz in the source tree unless given here or in PN_FUZZ_BUILD.
#   PN_FUZZ_FORK=N  runs each target in N worker processes (libFuzzer -fork); the run count is
#                   the total over the workers.
#   PN_FUZZ_TARGETS="fuzz_plist fuzz_menu"  runs only these.
# The seeds are copied into BUILD_DIR/corpus/<target>; the inputs each run adds stay there and
# seed the next run. The seed corpus in the source tree is never written.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
short=0
build=${PN_FUZZ_BUILD:-$root/build-fuzz}
for arg in "$@"; do
  case "$arg" in
    --short) short=1 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $arg" >&2; exit 2 ;;
    *) build=$(realpath -m "$arg") ;;
  esac
done
runs=${PN_FUZZ_RUNS:-1000000}
seconds=${PN_FUZZ_SECONDS:-5}
fork=${PN_FUZZ_FORK:-0}
targets=${PN_FUZZ_TARGETS:-fuzz_plist fuzz_table fuzz_freename fuzz_menu fuzz_zip}

command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is needed (Debian: clang, libclang-rt-14-dev)" >&2; exit 1; }
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DPN_FUZZ=ON -DPN_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzzers -j"$(nproc)"

mkdir -p "$build/artifacts"
# The fuzzers' sealed folders go in one folder of this run, removed at the end: a worker that
# libFuzzer stops (-fork) cannot clean up after itself.
shm=/dev/shm
[[ -w $shm ]] || shm=${TMPDIR:-/tmp}
export PN_FUZZ_TMPDIR=$(mktemp -d "$shm/papernest-fuzz-run.XXXXXX")
trap 'rm -rf "$PN_FUZZ_TMPDIR"' EXIT
status=0
for target in $targets; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  # Only the working corpus is handed over: libFuzzer may write into any corpus folder.
  cp -n "$root/fuzz/corpus/$target"/* "$corpus/"
  args=(-artifact_prefix="$build/artifacts/$target-" -print_final_stats=1)
  if ((short)); then args+=(-max_total_time="$seconds"); else args+=(-runs="$runs"); fi
  ((fork > 0)) && args+=(-fork="$fork")
  log="$build/artifacts/$target.log"
  echo "== $target: ${args[*]:2}"
  start=$(date +%s)
  if (cd "$build" && "$build/bin/$target" "${args[@]}" "$corpus") >"$log" 2>&1; then
    echo "   ok in $(( $(date +%s) - start )) s: $(grep -E '^#[0-9]+.*DONE|INFO: fuzzed for|stat::number_of_executed_units' "$log" | tail -1)"
  else
    status=1
    echo "   FAILED after $(( $(date +%s) - start )) s; log: $log" >&2
    grep -E '==fuzz oracle==|ERROR: |SUMMARY: |Test unit written to' "$log" | head -8 >&2
    break
  fi
done
exit $status
