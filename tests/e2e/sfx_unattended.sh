#!/usr/bin/env bash
# The Linux installer for careful and unattended users: a cut, extended or
# header-damaged installer is refused before anything is written (no
# destination, no TempMode folder, no Presetup, nothing remembered); damage
# that only decoding finds keeps the per-file behaviour; the module's options
# anywhere before "--"; --target not remembered; encrypted installers with
# --password-file, TUK_PASSWORD, neither, and wrong passwords at a terminal.
source "$(dirname "$0")/lib/installer.sh"

# run NAME ARGS... : runs $work/NAME.sfx from $work without a terminal;
# output in NAME.out, exit code in $rc.
run() {
  local name=$1
  shift
  (cd "$work" && "./$name.sfx" "$@" < /dev/null > "$work/$name.out" 2>&1); rc=$?
}

# typed NAME ANSWERS ARGS... : the same on a pseudo-terminal; the answers
# (lines separated by '|') are typed one at a time, each once the installer
# waits at a question (its output ends without a line end and has stopped),
# since a hidden question (the password) drops what was typed ahead of it.
typed() {
  local name=$1 answers=$2
  shift 2
  (cd "$work" && python3 - "$answers" "./$name.sfx" "$@" > "$work/$name.out" 2>&1 <<'PY'
import os, pty, select, sys, time
answers = sys.argv[1].split('|')
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[2], sys.argv[2:])
out = b''
deadline = time.time() + 60
while time.time() < deadline:
    ready, _, _ = select.select([fd], [], [], 0.3)
    if ready:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
        continue
    # Quiet for 0.3 s at a question: the next answer.
    if answers and out and not out.endswith(b'\n'):
        os.write(fd, answers.pop(0).encode() + b'\n')
        out += b'\n'
sys.stdout.write(out.decode('latin-1').replace('\r', ''))
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status) & 0xFF)
PY
  ); rc=$?
}

# A Presetup program outside the archive that leaves a mark where the test
# sees it: a script action that must not run for a refused installer.
cat > "$work/mark.sh" <<SH
#!/bin/sh
echo "\$*" >> "$work/actions.log"
SH
chmod +x "$work/mark.sh"
head -c 300000 /dev/urandom > "$work/payload/big.bin"
seq 1 40000 > "$work/payload/nums.txt"
echo "hello" > "$work/payload/readme.txt"

script_text="Path=$work/dest
SavePath
Presetup=$work/mark.sh presetup
"
make good "$script_text" readme.txt nums.txt big.bin
module_size=$(stat -c %s "$module")
size=$(stat -c %s "$work/good.sfx")
# Offsets of the names in the headers: a file header holds 32 fixed bytes
# before its name.
name_at() { grep -obUaF "$1" "$work/good.sfx" | head -1 | cut -d: -f1; }
readme=$(name_at readme.txt)
big=$(name_at big.bin)
nums=$(name_at nums.txt)

# A volume set: the installer and two more parts.
mkdir -p "$work/vol"
(cd "$work/payload" && "$tuk" a -0 -v 200k --script="$work/good.script" --sfx="$module" "$work/vol/set.sfx" \
  readme.txt nums.txt big.bin) > "$work/vol.make.log" 2>&1 || fail "making the volume set"
part2_size=$(stat -c %s "$work/vol/set.part2.tuk")

nothing_done() { # NAME: no destination, no script action, nothing remembered, no temporary folder
  [ ! -e "$work/dest" ] && [ ! -e "$work/actions.log" ] && [ ! -e "$HOME/.config/vexlor-sfx/destinations" ] &&
    [ -z "$(ls -A "$TMPDIR")" ]
}

# ---- the intact installer works, then every cut or extension is refused ----
run good /s
check "the intact installer installs and runs Presetup" \
  "[ $rc = 0 ] && [ -f '$work/dest/big.bin' ] && grep -qx 'presetup /s' '$work/actions.log'"
rm -rf "$work/dest" "$work/actions.log" "$HOME/.config"

