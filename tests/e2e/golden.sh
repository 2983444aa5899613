#!/usr/bin/env bash
# Golden archives (tests/golden): archives made once by our writer and kept
# byte for byte. Packing the same tree again gives the same bytes (a writer
# change shows here even when the reader changes with it), and every kept
# archive, encrypted ones included, tests clean and extracts to the tree.
# After an intended change of the writer's output the archives are made
# anew with: python3 tests/golden/make_golden.py update BUILD/tuk
# Usage: golden.sh BUILD_DIR
set -u
build=$(cd "${1:?build folder}" && pwd)
tuk=$build/tuk
golden=$(cd "$(dirname "$0")/../golden" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vx_golden.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home TZ=UTC
unset TUK_PASSWORD
mkdir -p "$HOME"
failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

python3 "$golden/make_golden.py" inputs "$work/tree" || { echo "FAIL: making the input tree"; exit 1; }
python3 "$golden/make_golden.py" pack "$tuk" "$work/tree" "$work/new" || fail "packing the tree"

while read -r name side password; do
  kept=$golden/$name.tuk
  [ -f "$kept" ] || { fail "$name: $kept missing"; continue; }
  if [ "$side" = writer ] && ! cmp -s "$kept" "$work/new/$name.tuk"; then
    fail "$name: packing the tree again gives other bytes ($(stat -c %s "$work/new/$name.tuk") against $(stat -c %s "$kept"))"
  fi
  pass=()
  [ "$password" != - ] && pass=(-p "$password")
  "$tuk" t "${pass[@]}" "$kept" > "$work/$name.t" 2>&1 || fail "$name: tuk t exit $? ($(tail -1 "$work/$name.t"))"
  mkdir -p "$work/x/$name"
  (cd "$work/x/$name" && "$tuk" x "${pass[@]}" -y "$kept") > "$work/$name.x" 2>&1 ||
    fail "$name: tuk x exit $? ($(tail -1 "$work/$name.x"))"
  diff -r "$work/tree" "$work/x/$name" > "$work/$name.diff" 2>&1 || fail "$name: extracted tree differs: $(head -3 "$work/$name.diff")"
done < <(python3 "$golden/make_golden.py" list)

[ $failures = 0 ] && echo "golden archives: all hold"
exit $((failures > 0))
