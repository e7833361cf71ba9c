#!/usr/bin/env bash
# Installs the Debian 12 packages a command needs, when missing:
#   scripts/install-deps.sh run        build the programs and run them (make run, make install-user)
#   scripts/install-deps.sh test       that, and what the test suite and its fuzzing run use
#   scripts/install-deps.sh package    that of run, and what the Debian package is built and checked with
# Several sets may be named at once; none is the test set (the other scripts' default). Idempotent: does nothing (and needs no network) when
# everything is there. While another package manager holds apt's locks (a desktop's automatic
# updates), it waits for them, up to PN_APT_LOCK_WAIT seconds (default 900), and says so.
# apt's own output goes to a file in /tmp that it names (VERBOSE=1 shows it).
set -euo pipefail

# What building the programs and running them takes.
RUN=(
  cmake make g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  libplist-dev libminizip-dev zlib1g-dev libcanberra-dev libudev-dev
  qt6-svg-dev libqt6svg6 qt6-qpa-plugins libxcb1-dev
  # a session bus, restoring backups (unzip), opening files (xdg-open), Qt's own dialogs'
  # texts in the user's language
  dbus unzip xdg-utils qt6-translations-l10n
)
# The test suite: the sealed runner (dbus-run-session), its independent readers and validators
# (python3, zip, GLib's desktop-entry and key-file readers, desktop-file-validate,
# appstreamcli, man), the X11 tests (Xvfb, a window manager, xdotool, xprop), the icons and fonts the pictures are drawn with, the
# Nautilus module and its harness, and the short fuzzing run (clang, libFuzzer).
TEST=(
  dbus-bin zip python3 xvfb xauth x11-apps x11-utils openbox xdotool
  libglib2.0-dev libglib2.0-bin desktop-file-utils appstream man-db
  adwaita-icon-theme fonts-dejavu-core
  libnautilus-extension-dev
  clang libclang-rt-14-dev
)
# The package: Debian's build flags and shared-library dependencies (dpkg-dev), the Nautilus
# module it ships, and lintian's check.
PACKAGE=(
  dpkg-dev libnautilus-extension-dev lintian
)

(($# > 0)) || set -- test
wanted=()
for set in "$@"; do
  case $set in
    run) wanted+=("${RUN[@]}") ;;
    test) wanted+=("${RUN[@]}" "${TEST[@]}") ;;
    package) wanted+=("${RUN[@]}" "${PACKAGE[@]}") ;;
    *) echo "usage: $0 [run|test|package]..." >&2; exit 2 ;;
  esac
done

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" && " ${missing[*]} " != *" $pkg "* ]]; then
    missing+=("$pkg")
  fi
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
# sudo resets the environment: the settings go on apt's own command line. English messages, so
# that a held lock can be recognised.
APT=("${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 apt-get)
wait_limit=${PN_APT_LOCK_WAIT:-900}
[[ "$wait_limit" =~ ^[0-9]+$ ]] || { echo "install-deps: PN_APT_LOCK_WAIT must be a number of seconds" >&2; exit 2; }
if ((wait_limit >= 120)); then wait_text="$((wait_limit / 60)) min"; else wait_text="$wait_limit s"; fi

# apt-get update takes the package lists' lock, which apt's lock timeout does not cover: retry
# while another apt holds it.
deadline=$((SECONDS + wait_limit))
said=
while true; do
  if output=$("${APT[@]}" update -qq 2>&1); then
    [[ -z "$output" ]] || printf '%s\n' "$output"
    break
  fi
  if [[ "$output" == *"Could not get lock"* ]] && ((SECONDS < deadline)); then
    if [[ -z $said ]]; then
      echo "install-deps: another package manager is busy (automatic updates?); waiting for it to finish (up to $wait_text)"
      said=1
    fi
    sleep 5
    continue
  fi
  printf '%s\n' "$output" >&2
  exit 1
done

# The install waits for dpkg's locks itself (it prints nothing while it waits).
if [[ -z $said ]]; then
  echo "install-deps: if another package manager is busy, this waits for it (up to $wait_text)"
fi
# dpkg's unpacking lines go to a log (VERBOSE=1 shows them); a failure shows its end.
install=("${APT[@]}" -o DPkg::Lock::Timeout="$wait_limit" install -y -qq --no-install-recommends "${missing[@]}")
if [[ -n "${VERBOSE:-}" && "${VERBOSE}" != 0 ]]; then
  "${install[@]}"
  exit
fi
log=$(mktemp "${TMPDIR:-/tmp}/papernest-install-deps.XXXXXX")
if ! "${install[@]}" </dev/null >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "install-deps: apt-get install failed; its whole output is in $log" >&2
  exit 1
fi
echo "install-deps: installed ${#missing[@]} packages (apt's output: $log)"