# name|how: "cut N" keeps the first N bytes, "append TEXT" adds bytes,
# "flip N" inverts byte N (a header's checksum then fails).
for case in "inside the main header|cut $((module_size + 10))" \
            "inside the comment header|cut $((module_size + 24))" \
            "inside the first file header|cut $((readme - 10))" \
            "between two entries (no end block)|cut $((nums - 32))" \
            "inside a packed entry|cut $((big + 2000))" \
            "right before the end block|cut $((size - 7))" \
            "inside the end block|cut $((size - 2))" \
            "extended by junk|append junk" \
            "extended by a second copy|append copy" \
            "a file header's name damaged|flip $((nums + 2))"; do
  IFS='|' read -r what how <<< "$case"
  read -r op arg <<< "$how"
  case $op in
    cut) head -c "$arg" "$work/good.sfx" > "$work/bad.sfx" ;;
    append) { cat "$work/good.sfx"; if [ "$arg" = copy ]; then cat "$work/good.sfx"; else echo junk; fi; } > "$work/bad.sfx" ;;
    flip) cp "$work/good.sfx" "$work/bad.sfx"
          byte=$(od -An -tu1 -j "$arg" -N 1 "$work/bad.sfx" | tr -d ' ')
          printf "\\x$(printf %02x $((byte ^ 0xFF)))" | dd of="$work/bad.sfx" bs=1 seek="$arg" conv=notrunc 2> /dev/null ;;
  esac
  chmod +x "$work/bad.sfx"
  for args in "/s" ""; do
    run bad $args
    check "$what ('$args'): exit 3, one line, nothing done" \
      "[ $rc = 3 ] && [ \$(wc -l < '$work/bad.out') = 1 ] && grep -q 'incomplete or damaged' '$work/bad.out' && nothing_done"
    rm -rf "$work/dest" "$work/actions.log" "$HOME/.config"
  done
done

# The same on a terminal: refused before the welcome and any question.
head -c "$((big + 2000))" "$work/good.sfx" > "$work/bad.sfx"
typed bad '|'
check "a cut installer on a terminal is refused before any question" \
  "[ $rc = 3 ] && grep -q 'incomplete or damaged' '$work/bad.out' && ! grep -q 'Destination' '$work/bad.out' && nothing_done"

# A TempMode installer makes no temporary folder when it is cut.
make temp "TempMode
Setup=$work/mark.sh setup
" readme.txt big.bin
head -c "$(( $(stat -c %s "$work/temp.sfx") - 3 ))" "$work/temp.sfx" > "$work/tempcut.sfx"
chmod +x "$work/tempcut.sfx"
run tempcut /s
check "a cut TempMode installer makes no temporary folder and runs nothing" "[ $rc = 3 ] && nothing_done"

# ---- volume sets: each volume that lies beside the first is walked ----
(cd "$work/vol" && ./set.part1.sfx /s < /dev/null > "$work/vol.out" 2>&1); rc=$?
check "the intact volume set installs" "[ $rc = 0 ] && cmp -s '$work/dest/big.bin' '$work/payload/big.bin'"
rm -rf "$work/dest" "$work/actions.log" "$HOME/.config"
cp "$work/vol/set.part2.tuk" "$work/part2.keep"
for cut in 5 30 $((part2_size / 2)) $((part2_size - 3)); do
  head -c "$cut" "$work/part2.keep" > "$work/vol/set.part2.tuk"
  (cd "$work/vol" && ./set.part1.sfx /s < /dev/null > "$work/vol.out" 2>&1); rc=$?
  check "second volume cut to $cut bytes: exit 3, nothing done" \
    "[ $rc = 3 ] && grep -q 'incomplete or damaged' '$work/vol.out' && nothing_done"
done
cp "$work/part2.keep" "$work/vol/set.part2.tuk"

# ---- damage only decoding finds: the per-file behaviour stays ----
cp "$work/good.sfx" "$work/dmg.sfx"
at=$((big + 50000))
byte=$(od -An -tu1 -j "$at" -N 1 "$work/dmg.sfx" | tr -d ' ')
printf "\\x$(printf %02x $((byte ^ 0xFF)))" | dd of="$work/dmg.sfx" bs=1 seek="$at" conv=notrunc 2> /dev/null
run dmg /s
check "damaged packed data: the other files are installed, the damaged one is not, exit 3" \
  "[ $rc = 3 ] && [ -f '$work/dest/readme.txt' ] && [ -f '$work/dest/nums.txt' ] && [ ! -e '$work/dest/big.bin' ] &&
   grep -q 'CRC failed in big.bin' '$work/dmg.out' && grep -qx 'presetup /s' '$work/actions.log'"
rm -rf "$work/dest" "$work/actions.log" "$HOME/.config"

# ---- the module's options anywhere before "--" ----
make opts "Path=$work/dest
SavePath
Setup=$work/mark.sh setup
" readme.txt
for args in "/s --target $work/t1" "--target $work/t1 /s" "/s --target=$work/t1" "/s /x --quiet --target $work/t1"; do
  rm -rf "$work/t1" "$work/dest" "$work/actions.log"
  run opts $args
  switches=$(echo " $args" | sed "s| --target=* *$work/t1||; s| --quiet||")
  check "'$args' installs into the --target folder" "[ $rc = 0 ] && [ -f '$work/t1/readme.txt' ] && [ ! -e '$work/dest' ]"
  check "'$args' hands Setup only the switches" "[ \"\$(cat '$work/actions.log')\" = \"setup$switches\" ]"
