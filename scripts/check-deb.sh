#!/usr/bin/env bash
# Installs the Debian package into a fresh minimal Debian 12 (bookworm) chroot, uses it there
# as an ordinary user, purges it and checks that none of its files stayed behind.
#   scripts/check-deb.sh [PACKAGE.deb]     (default: the newest build-release/papernest_*.deb)
# Needs root and the network (the chroot's packages come from deb.debian.org, or $PN_MIRROR).
# The pristine chroot and every package downloaded are kept in /tmp/pn-chroot-cache
# ($PN_CHROOT_CACHE), so a second run only unpacks them. Only a read-only /proc is mounted into
# the chroot; nothing else of the host is shared with it.
set -euo pipefail
cd "$(dirname "$0")/.."

deb=${1:-$(ls -t build-release/papernest_*.deb 2>/dev/null | head -n 1 || true)}
[[ -n "$deb" && -f "$deb" ]] || { echo "check-deb: no package (run make package first)" >&2; exit 2; }
deb=$(realpath "$deb")
if [[ $(id -u) -ne 0 ]]; then
  exec sudo --preserve-env=PN_MIRROR,PN_CHROOT_CACHE "$0" "$deb"
fi

mirror=${PN_MIRROR:-http://deb.debian.org/debian}
cache=${PN_CHROOT_CACHE:-/tmp/pn-chroot-cache}
pristine="$cache/bookworm-minbase.tar"
archives="$cache/archives"
mkdir -p "$cache" "$archives"

if ! command -v debootstrap >/dev/null; then
  echo "check-deb: installing debootstrap"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
fi

if [[ ! -f "$pristine" ]]; then
  echo "check-deb: building a minbase bookworm chroot (once; cached in $pristine)"
  build=$(mktemp -d /tmp/pn-chroot-build.XXXXXX)
  trap 'rm -rf --one-file-system "$build"' EXIT
  debootstrap --variant=minbase --cache-dir="$archives" bookworm "$build" "$mirror" >/dev/null
  chmod 0755 "$build"
  tar -C "$build" -cf "$pristine.partial" .
  mv "$pristine.partial" "$pristine"
  rm -rf "$build"
fi

root=$(mktemp -d /tmp/pn-chroot.XXXXXX)
cleanup() {
  if mountpoint -q "$root/proc"; then umount "$root/proc"; fi
  # Keep what apt downloaded for the next run.
  cp -n "$root"/var/cache/apt/archives/*.deb "$archives"/ 2>/dev/null || true
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
tar -C "$root" -xf "$pristine"
chmod 0755 "$root" # mktemp's 0700 would shut every user but root out of the whole tree
mount -t proc -o ro,nosuid,nodev,noexec proc "$root/proc"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$archives"/*.deb "$root/var/cache/apt/archives/" 2>/dev/null || true
cp "$deb" "$root/tmp/"
package=/tmp/$(basename "$deb")

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
as_user() {
  chroot --userspec=tester:tester "$root" /usr/bin/env -i PATH=/usr/bin:/bin LANG=C.UTF-8 \
    HOME=/home/tester XDG_RUNTIME_DIR=/tmp/tester-runtime "$@"
}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

echo "check-deb: $(basename "$deb") in a fresh chroot ($root)"
printf 'APT::Install-Recommends "false";\n' >"$root/etc/apt/apt.conf.d/90pn-no-recommends"
in_root apt-get update -qq
in_root find / -xdev -path /proc -prune -o -print | sort >"$root/tmp/before-install"
in_root sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $package" >"$root/tmp/apt-install.log" 2>&1 ||
  { cat "$root/tmp/apt-install.log"; fail "apt-get install"; exit 1; }
echo "Depends: $(in_root dpkg-query -W -f='${Depends}' papernest)"
echo "pulled in: $(grep -c '^Setting up' "$root/tmp/apt-install.log") packages"
in_root dpkg -L papernest | sort >"$root/tmp/package-files"

# What the programs need at run time came with the package's dependencies.
for program in papernest papernest-cli papernest-helper papernest-today papernest-extension papernest-fm-action; do
  [[ -x "$root/usr/bin/$program" ]] || fail "$program missing"
done
module=$(grep -E '/nautilus/extensions-4/libpapernest-nautilus\.so$' "$root/tmp/package-files" || true)
[[ -n "$module" ]] && echo "nautilus module: $module" || fail "no Nautilus module under */nautilus/extensions-4"
[[ -x "$root/usr/libexec/papernest/papernest-cli" ]] || fail "the full papernest-cli (libexec) missing"
unresolved=$(in_root sh -c 'for f in /usr/bin/papernest* /usr/libexec/papernest/* '"$module"' /usr/lib/*/qt6/plugins/platforms/*.so; do
  ldd "$f" | sed -n "s|^\t\(.*\) => not found|$f: \1|p"; done')
[[ -z "$unresolved" ]] || fail "unresolved libraries: $unresolved"
for needed in /usr/bin/xdg-open /usr/bin/dbus-daemon /usr/bin/dbus-run-session; do
  [[ -e "$root$needed" ]] || fail "$needed is not there"
done
ls "$root"/usr/lib/*/qt6/plugins/platforms/libqxcb.so >/dev/null 2>&1 || fail "no Qt xcb platform plugin"

# An ordinary user: the CLI, and a Qt program that must load its platform plugin.
in_root useradd --create-home --shell /bin/sh tester
install -d -m 0700 -o "$(stat -c %u "$root/home/tester")" "$root/tmp/tester-runtime"
count=$(as_user papernest-cli list | wc -l) || fail "papernest-cli list"
(( count >= 12 )) || fail "papernest-cli list gave $count templates"
made=$(as_user papernest-cli new Text.txt /tmp) || fail "papernest-cli new"
[[ "$made" == /tmp/Text.txt && -f "$root/tmp/Text.txt" ]] || fail "papernest-cli new made '$made'"
echo "as tester: list gave $count templates, new made $made"
as_user papernest-cli integrate status >"$root/tmp/status" || fail "integrate status"
grep -qP '^dolphin\t.*\tinstalled system-wide\t' "$root/tmp/status" || fail "Dolphin entries not seen: $(cat "$root/tmp/status")"
grep -qP '^nemo\t.*\tinstalled system-wide\t' "$root/tmp/status" || fail "Nemo entries not seen: $(cat "$root/tmp/status")"
as_user env QT_QPA_PLATFORM=offscreen papernest-extension --help >/dev/null || fail "papernest-extension does not start"

# Purge: nothing of the package may stay (folders other packages own, such as /usr/bin, do).
in_root rm -f /tmp/Text.txt
in_root apt-get remove --purge -y -qq papernest >"$root/tmp/apt-remove.log" 2>&1 ||
  { cat "$root/tmp/apt-remove.log"; fail "apt-get remove --purge"; }
left=()
while IFS= read -r path; do
  [[ -z "$path" || "$path" == /. ]] && continue
  if [[ -e "$root$path" || -L "$root$path" ]]; then
    if [[ -d "$root$path" && ! -L "$root$path" ]] && in_root dpkg-query -S "$path" >/dev/null 2>&1; then
      continue
    fi
    if [[ -d "$root$path" ]] && grep -qxF "$path" "$root/tmp/before-install"; then
      continue
    fi
    left+=("$path")
  fi
done <"$root/tmp/package-files"
((${#left[@]} == 0)) || fail "left after purge: ${left[*]}"
echo "purge: $(wc -l <"$root/tmp/package-files") paths checked, ${#left[@]} left"

if ((failures)); then
  echo "check-deb: $failures failed"
  exit 1
fi
echo "check-deb: all passed"
