#!/usr/bin/env bash
# Builds the programs (release, without the tests and benchmarks) and the Debian package (CPack),
# then checks it with lintian.
#   scripts/package.sh     → build-release/papernest_<version>_<arch>.deb
# PN_RELEASE_DIR names another build folder. Lintian's errors and warnings fail the script; the
# few findings that are right for this package are overridden, with the reason, in
# packaging/debian/papernest.lintian-overrides.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PN_RELEASE_DIR:-build-release}
scripts/install-deps.sh package
# CPack builds the tree once more before installing it ("preinstall"), with no -j of its own.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# Debian's compiler and linker flags (hardening, reproducible paths), as a Debian build uses them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DPN_BENCH=OFF \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" >/dev/null
scripts/build.sh "$build"
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
# The one just made (an older version's may lie beside it).
deb=$(ls -t "$build"/papernest_*.deb | head -n 1)
echo "built $deb"
echo "checking it with lintian"
lintian --tag-display-limit 0 --info --fail-on error,warning "$deb"
