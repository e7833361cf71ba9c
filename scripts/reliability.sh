#!/usr/bin/env bash
# The reliability suite at full length: concurrent writers, kill -9 during table saves and
# backups, bad input. `make test` runs the same tests at a fifth of these counts.
#   scripts/reliability.sh          4 x 500 settings writes, 1,000 killed table saves, 100 backups
#   scripts/reliability.sh --long   four times that
# Prints every figure the tests measure ("FIGURE name: value"), then each test's verdict.
set -euo pipefail
cd "$(dirname "$0")/.."

scale=5
case "${1:-}" in
  "") ;;
  --long) scale=20 ;;
  *) echo "usage: scripts/reliability.sh [--long]" >&2; exit 2 ;;
esac

build=${PN_BUILD_DIR:-build}
scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j"$(nproc)" --target \
  tst_reliability_concurrency tst_reliability_crash tst_reliability_badinput tst_reliability_handover >/dev/null

status=0
for test in tst_reliability_concurrency tst_reliability_crash tst_reliability_badinput tst_reliability_handover; do
  log=$(mktemp)
  if scripts/run-test.sh "$build/bin/$test" "--scale=$scale" >"$log" 2>&1; then
    verdict=passed
  else
    verdict=FAILED
    status=1
  fi
  grep '^FIGURE ' "$log" | sed 's/^FIGURE /  /' || true
  grep -E '^(FAIL!|XFAIL|SKIP)' -A3 "$log" || true
  grep '^Totals:' "$log" | sed "s/^/$test $verdict: /"
  rm -f "$log"
done
exit $status
