#!/usr/bin/env bash
# The Linux installer's own command line (--list, --check, --target,
# --noexec, --quiet, --detach, --help, --version, usage errors) and how it
# waits for Setup and Presetup programs and reports their failures.
# Every run has a private HOME, XDG folders and TMPDIR.
source "$(dirname "$0")/lib/installer.sh"

# run NAME ARGS... : runs installer NAME from $work without a terminal;
# output in NAME.out, exit code in $rc.
run() {
  local name=$1
  shift
  (cd "$work" && "./$name.sfx" "$@" < /dev/null > "$work/$name.out" 2>&1); rc=$?
}

mkdir -p "$work/payload/docs"
echo "hello" > "$work/payload/readme.txt"
echo "manual" > "$work/payload/docs/manual.txt"
cat > "$work/payload/setup.sh" <<'SH'
#!/bin/sh
sleep 1
echo "setup ran in $(pwd) with [$*]"
echo done > setup.done
exit ${SETUP_EXIT:-0}
SH
chmod +x "$work/payload/setup.sh"

make app "Path=./appdest
SavePath
Setup=setup.sh /from-script
" readme.txt docs setup.sh

# ---- usage: help, version, unknown options ----
for case in "0|--help|^Usage: ./app.sfx \[--OPTION...\]" \
            "0|--version|^tuksfx [0-9]" \
            "7|--bogus|^./app.sfx: unknown option --bogus$" \
            "7|--target|^./app.sfx: --target needs a folder$" \
            "7|--list --check|^./app.sfx: choose one of --list and --check$"; do
  IFS='|' read -r want args pattern <<< "$case"
  rm -rf "$work/appdest"
  run app $args
  check "'$args' exits $want" "[ $rc = $want ]"
  check "'$args' prints the expected line" "grep -q '$pattern' '$work/app.out'"
  check "'$args' installs nothing" "[ ! -e '$work/appdest' ]"
done
check "a usage error is short and points to --help" \
  "run app --bogus; [ \$(wc -l < '$work/app.out') = 2 ] && grep -qx 'see ./app.sfx --help' '$work/app.out'"
run app --help
check "help lines fit 80 columns" "[ \$(awk '{ if (length > m) m = length } END { print m }' '$work/app.out') -le 80 ]"

# ---- --list and --check: nothing written ----
run app --list
check "--list exits 0" "[ $rc = 0 ] && [ ! -e '$work/appdest' ]"
check "--list shows names with '/', folders and a total" \
  "grep -q ' docs/manual.txt$' '$work/app.out' && grep -q ' docs/$' '$work/app.out' && grep -q ' 3 files$' '$work/app.out'"
# Names that would drive the terminal or show reversed or on two lines (ESC,
# CR, U+202E right-to-left override, U+2028 line separator) are listed with
# those bytes as \xHH, as every other output of the module shows them.
mkdir -p "$work/oddnames"
for name in "esc$(printf '\033')[2Jx" "cr$(printf '\r')x" "rtl$(printf '\342\200\256')txt.sh" \
            "ls$(printf '\342\200\250')x"; do
  echo odd > "$work/oddnames/$name"
done
(cd "$work/oddnames" && "$tuk" a -0 --sfx="$module" "$work/odd.sfx" . > /dev/null 2>&1) || fail "making odd"
run odd --list
check "--list shows control, bidi and separator characters escaped" \
  "[ $rc = 0 ] && grep -qF ' esc\x1b[2Jx' '$work/odd.out' && grep -qF ' cr\x0dx' '$work/odd.out' && \
   grep -qF ' rtl\xe2\x80\xaetxt.sh' '$work/odd.out' && grep -qF ' ls\xe2\x80\xa8x' '$work/odd.out' && \
   ! LC_ALL=C grep -q \"\$(printf '[\\033\\r]\\|\\342\\200[\\250\\256]')\" '$work/odd.out'"
run app --check
check "--check tests every file and writes nothing" \
  "[ $rc = 0 ] && grep -qx 'Testing docs/manual.txt' '$work/app.out' && grep -qx 'All OK' '$work/app.out' && [ ! -e '$work/appdest' ]"
# A damaged copy: one byte near the end inverted (a fixed value written
# there would change nothing when the byte already held it).
cp "$work/app.sfx" "$work/bad.sfx"
at=$(( $(stat -c %s "$work/bad.sfx") - 200 ))
byte=$(od -An -tu1 -j "$at" -N 1 "$work/bad.sfx" | tr -d ' ')
printf "\\x$(printf %02x $((byte ^ 0xFF)))" | dd of="$work/bad.sfx" bs=1 seek="$at" conv=notrunc 2> /dev/null
run bad --check
check "--check of a damaged installer exits 3 with the summary" \
  "[ $rc = 3 ] && grep -q 'corrupt' '$work/bad.out' && ! grep -q 'All OK' '$work/bad.out' && [ ! -e '$work/appdest' ]"

# ---- Setup is waited for; --detach does not wait; --noexec runs nothing ----
rm -rf "$work/appdest"
run app /s /x
check "the installer ends after its Setup" "[ $rc = 0 ] && [ -f '$work/appdest/setup.done' ]"
check "Setup's output comes before the installer ends, with the switches" \
  "grep -qx 'setup ran in $work/appdest with \[/from-script /s /x\]' '$work/app.out'"
rm -rf "$work/appdest"
run app --detach /s
check "--detach returns before Setup has finished" "[ $rc = 0 ] && [ ! -f '$work/appdest/setup.done' ]"
sleep 2
rm -rf "$work/appdest"
run app --noexec /s
check "--noexec installs and runs no Setup" \
  "[ $rc = 0 ] && [ -f '$work/appdest/readme.txt' ] && sleep 1.5 && [ ! -f '$work/appdest/setup.done' ]"

# A failing Setup, a Setup that cannot start and a failing Presetup give 10.
rm -rf "$work/appdest"
SETUP_EXIT=4 run app /s
check "a failing Setup: exit code 10 and its own code reported" \
  "[ $rc = 10 ] && grep -qx '$work/appdest/setup.sh ended with exit code 4' '$work/app.out'"
make nostart "Path=./nostartdest
Setup=readme.txt
" readme.txt
run nostart /s
# The second attempt names the file as found, never one the system looks up.
check "a Setup that cannot start: exit code 10" \
  "[ $rc = 10 ] && grep -q '^Cannot start $work/nostartdest/readme.txt' '$work/nostart.out'"
printf '#!/bin/sh\nexit 2\n' > "$work/prefail.sh"; chmod +x "$work/prefail.sh"
make pre "Path=./predest
Presetup=$work/prefail.sh
" readme.txt
run pre /s
check "a failing Presetup: files installed, exit code 10" "[ $rc = 10 ] && [ -f '$work/predest/readme.txt' ]"

# ---- --target: the destination, also with /s; --quiet ----
rm -rf "$work/appdest" "$work/chosen"
run app --target chosen --quiet --noexec /s
check "--target installs there, relative to the current folder" \
  "[ $rc = 0 ] && [ -f '$work/chosen/docs/manual.txt' ] && [ ! -e '$work/appdest' ]"
check "--quiet prints nothing on success" "[ ! -s '$work/app.out' ]"
check "a --target destination is not remembered" "[ ! -e '$XDG_CONFIG_HOME/vexlor-sfx/destinations' ]"
make temp "TempMode
Setup=setup.sh
" readme.txt setup.sh
run temp --target=kept /s
check "--target beats TempMode, and the folder stays" "[ $rc = 0 ] && [ -f '$work/kept/setup.done' ]"

finish
