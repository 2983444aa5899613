#!/usr/bin/env bash
# An installer made here runs in an empty root: a folder that holds nothing
# but the installer (no /proc, no shell, no C library, no HOME), entered with
# chroot as root or inside a user namespace (unshare -r). Where neither is
# permitted the test says so and is skipped. Usage: sfx_empty_root.sh BUILD_DIR
set -u
build=$(cd "${1:?build folder}" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
tuk=$build/tuk
module=$build/tuksfx
[ -x "$tuk" ] && [ -x "$module" ] || { echo "FAIL: tuk or tuksfx not built"; exit 1; }
if grep -q '^VX_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  echo "skip: a sanitizer build's module needs the system's libraries"; exit 0
fi

chroot=$(PATH=$PATH:/usr/sbin:/sbin command -v chroot) || { echo "skip: no chroot command"; exit 0; }
unshare=$(command -v unshare || true)
if [ "$(id -u)" = 0 ] && "$chroot" / true 2>/dev/null; then
  enter=("$chroot")
elif [ -n "$unshare" ] && "$unshare" -r "$chroot" / true 2>/dev/null; then
  enter=("$unshare" -r "$chroot")
else
  echo "skip: entering an empty root is not permitted here (neither chroot as root nor unshare -r)"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sfx_empty_root.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1"; failures=$((failures + 1)); fi; }

printf 'Path=/opt/hello\n' > "$work/script.txt"
(cd "$src/examples/hello" &&
 "$tuk" a -3 --sfx="$module" --script="$work/script.txt" "$work/inst.sfx" hello.sh readme.txt docs) \
  > "$work/make.log" 2>&1 || { cat "$work/make.log"; echo "FAIL: making the installer"; exit 1; }

# run ROOT VAR=value... -- COMMAND... : in a fresh root holding only the
# installer, with nothing in the environment but the variables given.
run() {
  local root=$1 vars=()
  shift
  while [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  rm -rf "$root"
  mkdir -p "$root"
  cp "$work/inst.sfx" "$root/inst.sfx"
  env -i "${vars[@]}" "${enter[@]}" "$root" "$@" > "$root.out" 2>&1
}

# How the installer is started: by its full path, by its bare name along
# PATH, by a path relative to the current folder (the root).
for case in "full:/inst.sfx" "path:inst.sfx" "relative:./inst.sfx"; do
  name=${case%%:*} command=${case#*:}
  root=$work/$name
  run "$root" PATH=/ -- "$command" /s; rc=$?
  check "$name: silent run exits 0" "[ $rc = 0 ] || { cat '$root.out'; false; }"
  check "$name: files installed" \
    "cmp -s '$src/examples/hello/readme.txt' '$root/opt/hello/readme.txt' && [ -f '$root/opt/hello/docs/notes.txt' ]"
  check "$name: permission bits restored" "[ -x '$root/opt/hello/hello.sh' ]"
done

run "$work/help" -- /inst.sfx --help; rc=$?
check "--help" "[ $rc = 0 ] && grep -q '^Usage:' '$work/help.out'"

echo "$failures failure(s)"
[ $failures = 0 ]
