#!/usr/bin/env bash
# What tuk never destroys: a file named as the archive that is no archive,
# an old archive when packing is interrupted (no temporary file stays), the
# archive being extracted when an entry has its name; and passwords kept out
# of the command line. Usage: tuk_data_safety.sh BUILD_DIR
set -u
build=$(cd "${1:?build folder}" && pwd)
tuk=$build/tuk
work=$(mktemp -d "${TMPDIR:-/tmp}/vx_tuk_safety.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export HOME=$work/home
mkdir -p "$HOME"
fail=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then echo "FAIL: $1: expected [$2], got [$3]"; fail=1; fi
}
code() { "$@" > out.log 2> err.log < /dev/null; echo $?; }
no_temps() { [ -z "$(ls -A | grep '\.tmp$')" ] && echo none || ls -A | grep '\.tmp$'; }

echo "notes" > notes.txt
echo "small" > small.txt
cp notes.txt notes.orig; cp small.txt small.orig

# A file that is no archive is never replaced.
check "a over a text file" 2 "$(code "$tuk" a notes.txt small.txt)"
grep -q "notes.txt exists and is not an archive" err.log || { echo "FAIL: refusal message"; fail=1; }
check "the text file kept" 0 "$(cmp -s notes.txt notes.orig; echo $?)"
# -p takes enc2.tuk as the password: small.txt becomes the archive name.
check "a with the archive name taken as a password" 2 "$(code "$tuk" a -p enc2.tuk small.txt n1.tuk)"
check "the named file kept" 0 "$(cmp -s small.txt small.orig; echo $?)"
check "no temporary files after refusals" none "$(no_temps)"

# An archive is added to; with --new it is replaced, and the run says so.
check "a" 0 "$(code "$tuk" a -0 old.tuk notes.txt)"
grep -q "^Replacing\|^Updating" out.log && { echo "FAIL: a new archive said Replacing"; fail=1; }
check "a again" 0 "$(code "$tuk" a -0 old.tuk small.txt)"
grep -q "^Updating old.tuk$" out.log || { echo "FAIL: no Updating line"; fail=1; }
"$tuk" l old.tuk > list.log
grep -q "small.txt$" list.log && grep -q "notes.txt$" list.log || { echo "FAIL: archive not added to"; fail=1; }
check "a --new" 0 "$(code "$tuk" a -0 --new old.tuk small.txt)"
grep -q "^Replacing old.tuk$" out.log || { echo "FAIL: no Replacing line"; fail=1; }
"$tuk" l old.tuk > list.log
grep -q "small.txt$" list.log && ! grep -q "notes.txt$" list.log || { echo "FAIL: archive not replaced"; fail=1; }

# Interrupted packing leaves the old archive (and old volumes) as they were.
mkdir big
for i in $(seq 1 24); do head -c 1500000 /dev/urandom | base64 -w 100 > "big/f$i.txt"; done
"$tuk" a -0 keep.tuk notes.txt > /dev/null
"$tuk" a -0 -v 200k vkeep.tuk notes.txt small.txt > /dev/null
cp keep.tuk keep.orig; cp vkeep.part1.tuk vkeep.orig
for signal in INT TERM HUP; do
  for target in keep.tuk vkeep.tuk; do
    volume=""
    [ "$target" = vkeep.tuk ] && volume="-v 4m"
    # SIGINT at its default: a background job would start with it ignored.
    env --default-signal=INT "$tuk" a -5 $volume "$target" big > /dev/null 2>&1 < /dev/null &
    pid=$!
    for i in $(seq 1 500); do
      compgen -G "${target%.tuk}*.tmp" > /dev/null && break
      sleep 0.01
    done
    sleep 0.2
    kill -s "$signal" "$pid"
    wait "$pid"
    check "packing into $target stopped by SIG$signal" 255 "$?"
    check "no temporary files after SIG$signal" none "$(no_temps)"
  done
  check "old archive kept after SIG$signal" 0 "$(cmp -s keep.tuk keep.orig; echo $?)"
  check "old volume kept after SIG$signal" 0 "$(cmp -s vkeep.part1.tuk vkeep.orig; echo $?)"
done

# An entry named like the archive does not replace it, even with -y.
mkdir named
cp notes.txt named/setup.tuk
(cd named && "$tuk" a -0 ../setup.tuk setup.tuk ../small.txt > /dev/null)
cp setup.tuk setup.orig
check "x -y over the archive itself" 9 "$(code "$tuk" x -y setup.tuk)"
grep -q "^Cannot create $PWD/setup.tuk$" err.log || { echo "FAIL: message for the archive's own name"; fail=1; }
check "archive intact" 0 "$(cmp -s setup.tuk setup.orig; echo $?)"
check "the other entry extracted" 0 "$(cmp -s small.txt small.orig; echo $?)"

