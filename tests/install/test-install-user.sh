#!/usr/bin/env bash
# make install-user / uninstall-user in the sealed HOME this test runs in:
#   test-install-user.sh SOURCE_DIR BUILD_DIR
# The per-user install must put the programs, menu entries, D-Bus activation, icon, manual pages
# and file-manager entries where a user's desktop reads them, each naming the installed
# programs; replace its programs by rename (a running one is never rewritten); and the uninstall
# must leave the home exactly as it was, the user's own files, folders and Thunar actions
# included, and delete nothing outside ~/.local whatever its list of files says.
set -euo pipefail
source_dir=$1
build=$2
fail() { echo "FAIL: $*"; exit 1; }

# A user with no XDG variables set, and Thunar on PATH (a stand-in: only its presence counts).
unset XDG_DATA_HOME XDG_CONFIG_HOME
tools=$(mktemp -d)
trap 'rm -rf "$tools"' EXIT
printf '#!/bin/sh\nexit 0\n' >"$tools/thunar"
chmod +x "$tools/thunar"
export PATH="$tools:$PATH"
local_dir=$HOME/.local
bin=$local_dir/bin
share=$local_dir/share
install_user() { "$source_dir/scripts/install-user.sh" "$@" >"$tools/out" 2>&1 || { cat "$tools/out"; fail "install-user.sh $* failed"; }; }
snapshot() { (cd "$HOME" && find . -printf '%M %p\n' | LC_ALL=C sort); }

# What the user had before: a program of theirs in ~/.local/bin, a file outside ~/.local.
mkdir -p "$bin"
printf '#!/bin/sh\n' >"$bin/my-tool"
chmod +x "$bin/my-tool"
echo precious >"$HOME/precious"
before=$(snapshot)

install_user --from "$build"

for program in papernest papernest-cli papernest-helper papernest-today papernest-extension papernest-fm-action; do
  [[ -x "$bin/$program" ]] || fail "$program not installed"
done
[[ -z "$(find "$bin" -name 'tst_*' -o -name 'pn-*')" ]] || fail "test or build programs installed: $(ls "$bin")"
[[ -x "$local_dir/libexec/papernest/papernest-cli" ]] || fail "the full papernest-cli is not in ~/.local/libexec/papernest"
[[ -d "$share/papernest/Templates" ]] || fail "no resources in $share/papernest"
# (The template library it sets up goes elsewhere: it is the user's, not the install's.)
count=$(XDG_DATA_HOME="$tools/data" XDG_CONFIG_HOME="$tools/config" "$bin/papernest-cli" list | wc -l)
(( count >= 12 )) || fail "the installed papernest-cli lists $count templates (resources not found?)"

# Menu entries: valid, and each runs an installed program by its full path.
entries=("$share"/applications/*.desktop)
(( ${#entries[@]} == 2 )) || fail "expected 2 menu entries, found ${entries[*]}"
for entry in "${entries[@]}"; do
  problems=$(desktop-file-validate "$entry" 2>&1) || fail "$(basename "$entry"): $problems"
  [[ -z "$problems" ]] || fail "$(basename "$entry"): $problems"
  program=$(sed -n 's/^Exec=//p' "$entry")
  program=${program%% *}
  [[ "$program" == "$bin"/* && -x "$program" ]] || fail "$(basename "$entry") runs $program"
done
[[ -f "$share/icons/hicolor/scalable/apps/papernest.svg" ]] || fail "no icon"
service="$share/dbus-1/services/com.tamberlin.papernest.extension.service"
[[ "$(sed -n 's/^Exec=//p' "$service")" == "$bin/papernest-extension" ]] || fail "D-Bus activation: $(cat "$service")"
for page in papernest papernest-cli papernest-helper papernest-today papernest-extension papernest-fm-action; do
  [[ -f "$share/man/man1/$page.1.gz" ]] || fail "no manual page for $page"
done
[[ ! -e "$share/lintian" ]] || fail "lintian's overrides installed"
[[ -z "$(find "$local_dir" -name '*nautilus*')" ]] || fail "the Nautilus module installed where Nautilus does not look"

# The file managers' entries: Dolphin's executable (KIO runs no other from a user's folder).
declare -A wanted_exec=(
  [kio/servicemenus/papernest.desktop]="$bin/papernest-fm-action create %f"
  [kio/servicemenus/papernest-add-as-template.desktop]="$bin/papernest-fm-action add-as-template %F"
  [nemo/actions/papernest.nemo_action]="$bin/papernest-fm-action create %P"
  [nemo/actions/papernest-add-as-template.nemo_action]="$bin/papernest-fm-action add-as-template %F"
)
for file in "${!wanted_exec[@]}"; do
  path="$share/$file"
  [[ -f "$path" ]] || fail "no $file"
  [[ "$(sed -n 's/^Exec=//p' "$path")" == "${wanted_exec[$file]}" ]] || fail "$file: $(grep ^Exec= "$path")"
done
[[ -x "$share/kio/servicemenus/papernest.desktop" ]] || fail "Dolphin's entry is not executable"
uca=$HOME/.config/Thunar/uca.xml
grep -q com.tamberlin.papernest.create-new-file "$uca" || fail "no Thunar action in $uca"
status=$("$bin/papernest-cli" integrate status)
for name in dolphin nemo thunar; do
  grep -qP "^$name\tfound\tinstalled\t" <<<"$status" || fail "integrate status for $name: $status"
done

# Again, over the first: the programs are replaced by rename, a file the earlier install had
# and this one has not is removed, and a list naming files outside ~/.local deletes none.
manifest=$share/papernest/install-user.files
inode=$(stat -c %i "$bin/papernest")
echo old >"$bin/papernest-old"
printf 'file\t%s\n' "$bin/papernest-old" "$HOME/precious" "$local_dir/../precious" >>"$manifest"
install_user --from "$build"
[[ "$(stat -c %i "$bin/papernest")" != "$inode" ]] || fail "papernest was rewritten in place"
[[ ! -e "$bin/papernest-old" ]] || fail "a file of the earlier install was left"
[[ -f "$HOME/precious" ]] || fail "a file outside ~/.local was deleted"
printf 'file\t%s\n' "$HOME/precious" "$local_dir/../precious" >>"$manifest"

install_user --uninstall
after=$(snapshot)
[[ "$after" == "$before" ]] || fail "the uninstall left the home changed:
$(diff <(echo "$before") <(echo "$after"))"
install_user --uninstall
grep -q "nothing to uninstall" "$tools/out" || fail "a second uninstall: $(cat "$tools/out")"

# Thunar actions of the user's own stay, in the uca.xml the install created and in their own.
install_user --from "$build"
sed -i 's|</actions>|<action><name>Mine</name><unique-id>mine-1</unique-id><command>true</command></action>\n</actions>|' "$uca"
install_user --uninstall
grep -q mine-1 "$uca" || fail "the user's own Thunar action went with the uninstall"
! grep -q com.tamberlin.papernest "$uca" || fail "our Thunar actions are still in $uca"
install_user --from "$build"
install_user --uninstall
grep -q mine-1 "$uca" || fail "the user's own uca.xml lost their action"
[[ -z "$(find "$local_dir" -name '*papernest*')" ]] || fail "left: $(find "$local_dir" -name '*papernest*')"
echo "1 passed, 0 failed"
