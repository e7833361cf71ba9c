#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and runs the installed programs from there:
#   test-install.sh BUILD_DIR
# Every installed program must find share/papernest beside its bin/ folder, and the installed
# papernest-cli must list the templates and create a file from one. The files the desktop reads
# (desktop entries, D-Bus activation, Dolphin's and Nemo's entries, manual pages) must name the
# programs where prefix /usr puts them.
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
bin="$stage/usr/bin"
share="$stage/usr/share/papernest"
fail() { echo "FAIL: $*"; exit 1; }

[[ -d "$share/Templates" ]] || fail "no $share/Templates"
[[ -f "$share/translations/papernest_es.qm" ]] || fail "no translations"
[[ -f "$share/application_prefs.plist" && -f "$share/templates_prefs.plist" ]] || fail "no default settings files"
[[ -f "$stage/usr/share/applications/com.tamberlin.papernest.desktop" ]] || fail "no desktop entry"
[[ -f "$stage/usr/share/icons/hicolor/scalable/apps/papernest.svg" ]] || fail "no icon"
for program in papernest papernest-cli papernest-helper; do
  [[ -x "$bin/$program" ]] || fail "$program not installed"
done
for program in "$bin"/*; do
  [[ -d "$(dirname "$program")/../share/papernest/Templates" ]] || fail "$(basename "$program") cannot see its resources"
done
# papernest-cli is a front without Qt that runs the full program, installed in libexec.
[[ -x "$stage/usr/libexec/papernest/papernest-cli" ]] || fail "the full papernest-cli is not in libexec/papernest"
front_libraries=$(ldd "$bin/papernest-cli")
[[ "$front_libraries" != *Qt* ]] || fail "the papernest-cli front links Qt: $front_libraries"
[[ -z "$(ls "$stage/usr/bin" | grep -E '^(tst_|pn-)')" ]] || fail "test programs installed"

# Desktop entries: valid, and each runs a program of this install.
entries=("$stage"/usr/share/applications/*.desktop)
(( ${#entries[@]} == 2 )) || fail "expected 2 desktop entries, found ${entries[*]}"
for entry in "${entries[@]}"; do
  problems=$(desktop-file-validate "$entry" 2>&1) || fail "$(basename "$entry"): $problems"
  [[ -z "$problems" ]] || fail "$(basename "$entry"): $problems"
  exec_line=$(sed -n 's/^Exec=//p' "$entry")
  program=${exec_line%% *}
  [[ "$program" == /usr/bin/* ]] && program=${program#/usr/bin/}
  [[ -x "$bin/$program" ]] || fail "$(basename "$entry") runs $exec_line, not a program of $bin"
done

service="$stage/usr/share/dbus-1/services/com.tamberlin.papernest.extension.service"
[[ "$(sed -n 's/^Exec=//p' "$service")" == /usr/bin/papernest-extension ]] || fail "D-Bus activation: $(cat "$service")"
service="$stage/usr/share/dbus-1/services/com.tamberlin.papernest.service"
[[ "$(sed -n 's/^Exec=//p' "$service")" == /usr/bin/papernest ]] || fail "D-Bus activation: $(cat "$service")"

# Dolphin's and Nemo's system-wide entries: the per-user names, readable by all, running the
# installed papernest-fm-action.
declare -A wanted_exec=(
  [kio/servicemenus/papernest.desktop]="/usr/bin/papernest-fm-action create %f"
  [kio/servicemenus/papernest-add-as-template.desktop]="/usr/bin/papernest-fm-action add-as-template %F"
  [nemo/actions/papernest.nemo_action]="/usr/bin/papernest-fm-action create %P"
  [nemo/actions/papernest-add-as-template.nemo_action]="/usr/bin/papernest-fm-action add-as-template %F"
)
for file in "${!wanted_exec[@]}"; do
  path="$stage/usr/share/$file"
  [[ -f "$path" ]] || fail "no $file"
  [[ "$(stat -c %a "$path")" == 644 ]] || fail "$file has mode $(stat -c %a "$path")"
  [[ "$(sed -n 's/^Exec=//p' "$path")" == "${wanted_exec[$file]}" ]] || fail "$file: $(grep ^Exec= "$path")"
done
grep -qx 'Dependencies=/usr/bin/papernest-fm-action;' "$stage/usr/share/nemo/actions/papernest.nemo_action" ||
  fail "the Nemo entry does not hide itself without papernest-fm-action"
# The installed CLI sees them as the package's (and so writes no second Nemo item).
status=$(XDG_DATA_DIRS="$stage/usr/share" "$bin/papernest-cli" integrate status)
for name in dolphin nemo; do
  grep -qP "^$name\t[^\t]*\tinstalled system-wide\t$stage/usr/share/" <<<"$status" ||
    fail "integrate status does not see the $name entries: $status"
done

# Manual pages: one per program, compressed reproducibly, rendered without warnings.
for program in "$bin"/*; do
  name=$(basename "$program")
  page="$stage/usr/share/man/man1/$name.1.gz"
  [[ -f "$page" ]] || fail "no manual page for $name"
  gzip -t "$page" || fail "$page is not gzip"
  [[ "$(od -An -tx1 -j4 -N4 "$page" | tr -d ' ')" == 00000000 ]] || fail "$page carries a time stamp (gzip -n)"
  [[ "$(zcat "$page" | sed -n '/^\.SH NAME$/{n;p;q}')" == "${name//-/\\-} \\- "* ]] ||
    fail "$name.1 has no NAME line for $name"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [[ -z "$warnings" ]] || fail "$name.1: $warnings"
done

# The installed CLI, against the sealed HOME this test runs in.
count=$("$bin/papernest-cli" list | wc -l)
(( count >= 12 )) || fail "papernest-cli list gave $count templates"
where=$("$bin/papernest-cli" path Text.txt)
[[ "$where" == "$share/Templates/Text.txt" ]] || fail "template path $where"
target=$(mktemp -d)
made=$("$bin/papernest-cli" new Text.txt "$target")
[[ "$made" == "$target/Text.txt" ]] || fail "new made $made"
cmp -s "$made" "$share/Templates/Text.txt" || fail "the new file differs from its template"
again=$("$bin/papernest-cli" new Text.txt "$target")
[[ "$again" == "$target/Text-1.txt" ]] || fail "second new made $again"
# A case the front leaves to the full program, which must find the same resources.
other=$("$bin/papernest-cli" new text.TXT "$target")
[[ "$other" == "$target/Text-2.txt" ]] || fail "new by the full program made $other"
cmp -s "$other" "$share/Templates/Text.txt" || fail "the full program's file differs from its template"
rm -rf "$target"
echo "1 passed, 0 failed"
