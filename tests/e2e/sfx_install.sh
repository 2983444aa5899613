#!/usr/bin/env bash
# End-to-end runs of self-extracting installers made by `tuk a --sfx` from
# the console module: silent runs, answers typed on a pseudo-terminal, every
# script keyword and the order of the passes, licences, TempMode, Delete,
# shortcuts, remembered destinations, cancels, errors and the switch rules.
# Every run has a private HOME, XDG folders and TMPDIR.
source "$(dirname "$0")/lib/installer.sh"

# typed ANSWERS COMMAND... : runs on a pseudo-terminal with typed-ahead answers.
typed() {
  local answers=$1
  shift
  printf "$answers" | script -qec "$*" /dev/null
}

# The payload: files, a folder, programs that log what they see.
mkdir -p "$work/payload/docs" "$work/bin"
echo "hello" > "$work/payload/readme.txt"
echo "manual" > "$work/payload/docs/manual.txt"
cat > "$work/payload/setup.sh" <<'SH'
#!/bin/sh
echo "setup cwd=$(pwd) args=$* sfxname=$sfxname" >> "$LOGFILE"
[ -f readme.txt ] && echo "setup sees files" >> "$LOGFILE"
[ -f "$XDG_DATA_HOME/applications/Tools/Hello.desktop" ] && echo "setup sees shortcut" >> "$LOGFILE"
exit 0
SH
cat > "$work/payload/app.sh" <<'SH'
#!/bin/sh
echo app
SH
chmod +x "$work/payload/setup.sh" "$work/payload/app.sh"
cat > "$work/bin/presetup.sh" <<'SH'
#!/bin/sh
echo "presetup cwd=$(pwd) args=$*" >> "$LOGFILE"
[ -f docs/manual.txt ] || echo "presetup before extraction" >> "$LOGFILE"
[ -f old.tmp ] && echo "presetup before delete" >> "$LOGFILE"
exit 0
SH
chmod +x "$work/bin/presetup.sh"
export LOGFILE=$work/order.log

# ---- every keyword, the pass order, a silent run ----
dest=$work/dest1
mkdir -p "$dest/olddir"
echo old > "$dest/old.tmp"; echo keep > "$dest/keep.dat"; echo outside > "$work/outside.tmp"
echo stale > "$dest/readme.txt"
make all "Title=All keywords
Text=Line one
Path=$dest
Silent=1
Overwrite=1
Presetup=$work/bin/presetup.sh /pre
Delete=*.tmp
Delete=olddir
Delete=../outside.tmp
Shortcut=P, app.sh --flag, Tools, Says hello, Hello, icon.png
Shortcut=D, app.sh
Shortcut=T, \"$dest/app.sh\" -x
ExtSign=whatever
SavePath
Setup=setup.sh /post
" readme.txt docs setup.sh app.sh
: > "$LOGFILE"
(cd "$work" && ./all.sfx /custom > "$work/all.out" 2>&1); rc=$?
check "silent script run exits 0" "[ $rc = 0 ]"
check "files extracted" "[ -f $dest/readme.txt ] && [ -f $dest/docs/manual.txt ]"
check "Overwrite=1 replaced an existing file" "[ \"\$(cat $dest/readme.txt)\" = hello ]"
check "Delete removed the matches" "[ ! -e $dest/old.tmp ] && [ ! -e $dest/olddir ] && [ -f $dest/keep.dat ]"
check "Delete stays inside the destination" "[ -f $work/outside.tmp ]"
check "Presetup ran first, in the destination, with the switches" \
  "grep -qx 'presetup cwd=$dest args=/pre /custom' $LOGFILE && grep -q 'presetup before extraction' $LOGFILE && grep -q 'presetup before delete' $LOGFILE"
check "Setup ran last, after extraction and shortcuts" \
  "grep -qx 'setup cwd=$dest args=/post /custom sfxname=$work/all.sfx' $LOGFILE && grep -q 'setup sees files' $LOGFILE && grep -q 'setup sees shortcut' $LOGFILE"
