#!/usr/bin/env bash
# cmake --install puts tuk, its man page, the script guide and the module in
# place; the installed tuk finds the installed module; every option of
# tuk --help is in the man page. Usage: install.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/install.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail=0
prefix=$work/prefix

for component in tools modules; do
  cmake --install "$build" --prefix "$prefix" --component $component > /dev/null ||
    { echo "FAIL: cmake --install --component $component"; fail=1; }
done
for f in bin/tuk share/man/man1/tuk.1 share/doc/vexlor-sfx/script.md lib/vexlor-sfx/tuksfx; do
  [ -f "$prefix/$f" ] || { echo "FAIL: $f not installed"; fail=1; }
done
[ -x "$prefix/bin/tuk" ] && [ -x "$prefix/lib/vexlor-sfx/tuksfx" ] || { echo "FAIL: not executable"; fail=1; }

# The installed tuk makes an installer with the installed module, and it runs.
mkdir -p "$work/app" "$work/home"
echo hello > "$work/app/readme.txt"
printf 'Silent=1\nPath=./out\n' > "$work/script.txt"
# (A sanitizer build's module is too large to carry an archive: tuk refuses it.)
if [ "$(stat -c %s "$prefix/lib/vexlor-sfx/tuksfx")" -le 524272 ]; then
  (cd "$work" && "$prefix/bin/tuk" a --sfx --script=script.txt app.run app/ > /dev/null) ||
    { echo "FAIL: the installed tuk makes no installer"; fail=1; }
  (cd "$work" && HOME=$work/home XDG_CONFIG_HOME=$work/home/.config ./app.run /s < /dev/null > /dev/null) ||
    { echo "FAIL: the installer made by the installed tuk"; fail=1; }
  [ "$(cat "$work/out/readme.txt" 2>/dev/null)" = hello ] || { echo "FAIL: nothing installed"; fail=1; }
elif grep -q '^VX_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  echo "skip: a sanitizer build's module is too large to carry an archive"
else
  echo "FAIL: the installed module is larger than the archive search window"; fail=1
fi

# The man page names every option that --help names, and reads as one.
man_text=$(sed 's/\\-/-/g' "$prefix/share/man/man1/tuk.1")
for option in $("$build/tuk" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -qF -- "$option" <<< "$man_text" || { echo "FAIL: tuk.1 lacks $option"; fail=1; }
done
if command -v groff > /dev/null; then
  warnings=$(groff -man -Tutf8 -ww -z "$prefix/share/man/man1/tuk.1" 2>&1)
  [ -z "$warnings" ] || { echo "FAIL: groff warns: $warnings"; fail=1; }
else
  echo "skip: groff not found; the man page is not typeset"
fi

[ $fail = 0 ] && echo "install: ok"
exit $fail