done
check "--target is not remembered" "[ ! -e '$HOME/.config/vexlor-sfx/destinations' ]"
rm -rf "$work/t1" "$work/actions.log"
run opts /s -- --target /y
check "what follows '--' goes to Setup, not to the module" \
  "[ $rc = 0 ] && [ -f '$work/dest/readme.txt' ] && [ \"\$(cat '$work/actions.log')\" = 'setup /s --target /y' ]"
check "a silent run does not remember its destination either" "[ ! -e '$HOME/.config/vexlor-sfx/destinations' ]"
rm -rf "$work/dest" "$work/actions.log"
typed opts '|'
check "a destination confirmed at the terminal is remembered" \
  "[ $rc = 0 ] && grep -q \"	$work/dest\$\" '$HOME/.config/vexlor-sfx/destinations'"
rm -rf "$work/dest" "$work/actions.log" "$HOME/.config"
typed opts 'typed||'
check "a relative answer is remembered as a full path" \
  "[ $rc = 0 ] && [ -f '$work/typed/readme.txt' ] && grep -q \"	$work/typed\$\" '$HOME/.config/vexlor-sfx/destinations'"
rm -rf "$work/typed" "$work/actions.log" "$HOME/.config"
run opts /s --bogus
check "an unknown option after a switch is still a usage error" "[ $rc = 7 ] && [ ! -e '$work/dest' ]"

# ---- encrypted installers ----
(cd "$work/payload" && "$tuk" a -3 -p secret --script="$work/good.script" --sfx="$module" "$work/enc.sfx" \
  readme.txt nums.txt big.bin && "$tuk" a -3 -p secret --encrypt-headers --script="$work/good.script" \
  --sfx="$module" "$work/hdr.sfx" readme.txt nums.txt big.bin) > "$work/enc.make.log" 2>&1 || fail "making encrypted installers"
echo secret > "$work/pw"
echo wrong > "$work/badpw"
for name in enc hdr; do
  run $name /s --password-file="$work/pw"
  check "$name: --password-file installs" "[ $rc = 0 ] && cmp -s '$work/dest/big.bin' '$work/payload/big.bin'"
  rm -rf "$work/dest" "$work/actions.log"
  (cd "$work" && echo secret | "./$name.sfx" --password-file - /s > "$work/$name.out" 2>&1); rc=$?
  check "$name: --password-file - reads standard input" "[ $rc = 0 ] && [ -f '$work/dest/big.bin' ]"
  rm -rf "$work/dest" "$work/actions.log"
  (cd "$work" && TUK_PASSWORD=secret "./$name.sfx" /s < /dev/null > "$work/$name.out" 2>&1); rc=$?
  check "$name: TUK_PASSWORD installs" "[ $rc = 0 ] && [ -f '$work/dest/big.bin' ]"
  rm -rf "$work/dest" "$work/actions.log"
  run $name
  check "$name: no password and no terminal: exit 2, one line, nothing done" \
    "[ $rc = 2 ] && [ \$(wc -l < '$work/$name.out') = 1 ] && grep -q 'no password was given' '$work/$name.out' && nothing_done"
  run $name /s --password-file="$work/badpw"
  check "$name: a wrong password file: exit 2, 'Wrong password', nothing done" \
    "[ $rc = 2 ] && grep -q 'Wrong password for $name.sfx' '$work/$name.out' && ! grep -q 'corrupt' '$work/$name.out' && nothing_done"
  typed $name 'bad|secret||'
  check "$name: wrong then right password at the terminal installs" \
    "[ $rc = 0 ] && [ \$(grep -c 'Wrong password' '$work/$name.out') = 1 ] && cmp -s '$work/dest/big.bin' '$work/payload/big.bin'"
  rm -rf "$work/dest" "$work/actions.log" "$HOME/.config"
  typed $name 'a|b|c'
  check "$name: three wrong passwords: exit 2, told as a wrong password, nothing done" \
    "[ $rc = 2 ] && [ \$(grep -c 'Wrong password' '$work/$name.out') = 3 ] && ! grep -q 'corrupt' '$work/$name.out' && nothing_done"
done
run good --password-file="$work/missing-file" /s
check "an unreadable --password-file is a usage error" "[ $rc = 7 ] && grep -q 'cannot read the password file' '$work/good.out' && nothing_done"

finish
