#!/usr/bin/env bash
# Builds the release and the Debian package (CPack), then checks it with lintian when present.
#   scripts/package.sh     → build-release/papernest_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-release -j"$(nproc)"
(cd build-release && cpack -G DEB)
deb=$(ls -t build-release/papernest_*.deb | head -n 1)
echo "built $deb"
if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit "$deb" || true
fi
