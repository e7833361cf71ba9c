#!/usr/bin/env bash
# Installs what is missing, builds (release) and starts the tray application. Its icon appears
# in the panel's tray; click it for the popup (without a tray, run this again: a second launch
# toggles the popup of the first).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-release -j"$(nproc)"
exec build-release/bin/papernest