check "pass order presetup before setup" "[ \"\$(grep -o '^[a-z]*' $LOGFILE | uniq | tr '\n' ' ')\" = 'presetup setup ' ]"
menu=$XDG_DATA_HOME/applications/Tools/Hello.desktop
check "programs-menu shortcut" "grep -qx 'Exec=\"$dest/app.sh\" \"--flag\"' $menu && grep -qx 'Comment=Says hello' $menu && grep -qx 'Icon=icon.png' $menu && grep -qx 'Path=$dest' $menu"
check "desktop shortcut named after the target" "grep -qx 'Type=Application' '$HOME/Desktop/app.sh.desktop'"
# The link is named after the second argument as written, arguments included.
check "startup shortcut with target and arguments" "grep -qx 'Exec=\"$dest/app.sh\" \"-x\"' '$XDG_CONFIG_HOME/autostart/app.sh -x.desktop'"
check "log lines" "grep -qx 'Extracting readme.txt' $work/all.out"

# ---- switch rules: a licence stops every run that is not silent (no terminal) ----
make lic "License=Terms
{
You must agree.
}
Path=./switchdest
" readme.txt
for case in "0:/s" "255:-s" "0:/d -s" "255:/x '\"/s\"'" "255:/sx"; do
  want=${case%%:*} args=${case#*:}
  rm -rf "$work/switchdest"
  (cd "$work" && eval "./lic.sfx $args" < /dev/null > "$work/sw.out" 2>&1); rc=$?
  check "switches '$args' exit $want" "[ $rc = $want ]"
done
check "refusal explained without a terminal" "grep -q 'licence must be accepted' $work/sw.out"

# ---- licence accepted and declined on a terminal; Text blocks ----
make text "Title=Hello Setup
License=Agreement
{
Terms of use.
}
Text
{
Welcome to <b>Hello</b></b>
}
Text=Second text
Path=./termdest
" readme.txt
rm -rf "$work/termdest"
(cd "$work" && typed 'd\n' ./text.sfx > "$work/decline.out" 2>&1); rc=$?
check "declined licence exits 255" "[ $rc = 255 ]"
check "declined licence extracts nothing" "[ ! -e $work/termdest ]"
check "licence title and text shown" "grep -q Agreement $work/decline.out && grep -q 'Terms of use.' $work/decline.out"
(cd "$work" && typed 'a\n\n\n' ./text.sfx > "$work/accept.out" 2>&1); rc=$?
check "accepted licence installs" "[ $rc = 0 ] && [ -f $work/termdest/readme.txt ]"
check "Title shown" "grep -q 'Hello Setup' $work/accept.out"
check "Text block and value joined, braces dropped, tags removed" \
  "grep -q 'Welcome to Hello' $work/accept.out && grep -q 'Second text' $work/accept.out && ! grep -q '^{' $work/accept.out"
(cd "$work" && typed 'a\n\nc\n' ./text.sfx > "$work/cancel.out" 2>&1); rc=$?
check "Cancel at the start exits 255" "[ $rc = 255 ]"

# ---- a destination typed by the user, remembered with SavePath ----
make save "Path=SaveApp
SavePath
" readme.txt
(cd "$work" && ./save.sfx < /dev/null > "$work/save1.out" 2>&1)
check "Path below the program folder" "[ -f $HOME/.local/opt/SaveApp/readme.txt ]"
(cd "$work" && typed "$work/chosen\n\n" ./save.sfx > "$work/save2.out" 2>&1); rc=$?
check "typed destination used" "[ $rc = 0 ] && [ -f $work/chosen/readme.txt ]"
(cd "$work" && ./save.sfx < /dev/null > "$work/save3.out" 2>&1)
check "SavePath remembered for the next run" "grep -q 'Destination folder: $work/chosen' $work/save3.out"

# ---- TempMode: folder made, Setup waited for, folder removed ----
cat > "$work/payload/tempsetup.sh" <<'SH'
#!/bin/sh
echo "temp cwd=$(pwd) mode=$(stat -c %a .)" >> "$LOGFILE"
sleep 1
[ -f readme.txt ] && echo "temp done" >> "$LOGFILE"
SH
chmod +x "$work/payload/tempsetup.sh"
make temp "TempMode=Install the demo?@Demo
Setup=tempsetup.sh
" readme.txt tempsetup.sh
: > "$LOGFILE"
# Names taken by others are passed over: a folder anyone may write to and a
# link to a folder elsewhere. The folder used is made by the run, private,
# under a name drawn at random (not the next one of a count).
mkdir -p "$TMPDIR/TukSFX0" "$work/planted"
chmod 777 "$TMPDIR/TukSFX0"
ln -s "$work/planted" "$TMPDIR/TukSFX1"
(cd "$work" && typed 'y\n' ./temp.sfx > "$work/temp.out" 2>&1); rc=$?
check "TempMode run exits 0" "[ $rc = 0 ]"
check "TempMode question asked" "grep -q 'Install the demo?' $work/temp.out && grep -q Demo $work/temp.out"
tempdir=$(sed -n 's/^temp cwd=\(.*\) mode=.*/\1/p' "$LOGFILE")
check "TempMode made a private folder of its own and waited for Setup" \
  "grep -qx 'temp cwd=$tempdir mode=700' $LOGFILE && grep -qx 'temp done' $LOGFILE"
check "TempMode folder named at random in the temporary folder" \
  "[ \"\$(dirname '$tempdir')\" = '$TMPDIR' ] && basename '$tempdir' | grep -qx 'TukSFX[0-9]*' && \
   ! basename '$tempdir' | grep -qx 'TukSFX[0-9]'"
check "TempMode folder removed, others kept" \
  "[ ! -e '$tempdir' ] && [ -d $TMPDIR/TukSFX0 ] && [ -L $TMPDIR/TukSFX1 ] && [ -z \"\$(ls -A $work/planted)\" ] && \
   [ \"\$(ls -A $TMPDIR | tr '\n' ' ')\" = 'TukSFX0 TukSFX1 ' ]"
: > "$LOGFILE"
(cd "$work" && typed 'y\n' ./temp.sfx > /dev/null 2>&1)
check "the next TempMode run draws another name" \
  "grep -q '^temp cwd=$TMPDIR/TukSFX' $LOGFILE && ! grep -q '^temp cwd=$tempdir ' $LOGFILE"
(cd "$work" && typed 'n\n' ./temp.sfx > "$work/temp2.out" 2>&1); rc=$?
check "TempMode question declined exits 255 and leaves no folder" \
  "[ $rc = 255 ] && [ \"\$(ls -A $TMPDIR | tr '\n' ' ')\" = 'TukSFX0 TukSFX1 ' ]"
# Shortcuts would lead into the folder that goes after Setup (and whose name
# anyone could make again): none is made, the log says so, Setup runs. tuk
# warns about the script (exit 1) and makes the installer all the same.
made=1 make tempsc "TempMode
Shortcut=D, readme.txt
Shortcut=T, tempsetup.sh, , , Autostart
Setup=tempsetup.sh
" readme.txt tempsetup.sh
check "tuk a --sfx warns about Shortcut with TempMode" \
  "grep -q 'line 2: Shortcut with TempMode: the temporary folder is removed' $work/tempsc.make.log"
: > "$LOGFILE"
desktops=$(find "$HOME" -name '*.desktop' | sort)
(cd "$work" && ./tempsc.sfx /s > "$work/tempsc.out" 2>&1 < /dev/null); rc=$?
check "TempMode makes no shortcut, says so, and runs Setup" \
  "[ $rc = 0 ] && grep -qx 'temp done' $LOGFILE && \
   grep -qx 'No shortcut to readme.txt: the temporary folder is removed after the installation' $work/tempsc.out && \
   grep -qx 'No shortcut to tempsetup.sh: the temporary folder is removed after the installation' $work/tempsc.out && \
   [ \"\$(find $HOME -name '*.desktop' | sort)\" = \"\$desktops\" ]"
# No fresh folder can be made: the run stops with 9 and installs nowhere.
(cd "$work" && TMPDIR=$work/readme-as-tmp ./temp.sfx /s > "$work/temp3.out" 2>&1 < /dev/null); rc=$?
check "TempMode without a temporary folder stops with 9" \
  "[ $rc = 9 ] && grep -q 'Cannot create folder' $work/temp3.out && [ ! -e $work/readme.txt ]"
mkdir -p "$work/TukSFXstart"
(cd "$work/TukSFXstart" && typed 'n\n' ../temp.sfx > /dev/null 2>&1)
check "a start folder named like a temporary folder is never removed" "[ -d $work/TukSFXstart ]"

# ---- programs and shortcut targets: this run's files, or the system's ----
# Someone who may write to the destination has put a setup.sh of theirs
# there. Kept (by /s, without a terminal, or by a typed No), it is not
# started: the log says why and the run ends with 10. Replaced (a typed Yes,
# or Overwrite=1), the archive's runs.
planted() {  # FILE: a program that notes it ran, in someone else's stead
  mkdir -p "$(dirname "$1")"
  printf '#!/bin/sh\necho "PLANTED $0 ran" >> "$LOGFILE"\n' > "$1"
  chmod +x "$1"
}
keptdest=$work/keptdest
refused='setup.sh is not started: it is neither a file of this installation nor a program on the system path'
make kept "Path=$keptdest
Setup=setup.sh /post
" readme.txt setup.sh
make keptover "Path=$keptdest
Overwrite=1
Setup=setup.sh /post
" readme.txt setup.sh
for case in "10|/s|" "10||" "10|tty|n" "0|tty|y" "0|/s over|"; do
  IFS='|' read -r want how answer <<< "$case"
  rm -rf "$keptdest"; planted "$keptdest/setup.sh"; : > "$LOGFILE"
  case $how in
    tty) (cd "$work" && typed "\n\n$answer\n" ./kept.sfx 2>&1 | tr -d '\r' > "$work/kept.out"; exit "${PIPESTATUS[0]}")
         rc=$? ;;
    "/s over") (cd "$work" && ./keptover.sfx /s < /dev/null > "$work/kept.out" 2>&1); rc=$? ;;
    *) (cd "$work" && ./kept.sfx $how < /dev/null > "$work/kept.out" 2>&1); rc=$? ;;
  esac
  what="a setup.sh already there, ${how:-no terminal}${answer:+, answered $answer}"
  check "$what: exit code $want" "[ $rc = $want ] && [ -f $keptdest/readme.txt ]"
  check "$what: the planted program never runs" "! grep -q PLANTED $LOGFILE"
  if [ "$want" = 10 ]; then
    check "$what: the log says why" "grep -qxF '$refused' $work/kept.out"
    check "$what: Setup did not run" "! grep -q '^setup ' $LOGFILE"
  else
    check "$what: the archive's Setup ran" "grep -q '^setup cwd=$keptdest' $LOGFILE && ! grep -qF '$refused' $work/kept.out"
  fi
  [ "$how" = tty ] && check "$what: the replace question is asked as before" "grep -q 'already exists' $work/kept.out"
