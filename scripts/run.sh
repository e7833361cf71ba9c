#!/usr/bin/env bash
# Installs what is missing, builds (release) and runs the main job: creates a new file from a
# template on the Desktop (XDG desktop folder), as dragging a template there would.
#   scripts/run.sh [TEMPLATE]      (default: the first offered template)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-release -j"$(nproc)"
cli=build-release/bin/papernest-cli
desktop=$(xdg-user-dir DESKTOP 2>/dev/null || echo "$HOME/Desktop")
mkdir -p "$desktop"
template=${1:-$("$cli" list | head -n 1)}
echo "Templates offered:"
"$cli" list | sed 's/^/  /'
echo "Creating a new file from \"$template\" in $desktop:"
"$cli" new "$template" "$desktop"
