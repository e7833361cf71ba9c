#!/usr/bin/env bash
# Builds the release and the Debian package (CPack), then checks it with lintian when present.
#   scripts/package.sh     → build-release/papernest_<version>_<arch>.deb
# PN_RELEASE_DIR names another build folder. Lintian's errors and warnings fail the script; the
# few findings that are right for this package are overridden, with the reason, in
# packaging/debian/papernest.lintian-overrides.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PN_RELEASE_DIR:-build-release}
scripts/install-deps.sh
# CPack builds the tree once more before installing it ("preinstall"), with no -j of its own.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# Debian's compiler and linker flags (hardening, reproducible paths), as a Debian build uses them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPN_BENCH=OFF \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build"
rm -f "$build"/papernest_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/papernest_*.deb)
echo "built $deb"
if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 --info --fail-on error,warning "$deb"
fi