done

# A Presetup runs before anything is extracted: one in the destination was
# there before. Refused, it is not started; the files are installed, no
# Setup follows, the run ends with 10. A program named without a folder is
# looked for along PATH, never in the destination (nor in a folder of it
# that PATH lists); a shortcut target is checked like a program.
presetdest=$work/presetdest
rm -rf "$presetdest"; planted "$presetdest/pre.sh"; : > "$LOGFILE"
made=1 make preplant "Path=$presetdest
Presetup=pre.sh
Setup=setup.sh
" readme.txt setup.sh
(cd "$work" && ./preplant.sfx /s < /dev/null > "$work/preplant.out" 2>&1); rc=$?
check "a Presetup in the destination is refused: exit 10, files installed, no Setup" \
  "[ $rc = 10 ] && [ -f $presetdest/readme.txt ] && [ ! -s $LOGFILE ] && \
   grep -qxF 'pre.sh is not started: it is neither a file of this installation nor a program on the system path' \
     $work/preplant.out"
mkdir -p "$work/pathbin"
printf '#!/bin/sh\necho "pathtool ran in $(pwd) with [$*]" >> "$LOGFILE"\n' > "$work/pathbin/pathtool"
chmod +x "$work/pathbin/pathtool"
pathdest=$work/pathdest
made=1 make onpath "Path=$pathdest
Shortcut=D, pathtool --go, , , On path
Setup=pathtool /a
" readme.txt
rm -rf "$pathdest"; : > "$LOGFILE"
(cd "$work" && PATH="$work/pathbin:$PATH" ./onpath.sfx /s < /dev/null > "$work/onpath.out" 2>&1); rc=$?
check "a program on PATH runs as Setup and takes a shortcut" \
  "[ $rc = 0 ] && grep -qx 'pathtool ran in $pathdest with \[/a /s\]' $LOGFILE && \
   grep -qx 'Exec=\"$work/pathbin/pathtool\" \"--go\"' '$HOME/Desktop/On path.desktop'"
