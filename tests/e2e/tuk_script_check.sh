#!/usr/bin/env bash
# tuk a --sfx looks through the script first: each line the module would
# ignore or misread is warned about (the archive is made all the same, and
# the run ends with 1); a sound script passes quietly.
# Usage: tuk_script_check.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
tuk="$build/tuk"
work=$(mktemp -d "${TMPDIR:-/tmp}/tuk_script.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
fail=0
echo payload > payload.txt
# A module is any file here: the check runs before the module is read. (The
# reader looks for the archive from offset 7 on: a shorter module would hide
# it, and each run changes the self-extractor the one before made.)
printf 'a module file' > module
sfx() { "$tuk" a -0 --sfx=module --script=s.txt out.sfx payload.txt > /dev/null 2> err.log < /dev/null; echo $?; }

# script (printf format) | the warning expected, after "tuk: s.txt, "
while IFS='|' read -r script want; do
  printf "$script" > s.txt
  rc=$(sfx)
  if [ "$rc" != 1 ] || ! grep -qxF -- "tuk: s.txt, $want" err.log; then
    echo "FAIL: [$script]: rc $rc, expected [$want], got:"; cat err.log; fail=1
  fi
done <<'EOF'
Titel=My app\n|line 1: unknown keyword "Titel", the line is ignored (Title?)
Title=x\nPath = x\n|line 2: "Path " is not Path: no spaces may stand around the keyword
SavePth\n|line 1: unknown keyword "SavePth", the line is ignored (SavePath?)
Colour=red\n|line 1: unknown keyword "Colour", the line is ignored
Text\n{\nHello\n|line 2: the Text block is not closed by a '}' line, so it takes every line to the end of the script
License=Terms\nBe nice\n}\n|line 1: the License block has no '{' line after it, so it takes every line up to a '}' line or the end of the script
Text\n{\nSetup=rm.sh\n}\n|line 3: in the Text block, this line is also run as a command (Setup)
Shortcut=Q, app\n|line 1: Shortcut folder "Q" is none of D (desktop), P (programs), S (start menu), T (startup): the shortcut goes on the desktop
Shortcut=P\n|line 1: Shortcut without a target (its second value)
Shortcut=P, app, , , , , extra\n|line 1: Shortcut takes six values; "extra" is ignored
Overwrite=3\n|line 1: Overwrite=3 changes nothing (0 ask, 1 replace, 2 skip)
Title=a\rPath=b\n|line 1: ends with a CR alone, which takes the first character of the next line
EOF
printf 'Text=%5000s\n' x > s.txt
check_long=$(sfx)
grep -qxF "tuk: s.txt, line 1: longer than 4095 bytes; the rest is cut off" err.log && [ "$check_long" = 1 ] ||
  { echo "FAIL: a long line"; cat err.log; fail=1; }

# Several at once: in line order, counted, and the installer still made.
printf 'Titel=x\nOverwrite=9\n' > s.txt
rm -f out.sfx
check_rc=$(sfx)
[ "$check_rc" = 1 ] && [ -s out.sfx ] || { echo "FAIL: not made with warnings (rc $check_rc)"; fail=1; }
[ "$(sed 's/: .*//' err.log | paste -sd' ')" = "tuk tuk 2 warnings about the script" ] ||
  { echo "FAIL: summary"; cat err.log; fail=1; }

# Sound scripts: comments, blocks, quoted arguments, a Text with a value.
cp "$src/examples/hello/setup-script.txt" s.txt
[ "$(sfx)" = 0 ] && [ ! -s err.log ] || { echo "FAIL: the sample script"; cat err.log; fail=1; }
printf '; Title=commented out\r\n# Colour=red\r\ntext=one line\r\nShortcut=d,"my app" --go, "Sub, Folder", Run it, App, app.ico\r\nSilent\r\n' > s.txt
[ "$(sfx)" = 0 ] && [ ! -s err.log ] || { echo "FAIL: a sound script"; cat err.log; fail=1; }

[ $fail = 0 ] && echo "script checks: ok"
exit $fail
