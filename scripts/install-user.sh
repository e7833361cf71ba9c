#!/usr/bin/env bash
# Installs Papernest for the current user under ~/.local, without root, or takes it away again:
#   scripts/install-user.sh                builds the programs (build-release, no tests) and installs
#   scripts/install-user.sh --from BUILD   installs what BUILD (a built tree) holds
#   scripts/install-user.sh --uninstall    removes what the install put there, and only that
# The programs go to ~/.local/bin with their resources in ~/.local/share/papernest; the menu
# entries, the icon, the D-Bus activation file of the file-manager service, the manual pages and
# the Dolphin, Nemo and (when Thunar is there) Thunar entries go where the desktop reads a user's
# own. The Files (Nautilus) module is left out: Nautilus loads modules only from its system
# folder (the Debian package puts it there).
#
# The install is staged in a temporary folder, adjusted there (the menu entries run the programs
# by their full path, since ~/.local/bin is on PATH only from the next login, if at all), then
# moved into place file by file (each through a temporary name and a rename, so that a running
# program is never overwritten in place). The files installed and the folders created are listed
# in ~/.local/share/papernest/install-user.files; the uninstall removes exactly those, each
# checked to lie under ~/.local, and folders only when empty.
set -euo pipefail
mode=build
case "${1:-}" in
  --uninstall) (($# == 1)) || { echo "usage: $0 [--from BUILD_DIR | --uninstall]" >&2; exit 2; }; mode=uninstall ;;
  --from) (($# == 2)) || { echo "usage: $0 --from BUILD_DIR" >&2; exit 2; }; mode=from; build=$(realpath -- "$2") ;;
  "") ;;
  *) echo "usage: $0 [--from BUILD_DIR | --uninstall]" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."

fail() { echo "install-user: $*" >&2; exit 1; }
[[ -n "${HOME:-}" && "$HOME" == /* && "$HOME" != / && -d "$HOME" ]] || fail "HOME is not a folder"
prefix=${HOME%/}/.local
manifest="$prefix/share/papernest/install-user.files"

home=${HOME%/}
data_home=$home/.local/share
[[ "${XDG_DATA_HOME:-}" == /* ]] && data_home=${XDG_DATA_HOME%/}
config_home=$home/.config
[[ "${XDG_CONFIG_HOME:-}" == /* ]] && config_home=${XDG_CONFIG_HOME%/}
uca="$config_home/Thunar/uca.xml"

# The manifest's lines, every path absolute:
#   file<TAB>path         a file installed, under $prefix
#   dir<TAB>path          a folder the install created, under $HOME (removed only when empty)
#   thunar<TAB>sha256     uca.xml was created by the install; removing our actions leaves this
#                         content, and uca.xml with exactly that content is removed with them
under() { # path root: path is a plain absolute path below root
  local path=$1 root=$2
  [[ "$path" == "$root"/?* && "$path" != *$'\n'* ]] || return 1
  [[ "$path/" != */../* && "$path/" != */./* && "$path" != *//* ]] || return 1
}
read_manifest() { # kind → the values of that kind in the manifest
  [[ -f "$manifest" ]] || return 0
  awk -F '\t' -v kind="$1" '$1 == kind { print $2 }' "$manifest"
}
remove_file() {
  local path=$1
  if ! under "$path" "$prefix"; then
    echo "install-user: not removing $path: it does not lie under $prefix" >&2
    return 0
  fi
  if [[ -L "$path" || -f "$path" ]]; then rm -f -- "$path"; fi
}
remove_dirs() { # the folders given, deepest first, each only when empty
  local dir
  while IFS= read -r dir; do
    under "$dir" "$home" || continue
    if [[ -d "$dir" && ! -L "$dir" ]]; then rmdir -- "$dir" 2>/dev/null || true; fi
  done < <(printf '%s\n' "$@" | awk 'NF' | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2-)
}
missing_dirs() { # folder... → those of them and their parents below $HOME that do not exist
  local dir
  for dir in "$@"; do
    while under "$dir" "$home" && [[ ! -e "$dir" ]]; do
      printf '%s\n' "$dir"
      dir=$(dirname -- "$dir")
    done
  done
}

uninstall() {
  if [[ ! -f "$manifest" ]]; then
    echo "install-user: nothing to uninstall (no $manifest)"
    return 0
  fi
  local cli="$prefix/bin/papernest-cli"
  if [[ -x "$cli" ]]; then
    # Our Dolphin and Nemo entries and our actions in Thunar's uca.xml (the user's own stay).
    "$cli" integrate remove >/dev/null || echo "install-user: the file-manager entries could not all be removed" >&2
    # The templates we put in the desktop's Templates folders (only ours; the switch goes off),
    # when anything was ever published (its list of what it put there exists).
    if [[ -f "${XDG_DATA_HOME:-$HOME/.local/share}/Q7V4T1M8XW.com.tamberlin.papernest/desktop-templates.plist" ]]; then
      "$cli" desktop-templates unpublish >/dev/null || echo "install-user: the published templates could not all be removed" >&2
    fi
  fi
  local files=() dirs=() path
  mapfile -t files < <(read_manifest file)
  mapfile -t dirs < <(read_manifest dir)
  for path in "${files[@]}"; do remove_file "$path"; done
  local thunar
  thunar=$(read_manifest thunar)
  if [[ -n "$thunar" && -f "$uca" && "$(sha256sum <"$uca" | cut -d' ' -f1)" == "$thunar" ]]; then
    rm -f -- "$uca" # as the install found it: there was none
  fi
  remove_file "$manifest"
  remove_dirs "${dirs[@]}"
  echo "install-user: removed ${#files[@]} files from $prefix"
  # The launch-at-login entry is a setting of the user's, written by the application.
  local autostart="$config_home/autostart/com.tamberlin.papernesthelper.desktop"
  if [[ -f "$autostart" ]] && grep '^Exec=' "$autostart" | grep -qF "$prefix/bin/papernest-helper"; then
    echo "install-user: $autostart still starts $prefix/bin/papernest-helper at login; remove it if you like"
  fi
}

if [[ $mode == uninstall ]]; then
  uninstall
  exit 0
fi

if [[ $mode == from ]]; then
  [[ -f "$build/CMakeCache.txt" ]] || fail "$build is not a build folder"
else
  scripts/install-deps.sh run
  build="build-release"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DPN_BENCH=OFF >/dev/null
  scripts/build.sh "$build"
fi

tmp_base=${TMPDIR:-/tmp}
tmp_base=${tmp_base%/}
stage=$(mktemp -d "$tmp_base/papernest-install-user.XXXXXX")
cleanup() {
  if [[ -n "${stage:-}" && "$stage" == "$tmp_base"/papernest-install-user.?* && -d "$stage" ]]; then
    rm -rf -- "$stage"
  fi
}
trap cleanup EXIT

# The install names the programs under $prefix (DESTDIR only moves where the files land).
if ! DESTDIR="$stage/root" cmake --install "$build" --prefix "$prefix" >"$stage/install.log" 2>&1; then
  cat "$stage/install.log" >&2
  fail "cmake --install failed"
fi
root="$stage/root$prefix"
[[ -d "$root/bin" ]] || fail "the install put nothing in bin/"

# Left out: what Papernest's own CLI writes for the user (the Dolphin and Nemo entries, which in
# a user's folder must be executable and must not double the package's), the Nautilus module
# (see above), lintian's overrides (only the package's checker reads them).
exclude='^(share/kio/servicemenus|share/nemo/actions|share/lintian|lib/[^/]*/nautilus|lib/nautilus)/'

# The menu entries run the programs by their full path.
exec_path=$prefix/bin
if [[ "$exec_path" =~ [\"\`\$\\] ]]; then
  fail "cannot name $exec_path in a menu entry (it holds \", \`, \$ or \\)"
fi
for entry in "$root"/share/applications/*.desktop; do
  [[ -f "$entry" ]] || continue
  awk -v bin="$exec_path" '
    /^Exec=/ {
      command = substr($0, 6)
      program = command; sub(/ .*/, "", program)
      rest = substr(command, length(program) + 1)
      if (program !~ /\//) {
        path = bin "/" program
        if (path ~ /[ \t]/) path = "\"" path "\""
        print "Exec=" path rest
        next
      }
    }
    { print }' "$entry" >"$entry.new"
  mv -f -- "$entry.new" "$entry"
done

# Into place: each file through a temporary name in its own folder and a rename; the folders
# that did not exist are noted.
old_files=() old_dirs=()
mapfile -t old_files < <(read_manifest file)
mapfile -t old_dirs < <(read_manifest dir)
new_files=() new_dirs=()
while IFS= read -r -d '' relative; do
  relative=${relative#./}
  [[ "$relative" =~ $exclude ]] && continue
  target="$prefix/$relative"
  folder=$(dirname -- "$target")
  mapfile -t -O "${#new_dirs[@]}" new_dirs < <(missing_dirs "$folder")
  mkdir -p -- "$folder"
  temporary="$folder/.$(basename -- "$target").install-user.$$"
  cp -P --preserve=mode,timestamps -- "$root/$relative" "$temporary"
  mv -f -T -- "$temporary" "$target"
  new_files+=("$target")
done < <(cd "$root" && find . \( -type f -o -type l \) -print0 | sort -z)

# A file an earlier install put there and this one does not is removed.
declare -A installed=()
for path in "${new_files[@]}"; do installed[$path]=1; done
for path in "${old_files[@]}"; do
  [[ -n "${installed[$path]:-}" ]] || remove_file "$path"
done

# Dolphin's and Nemo's entries, and Thunar's when it is there, running the installed
# papernest-fm-action (written by its CLI, as `papernest-cli integrate install` does).
managers=(dolphin nemo)
command -v thunar >/dev/null && managers+=(thunar)
mapfile -t -O "${#new_dirs[@]}" new_dirs < <(missing_dirs "$data_home/kio/servicemenus" "$data_home/nemo/actions" "$config_home/Thunar")
# uca.xml's content once our actions are taken out again (the sha256), worked out on a copy.
without_ours() {
  local config
  config=$(mktemp -d "$stage/config.XXXXXX")
  mkdir -- "$config/Thunar"
  cp -- "$uca" "$config/Thunar/uca.xml"
  XDG_CONFIG_HOME="$config" "$prefix/bin/papernest-cli" integrate remove thunar >/dev/null
  sha256sum <"$config/Thunar/uca.xml" | cut -d' ' -f1
}
# An earlier install created uca.xml; it stays ours while nothing but our actions changed in it.
thunar_created=
thunar_left=$(read_manifest thunar)
if [[ -n "$thunar_left" && -f "$uca" && "$(without_ours)" == "$thunar_left" ]]; then thunar_created=1; fi
[[ " ${managers[*]} " == *" thunar "* && ! -e "$uca" && ! -L "$uca" ]] && thunar_created=1
"$prefix/bin/papernest-cli" integrate install "${managers[@]}" >/dev/null ||
  echo "install-user: the file-manager entries could not all be written" >&2
thunar_left=
if [[ -n $thunar_created && -f "$uca" ]]; then thunar_left=$(without_ours); fi

mkdir -p -- "$(dirname -- "$manifest")"
{
  for path in "${new_files[@]}"; do printf 'file\t%s\n' "$path"; done
  printf '%s\n' "${old_dirs[@]}" "${new_dirs[@]}" | awk 'NF && !seen[$0]++ { print "dir\t" $0 }'
  [[ -z "$thunar_left" ]] || printf 'thunar\t%s\n' "$thunar_left"
} >"$manifest.new"
mv -f -- "$manifest.new" "$manifest"

echo "install-user: installed ${#new_files[@]} files under $prefix (make uninstall-user removes them)"
echo "  programs in $prefix/bin; \"Papernest\" and \"Papernest Templates\" in the applications menu"
case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *) echo "  $prefix/bin is not on your PATH yet: Debian's ~/.profile adds it at your next login" ;;
esac
if [[ "$data_home" != "$prefix/share" ]]; then
  echo "  XDG_DATA_HOME is $data_home: the desktop looks for menu entries there, not in $prefix/share" >&2
fi
autostart="$config_home/autostart/com.tamberlin.papernesthelper.desktop"
if [[ -f "$autostart" ]] && ! grep '^Exec=' "$autostart" | grep -qF "$prefix/bin/papernest-helper" &&
  grep -q '^Hidden=false' "$autostart"; then
  echo "  \"Launch at login\" starts $(sed -n 's/^Exec=//p' "$autostart"); untick and tick it again in the installed Papernest to start this one"
fi
