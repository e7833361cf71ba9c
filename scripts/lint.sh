#!/usr/bin/env bash
# Static analysis of the tree: clang-tidy 14 (checks in .clang-tidy) and cppcheck 2.10, over the
# compile database of a Debug build. Build trees, generated files (moc, rcc, autogen) and
# third-party code are left out. Prints each tool's findings and a count; exits 1 when either
# found anything.
#   scripts/lint.sh [BUILD_DIR]        (BUILD_DIR: build-lint in the source tree by default)
# PN_LINT_JOBS sets the parallelism (default 6); PN_LINT_TOOLS="clang-tidy" or "cppcheck" runs
# only one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-lint}")
jobs=${PN_LINT_JOBS:-6}
tools=${PN_LINT_TOOLS:-clang-tidy cppcheck}

# The generated sources (moc, ui, qrc, translations) must exist for the files that include them.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DPN_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null

# Our own translation units only: nothing under a build tree or generated.
lintdir="$build/lint"
mkdir -p "$lintdir"
python3 - "$root" "$build/compile_commands.json" "$lintdir/compile_commands.json" <<'PY'
import json, os, sys
root, source, target = sys.argv[1:4]
root = os.path.realpath(root)
kept = []
for entry in json.load(open(source)):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    relative = os.path.relpath(path, root)
    first = relative.split(os.sep)[0]
    if relative.startswith("..") or first == "build" or first.startswith("build-") \
            or "_autogen" in relative or os.path.basename(path).startswith(("moc_", "qrc_")):
        continue
    kept.append(entry)
json.dump(kept, open(target, "w"), indent=1)
print(f"lint: {len(kept)} translation units", file=sys.stderr)
PY

status=0
if [[ " $tools " == *" clang-tidy "* ]]; then
  out="$lintdir/clang-tidy.txt"
  # -quiet: no "N warnings generated" lines; system headers are never reported. Each file
  # finds $root/.clang-tidy above it.
  run-clang-tidy-14 -quiet -p "$lintdir" -j "$jobs" \
    "$root/(app|cli|core|finder_extension|fuzz|integrations|login_helper|platform|tests|today_widget)/" \
    2>&1 | sed 's/\x1b\[[0-9;]*m//g' >"$out" || true
  count=$(grep -E '^/.*: (warning|error): ' "$out" | sort -u | grep -c . || true)
  grep -E '^/.*: (warning|error): ' "$out" | sort -u || true
  echo "lint: clang-tidy: $count findings ($out)"
  ((count == 0)) || status=1
fi

if [[ " $tools " == *" cppcheck "* ]]; then
  out="$lintdir/cppcheck.txt"
  # --library=qt knows Q_OBJECT, signals/slots and foreach. Left out, and why:
  #  missingIncludeSystem          system and Qt headers are not ours to check
  #  preprocessorErrorDirective    in moc's *.moc output only: without Qt's headers cppcheck
  #                                takes moc's "doesn't include <QObject>" guard for real
  #  CastIntegerToAddressAtReturn  `T *f() { return m_pointer; }` with a QPointer<T> member:
  #                                cppcheck does not know QPointer's conversion to T*
  #  unknownMacro                  GLib's G_DEFINE_*_TYPE macros in the two C files of the
  #                                Nautilus module and its harness
  #  useInitializationList         a QPointer or std::optional member set in the constructor's
  #                                body: one null store, no copy to save
  # unusedFunction needs the whole program at once and does not see calls through Qt's
  # meta-object system; it is not enabled.
  cppcheck --project="$lintdir/compile_commands.json" -j "$jobs" --library=qt \
    --enable=warning,performance,portability --inline-suppr --quiet \
    --suppress=missingIncludeSystem \
    --suppress='preprocessorErrorDirective:*_autogen/*' \
    --suppress=CastIntegerToAddressAtReturn \
    --suppress='unknownMacro:*/integrations/*.c' --suppress='unknownMacro:*/tests/integrations/*.c' \
    --suppress=useInitializationList \
    -i"$root/build" -i"$build" --template='{file}:{line}:{column}: {severity}: {message} [{id}]' \
    --cppcheck-build-dir="$lintdir" 2>"$out" >/dev/null || true
  count=$(grep -cE '^/.*: (warning|error|performance|portability|style): ' "$out" || true)
  grep -E '^/.*: (warning|error|performance|portability|style): ' "$out" | sort -u || true
  echo "lint: cppcheck: $count findings ($out)"
  ((count == 0)) || status=1
fi
exit $status
