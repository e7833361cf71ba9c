#!/usr/bin/env bash
# Installs what is missing, builds the programs (release, without the tests and benchmarks) and
# starts the tray application from the build tree. Its icon appears in the panel's tray; click it
# for the popup (without a tray, run this again: a second launch toggles the popup of the first).
# Nothing is installed: `make install-user` puts the programs and their menu entries in ~/.local.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DPN_BENCH=OFF >/dev/null
scripts/build.sh build-release
echo "starting build-release/bin/papernest"
exec build-release/bin/papernest