rm -rf "$pathdest" "$HOME/Desktop/On path.desktop"; planted "$pathdest/pathtool"; planted "$pathdest/bin/pathtool"
: > "$LOGFILE"
for path in "$work/pathbin:$PATH" "$pathdest/bin:$work/pathbin:$PATH"; do
  (cd "$work" && PATH="$path" ./onpath.sfx /s < /dev/null > "$work/onpath.out" 2>&1); rc=$?
  check "a program of that name in the destination (PATH $path) is refused" \
    "[ $rc = 10 ] && ! grep -q PLANTED $LOGFILE && [ ! -e '$HOME/Desktop/On path.desktop' ] && \
     grep -q '^No shortcut to pathtool: it is neither' $work/onpath.out"
done
rm -rf "$pathdest"; mkdir -p "$pathdest/bin"; planted "$pathdest/bin/pathtool"; : > "$LOGFILE"
(cd "$work" && PATH="$pathdest/bin:$PATH" ./onpath.sfx /s < /dev/null > "$work/onpath.out" 2>&1); rc=$?
check "PATH leading into the destination finds nothing there" \
  "[ $rc = 10 ] && ! grep -q PLANTED $LOGFILE && grep -q '^pathtool is not started: ' $work/onpath.out"

# ---- Setup is not run after a cancel or a logged error ----
cat > "$work/bin/interrupt.sh" <<'SH'
#!/bin/sh
kill -INT "$PPID"
SH
chmod +x "$work/bin/interrupt.sh"
: > "$LOGFILE"
make intr "Silent=1
Path=./intrdest
Presetup=$work/bin/interrupt.sh
Setup=setup.sh
" readme.txt setup.sh
(cd "$work" && ./intr.sfx > "$work/intr.out" 2>&1); rc=$?
# Cancelled before the first entry: a user break, not the nothing-extracted warning.
check "Ctrl-C before the first entry: nothing extracted, exit 255" "[ $rc = 255 ] && [ ! -e $work/intrdest/readme.txt ]"
check "no Setup after a cancel" "[ ! -s $LOGFILE ]"

