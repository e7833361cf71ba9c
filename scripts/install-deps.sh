#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the programs need, when missing.
# Idempotent: does nothing (and needs no network) when everything is there.
set -euo pipefail

PACKAGES=(
  # build
  cmake make g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  libplist-dev libminizip-dev zlib1g-dev libcanberra-dev libudev-dev
  qt6-svg-dev libqt6svg6 qt6-qpa-plugins libxcb1-dev
  # run and test
  dbus dbus-bin unzip zip xdg-utils python3 xvfb xauth x11-apps
  libglib2.0-dev libglib2.0-bin desktop-file-utils adwaita-icon-theme fonts-dejavu-core
  dpkg-dev appstream libnautilus-extension-dev man-db
  # the short fuzzing run of the test command
  clang libclang-rt-14-dev
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=()
if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null; then SUDO=(sudo); else
    echo "install-deps: need root (or sudo) to install: ${missing[*]}" >&2; exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
