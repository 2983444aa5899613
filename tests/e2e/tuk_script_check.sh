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
Shortcut=D, app\nTempMode\n|line 1: Shortcut with TempMode: the temporary folder is removed after the installation, so no shortcut is made
TempMode=Go on?\nSetup=app\nShortcut=T, app\n|line 3: Shortcut with TempMode: the temporary folder is removed after the installation, so no shortcut is made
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
(cd "$src/examples/hello" && "$tuk" a -0 --sfx="$work/module" --script=setup-script.txt "$work/out.sfx" \
  hello.sh readme.txt docs > /dev/null 2> "$work/err.log" < /dev/null)
[ $? = 0 ] && [ ! -s err.log ] || { echo "FAIL: the sample script"; cat err.log; fail=1; }
printf '; Title=commented out\r\n# Colour=red\r\ntext=one line\r\nShortcut=d,"my app" --go, "Sub, Folder", Run it, App, app.ico\r\nSilent\r\n' > s.txt
echo app > "my app"
"$tuk" a -0 --sfx=module --script=s.txt out.sfx payload.txt "my app" > /dev/null 2> err.log < /dev/null
[ $? = 0 ] && [ ! -s err.log ] || { echo "FAIL: a sound script"; cat err.log; fail=1; }

# What the script names, against what the installer holds and the system
# it is made for (a module here is a file that starts like one).
# (Long enough that the archive after them lies where a module's archive is
# looked for, so that the next run may replace out.sfx.)
printf 'MZ%30s' '' > win.mod
printf '\177ELF%28s' '' > linux.mod
while IFS='|' read -r target script want; do
  printf "$script" > s.txt
  rm -f out.sfx
  "$tuk" a -0 --sfx="$target" --script=s.txt out.sfx payload.txt > /dev/null 2> err.log < /dev/null; rc=$?
  if [ -z "$want" ]; then
    [ $rc = 0 ] && [ ! -s err.log ] || { echo "FAIL: [$target: $script] should pass: rc $rc"; cat err.log; fail=1; }
  elif [ "$rc" != 1 ] || ! grep -qxF -- "tuk: s.txt, $want" err.log || [ ! -s out.sfx ]; then
    echo "FAIL: [$target: $script]: rc $rc, expected [$want], got:"; cat err.log; fail=1
  fi
done <<'EOF'
win.mod|Silent=1\n|line 1: Silent=1 and no Overwrite line: a silent run stops at the replace question when a file exists
win.mod|Silent=1\nOverwrite=2\n|
linux.mod|Silent=1\n|
win.mod|Setup=setup.exe /q\n|line 1: Setup runs "setup.exe", which is neither in the installer nor a command of the system
linux.mod|Presetup=./install.sh\n|line 1: Presetup runs "./install.sh", which is neither in the installer nor a command of the system
win.mod|Setup=msiexec /i payload.txt\nPresetup="payload.txt" /x\n|
linux.mod|Setup=sh payload.txt\nPresetup=./payload.txt --now\n|
linux.mod|Setup=%%sfxname%% --again\nShortcut=D, /usr/bin/env\n|
linux.mod|Setup=docs\\payload.txt\n|line 1: "docs\payload.txt": a Windows-style path (with '\') in an installer for Linux
linux.mod|Path=%%ProgramFiles%%/App\n|line 1: "%ProgramFiles%/App": %ProgramFiles% is set on Windows only (an installer for Linux)
linux.mod|Path=C:/App\n|line 1: "C:/App": a Windows drive in an installer for Linux
win.mod|Path=/opt/app\n|line 1: "/opt/app": a POSIX path in an installer for Windows
win.mod|Path=%%ProgramFiles%%\\App\n|
linux.mod|Shortcut=P, missing.sh, , Tool\n|line 1: the Shortcut target "missing.sh" is not in the installer
linux.mod|Shortcut=P:terminal, payload.txt --now, , Tool\n|
win.mod|Shortcut=P:Terminal, payload.txt\n|
linux.mod|Shortcut=P:term, payload.txt\n|line 1: Shortcut folder "P:term": only ":terminal" may follow the folder letter
EOF

[ $fail = 0 ] && echo "script checks: ok"
exit $fail