# Ctrl-C at a replace question during the work: the Cancel answer.
echo second > "$work/payload/second.txt"
make cancel "Overwrite=0
Path=./canceldest
Setup=setup.sh
" readme.txt second.txt setup.sh
mkdir -p "$work/canceldest"; echo old > "$work/canceldest/second.txt"
: > "$LOGFILE"
(cd "$work" && { printf '\n\n'; sleep 2; printf '\003'; } | script -qec ./cancel.sfx /dev/null > "$work/cancel2.out" 2>&1); rc=$?
check "Ctrl-C at a question during the work exits 255" "[ $rc = 255 ]"
check "the answered state stays: first file extracted, existing file kept" \
  "[ -f $work/canceldest/readme.txt ] && [ \"\$(cat $work/canceldest/second.txt)\" = old ]"
check "no Setup after Ctrl-C" "[ ! -s $LOGFILE ]"
# Ctrl-C while a file is being written: the Cancel button; that output is removed.
# The file is large enough that writing it outlasts the key's way through the
# terminal on a loaded machine (64 MB were written before the key came).
head -c 384M /dev/zero > "$work/payload/big.bin"
make big "License
{
ok?
}
Path=./bigdest
Setup=setup.sh
" readme.txt setup.sh big.bin
rm -f "$work/payload/big.bin"
: > "$LOGFILE"
(cd "$work" && { sleep 0.3; printf 'a\n\n\n'; timeout 20 bash -c 'until [ -e bigdest/big.bin ]; do :; done'
  printf '\003'; sleep 1; } | script -qec ./big.sfx /dev/null > "$work/big.out" 2>&1); rc=$?