# Passwords from a file, standard input or the environment.
printf 'sesame\n' > pw.txt
check "a --password-file" 0 "$(code "$tuk" a -0 --password-file=pw.txt enc.tuk notes.txt)"
"$tuk" l enc.tuk | grep -q " \* *notes.txt$\|\*.* notes.txt$" || { echo "FAIL: entry not encrypted"; fail=1; }
mkdir -p px
check "x with the password from standard input" 0 \
  "$( (cd px && "$tuk" x --password-file=- ../enc.tuk < ../pw.txt > /dev/null 2>&1); echo $?)"
check "its contents" 0 "$(cmp -s px/notes.txt notes.orig; echo $?)"
check "t with TUK_PASSWORD" 0 "$(TUK_PASSWORD=sesame code "$tuk" t enc.tuk)"
check "t with a wrong TUK_PASSWORD" 3 "$(TUK_PASSWORD=wrong code "$tuk" t enc.tuk)"
check "a -p with TUK_PASSWORD instead of asking" 0 "$(TUK_PASSWORD=sesame code "$tuk" a -p -0 enc2.tuk small.txt)"
check "its password" 0 "$(code "$tuk" t --password-file=pw.txt enc2.tuk)"
check "a missing password file" 7 "$(code "$tuk" t --password-file=absent.txt enc.tuk)"
"$tuk" --help > out.log
check "--help warns about -p" 0 "$(grep -q 'can be read by other users' out.log; echo $?)"

# Names and comments are shown with their control characters escaped: an
# escape sequence or a carriage return never reaches the terminal.
mkdir -p ctl/in ctl/out
printf 'x' > "ctl/in/$(printf 'clear\033[2J\rExtracting safe.txt')"
printf 'Title=\033]0;owned\007\nText=\302\233 c1\n' > ctl/script.txt
(cd ctl/in && "$tuk" a -0 --script=../script.txt ../ctl.tuk . > /dev/null)
raw() { LC_ALL=C grep -c $'\033\|\r\|\302\233' "$1"; }
"$tuk" l ctl/ctl.tuk > ctl/list.log 2>&1
check "l: no control characters" 0 "$(raw ctl/list.log)"
grep -q 'clear\\x1b\[2J\\x0dExtracting safe.txt' ctl/list.log || { echo "FAIL: l shows the name escaped"; fail=1; }
grep -q 'Title=\\x1b\]0;owned\\x07' ctl/list.log || { echo "FAIL: l shows the comment escaped"; fail=1; }
(cd ctl/out && "$tuk" x ../ctl.tuk > ../x.log 2>&1)
check "x: no control characters" 0 "$(raw ctl/x.log)"
check "x: the name made safe" 1 "$(ls ctl/out | grep -c '^clear_\[2J_Extracting safe.txt$')"
# Characters that turn the text around or break its line are escaped as
# well: a right-to-left override makes "evil\u202Etxt.exe" read as a text
# file, a line separator starts a line that is none.
mkdir -p bidi/in bidi/out
printf 'b' > "bidi/in/$(printf 'evil\342\200\256txt.exe')"
printf 'l' > "bidi/in/$(printf 'line\342\200\250two \342\201\246iso\342\201\251 \330\234alm')"
(cd bidi/in && "$tuk" a -0 ../bidi.tuk . > /dev/null)
rawbidi() { LC_ALL=C grep -c $'\342\200[\216\217\250-\256]\|\342\201[\246-\251]\|\330\234' "$1"; }
"$tuk" l bidi/bidi.tuk > bidi/list.log 2>&1
check "l: no direction or line-break characters" 0 "$(rawbidi bidi/list.log)"
grep -q 'evil\\xe2\\x80\\xaetxt.exe' bidi/list.log || { echo "FAIL: l shows the override escaped"; fail=1; }
grep -q 'line\\xe2\\x80\\xa8two \\xe2\\x81\\xa6iso\\xe2\\x81\\xa9 \\xd8\\x9calm' bidi/list.log ||
  { echo "FAIL: l shows the separator, the isolates and the mark escaped"; fail=1; }
(cd bidi/out && "$tuk" x ../bidi.tuk > ../x.log 2>&1)
check "x: no direction or line-break characters" 0 "$(rawbidi bidi/x.log)"
check "x: the files under their own names" 2 "$(ls bidi/out | wc -l)"
module=$build/tuksfx
if [ -x "$module" ] && [ "$(stat -c %s "$module")" -le $((524272 + 7)) ]; then
  (cd ctl/in && "$tuk" a -0 --script=../script.txt --sfx="$module" ../ctl.sfx . > /dev/null)
  mkdir -p ctl/sfx && (cd ctl/sfx && ../ctl.sfx /s > ../sfx.log 2>&1 < /dev/null)
  check "the module: no control characters" 0 "$(raw ctl/sfx.log)"
fi

exit $fail
