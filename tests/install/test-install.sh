#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and runs the installed programs from there:
#   test-install.sh BUILD_DIR
# Every installed program must find share/papernest beside its bin/ folder, and the installed
# papernest-cli must list the templates and create a file from one.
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
[[ -z "$(ls "$stage/usr/bin" | grep -E '^(tst_|pn-)')" ]] || fail "test programs installed"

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
rm -rf "$target"
echo "1 passed, 0 failed"