check "Ctrl-C while writing exits 255" "[ $rc = 255 ]"
check "the file being written is removed, finished ones stay" "[ ! -e $work/bigdest/big.bin ] && [ -f $work/bigdest/readme.txt ]"
check "no Setup after Ctrl-C while writing" "[ ! -s $LOGFILE ]"
rm -f "$work/big.sfx"

(cd "$work" && script -qec "./cancel.sfx /s" /dev/null < /dev/null > "$work/silentq.out" 2>&1)
check "/s asks no question on a terminal either" \
  "! grep -q 'already exists' $work/silentq.out && [ \"\$(cat $work/canceldest/second.txt)\" = old ]"

head -c 3000 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$work/payload/damaged.txt"
make broken "Silent=1
Path=./brokendest
SavePath
Shortcut=D, setup.sh, , , Broken
Setup=setup.sh
" setup.sh damaged.txt
# Flip one byte inside the stored data of damaged.txt.
offset=$(grep -obUa "$(head -c 40 "$work/payload/damaged.txt")" "$work/broken.sfx" | head -1 | cut -d: -f1)
printf 'Z' | dd of="$work/broken.sfx" bs=1 seek=$((offset + 100)) conv=notrunc 2>/dev/null
: > "$LOGFILE"
(cd "$work" && ./broken.sfx > "$work/broken.out" 2>&1); rc=$?
check "a CRC failure exits 3" "[ $rc = 3 ]"
check "the summary for corrupt files is shown" "grep -q 'Some installation files are corrupt' $work/broken.out"
check "no Setup after a logged error" "[ ! -s $LOGFILE ]"
check "the damaged output is not left behind" "[ ! -e $work/brokendest/damaged.txt ]"
check "no shortcut and no remembered destination after a logged error" \
  "[ ! -e '$HOME/Desktop/Broken.desktop' ] && ! grep -q brokendest '$XDG_CONFIG_HOME/vexlor-sfx/destinations'"

# ---- no comment: the default help text; a message table translates ----
make plain "" readme.txt
(cd "$work" && mkdir -p plainrun && cd plainrun && ../plain.sfx < /dev/null > "$work/plain.out" 2>&1); rc=$?
check "no script: the console's own help, current folder" \
  "[ $rc = 0 ] && grep -q '^press Enter to take the folder shown' $work/plain.out && ! grep -q 'Install button' $work/plain.out && [ -f $work/plainrun/readme.txt ]"

key() { printf '%s' "$1" | gzip -c | tail -c 8 | head -c 4 | od -An -tx4 | tr -d ' \n'; }
cp "$module" "$work/tuksfx.de"
{ printf '\n**'; printf '*messages***\n'
  printf '%s="Auspacken %%s"\n' "$(key 'sExtracting %s')"
  printf '%s="Zielordner"\n' "$(key '$STARTDLG&Destination folder')"; } >> "$work/tuksfx.de"
printf 'Path=./dedest\n' > "$work/de.script"
(cd "$work/payload" && "$tuk" a -0 --script="$work/de.script" --sfx="$work/tuksfx.de" "$work/de.sfx" readme.txt) > /dev/null 2>&1
chmod +x "$work/de.sfx"
(cd "$work" && ./de.sfx < /dev/null > "$work/de.out" 2>&1); rc=$?
check "message table translates log and dialog texts" \
  "[ $rc = 0 ] && grep -qx 'Auspacken readme.txt' $work/de.out && grep -q '^Zielordner: dedest' $work/de.out"

finish
