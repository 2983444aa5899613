#!/usr/bin/env bash
# The tuk command's behaviour without a terminal: usage errors, listing with
# the comment, volumes, a module in front, replace rules, and the exit codes
# of damaged, missing and foreign archives. Usage: tuk_cli.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
tuk="$build/tuk"
work=$(mktemp -d "${TMPDIR:-/tmp}/tuk_cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
fail=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then echo "FAIL: $1: expected [$2], got [$3]"; fail=1; fi
}
code() { "$@" > out.log 2> err.log < /dev/null; echo $?; }

# Usage errors end with 7 and say briefly what is wrong.
check "no arguments" 7 "$(code "$tuk")"
check "the brief usage" "see tuk --help" "$(tail -n 1 err.log)"
check "unknown command" 7 "$(code "$tuk" q)"
check "a without paths" 7 "$(code "$tuk" a only.tuk)"
check "level 7" 7 "$(code "$tuk" a -7 x.tuk "$src/examples/hello")"
check "bad volume size" 7 "$(code "$tuk" a -v 12q x.tuk "$src/examples/hello")"
check "unknown option of x" 7 "$(code "$tuk" x -z x.tuk)"
check "--help" 0 "$(code "$tuk" --help)"
grep -q -- "--sfx\[=MODULE\]" out.log || { echo "FAIL: help text"; fail=1; }
check "help lines fit 80 columns" yes "$(awk 'length > 80 { bad = 1 } END { print bad ? "no" : "yes" }' out.log)"
check "--version" 0 "$(code "$tuk" --version)"
grep -q '^tuk [0-9]' out.log || { echo "FAIL: version text"; fail=1; }
# A usage error is one line that says what, and a pointer to the help.
for case in "q|tuk: unknown command q" "x|tuk: x needs an archive name" "l -z a.tuk|tuk: unknown option -z" \
            "a -7 x.tuk .|tuk: levels are -0 to -5"; do
  args=${case%%|*} want=${case#*|}
  check "usage error of '$args'" 7 "$(code "$tuk" $args)"
  check "its lines" "$want|see tuk --help" "$(paste -sd'|' err.log)"
done

# The sample folder at every level, with a script as comment.
printf 'Title=Hello\nSilent=1\n' > script.txt
for level in 0 1 3 5; do
  rm -rf x && mkdir x
  check "pack -$level" 0 "$(code "$tuk" a -$level --script=script.txt hello.tuk "$src/examples/hello")"
  check "list -$level" 0 "$(code "$tuk" l hello.tuk)"
  grep -q '^Title=Hello$' out.log || { echo "FAIL: comment not listed"; fail=1; }
  grep -q ' hello/docs/notes.txt$' out.log || { echo "FAIL: entry not listed"; fail=1; }
  check "test -$level" 0 "$(code "$tuk" t hello.tuk)"
  check "extract -$level" 0 "$(code "$tuk" x hello.tuk -C x)"
  diff -r "$src/examples/hello" x/hello > /dev/null || { echo "FAIL: hello differs at -$level"; fail=1; }
  [ -x x/hello/hello.sh ] || { echo "FAIL: permission bits lost"; fail=1; }
done

# Existing files without a terminal: kept and counted (exit 1), kept as
# asked with -n (exit 0 when something else was extracted), replaced with -y.
total=$(find "$src/examples/hello" -type f | wc -l)
#   options | exit | the last line of err.log | readme.txt afterwards
while IFS='|' read -r options rc line content; do
  echo changed > x/hello/readme.txt
  rm -f x/hello/hello.sh
  check "x $options: exit code" "$rc" "$(code "$tuk" x $options hello.tuk -C x)"
  check "x $options: says" "$line" "$(tail -n 1 err.log)"
  check "x $options: readme.txt" "$content" "$(head -c 7 x/hello/readme.txt)"
  [ -f x/hello/hello.sh ] || { echo "FAIL: x $options did not extract the missing file"; fail=1; }
done <<EOF
|1|kept $((total - 1)) existing files; -y replaces them|changed
-n|0|kept $((total - 1)) existing files|changed
--keep|0|kept $((total - 1)) existing files|changed
-y|0||$(head -c 7 "$src/examples/hello/readme.txt")
--overwrite|0||$(head -c 7 "$src/examples/hello/readme.txt")
EOF
cmp -s x/hello/readme.txt "$src/examples/hello/readme.txt" || { echo "FAIL: -y did not replace"; fail=1; }
check "-y and -n together" 7 "$(code "$tuk" x -y -n hello.tuk -C x)"
check "its message" "tuk: -y and -n exclude each other" "$(head -n 1 err.log)"

# The destination: -C, -d, --directory (made when missing); names and masks
# after the archive, never a folder; the earlier form (a folder after the
# archive) still works where the folder exists, with a warning.
#   arguments | exit | files extracted (sorted) | the first line of err.log
set -f  # the masks reach tuk as they are
while IFS='|' read -r args rc files message; do
  rm -rf dest old '*.txt' && mkdir old
  check "x $args: exit code" "$rc" "$(code "$tuk" x $args)"
  check "x $args: files" "$files" "$(find dest old '*.txt' -type f 2>/dev/null | sort | paste -sd' ')"
  check "x $args: message" "$message" "$(head -n 1 err.log)"
done <<'EOF'
hello.tuk -C dest hello/readme.txt|0|dest/hello/readme.txt|
hello.tuk hello/readme.txt -d dest|0|dest/hello/readme.txt|
hello.tuk --directory=dest *.sh|0|dest/hello/hello.sh|
hello.tuk -C dest hello/docs/*.txt|0|dest/hello/docs/licence.txt dest/hello/docs/notes.txt|
hello.tuk old hello/hello.sh|0|old/hello/hello.sh|tuk: warning: the folder old after the archive is taken as the destination; write -C old (names after the archive will choose entries)
hello.tuk dest|1||tuk: no entry matches dest
EOF
set +f
check "a name that was a folder once: the hint" "tuk: names after the archive choose entries; -C DIR extracts into DIR" "$(tail -n 1 err.log)"
check "x -C without a folder" 7 "$(code "$tuk" x hello.tuk -C)"

# Volumes, and a module in front.
head -c 300000 /dev/urandom > payload.bin
check "volumes" 0 "$(code "$tuk" a -v 100k vol.tuk payload.bin)"
check "volume count" 3 "$(ls vol.part*.tuk | wc -l)"
rm -rf v && mkdir v
check "extract volumes" 0 "$(code "$tuk" x vol.part1.tuk -C v)"
cmp -s payload.bin v/payload.bin || { echo "FAIL: volume payload differs"; fail=1; }
mv vol.part2.tuk vol.away
check "a missing volume" 2 "$(code "$tuk" t vol.part1.tuk)"
grep -qx "The required volume is absent: $work/vol.part2.tuk" err.log || { echo "FAIL: volume not named"; fail=1; }
check "t sums up" "1 error in 1 file tested" "$(tail -n 1 err.log)"
mv vol.away vol.part2.tuk
# A set opens by the name it was made with; a later volume says where the
# set starts.
check "l by the name of the set" 0 "$(code "$tuk" l vol.tuk)"
check "it lists the payload" yes "$([ "$(grep -c ' payload.bin$' out.log)" -ge 1 ] && echo yes)"
check "t of a later volume" 1 "$(code "$tuk" t vol.part2.tuk)"
check "it says where the set starts" "tuk: vol.part2.tuk is volume 2 of a set; the set starts with vol.part1.tuk" "$(head -n 1 err.log)"
head -c 20000 /dev/urandom > module.bin
check "sfx" 0 "$(code "$tuk" a --sfx=module.bin sfx.exe payload.bin)"
check "sfx list" 0 "$(code "$tuk" l sfx.exe)"
check "sfx starts with the module" 0 "$(cmp -n 20000 module.bin sfx.exe > /dev/null; echo $?)"

# Modules by platform: next to tuk first, else in ../lib/vexlor-sfx from its
# folder (an installed tuk); --sfx alone takes the module of this system.
mkdir -p sdk/bin sdk/lib/vexlor-sfx
cp "$tuk" sdk/bin/tuk
head -c 3000 /dev/urandom > sdk/lib/vexlor-sfx/tuksfx.exe
head -c 2000 /dev/urandom > sdk/lib/vexlor-sfx/tuksfx
starts() { cmp -n "$(stat -c %s "$1")" "$1" "$2" > /dev/null && echo yes || echo no; }
check "--sfx=windows installed" 0 "$(code sdk/bin/tuk a --sfx=windows w.exe payload.bin)"
check "installed windows module in front" yes "$(starts sdk/lib/vexlor-sfx/tuksfx.exe w.exe)"
check "--sfx installed" 0 "$(code sdk/bin/tuk a --sfx l.sfx payload.bin)"
check "installed linux module in front" yes "$(starts sdk/lib/vexlor-sfx/tuksfx l.sfx)"
head -c 1000 /dev/urandom > sdk/bin/tuksfx.exe
check "--sfx=windows beside tuk" 0 "$(code sdk/bin/tuk a --sfx=windows b.exe payload.bin)"
check "module beside tuk first" yes "$(starts sdk/bin/tuksfx.exe b.exe)"
rm sdk/bin/tuksfx.exe sdk/lib/vexlor-sfx/tuksfx.exe
check "--sfx=windows missing" 7 "$(code sdk/bin/tuk a --sfx=windows m.exe payload.bin)"
grep -q "module not found: .*sdk/bin/tuksfx.exe" err.log || { echo "FAIL: missing module not named"; fail=1; }
chmod 755 module.bin
check "sfx with an executable module" 0 "$(code "$tuk" a --sfx=module.bin sfx2.run payload.bin)"
[ -x sfx2.run ] || { echo "FAIL: the self-extractor is not executable"; fail=1; }

# Chosen entries: NAME|MASK after the archive, names
# with '/', a folder with all it holds; tuk t says what it tests.
for case in "l hello.tuk hello/docs|3|hello/docs/licence.txt hello/docs/notes.txt hello/docs" \
            "l hello.tuk *.sh|1|hello/hello.sh" \
            "t hello.tuk hello/readme.txt|1|hello/readme.txt" \
            "x hello.tuk -C sel hello/docs/n*|1|hello/docs/notes.txt"; do
  IFS='|' read -r args count names <<< "$case"
  rm -rf sel
  check "'$args'" 0 "$(code "$tuk" $args)"
  case $args in
    l*) got=$(awk 'NR > 1 && $NF ~ /^hello/ { print $NF }' out.log | paste -sd' ') ;;
    *) got=$(sed -n 's/^\(Testing\|Extracting\) //p' out.log | paste -sd' ') ;;
  esac
  check "'$args' chooses" "$names" "$got"
done
code "$tuk" l hello.tuk hello/readme.txt > /dev/null
check "l counts what it lists" 1 "$(tail -n 1 out.log | grep -c ' 1 file$')"
check "x writes only the chosen entries" "sel/hello/docs/notes.txt" "$(find sel -type f)"
check "a mask that matches nothing" 1 "$(code "$tuk" x hello.tuk -C sel nothing.txt)"
check "its message" "tuk: no entry matches nothing.txt" "$(cat err.log)"
check "t ends with All OK" "All OK" "$(code "$tuk" t hello.tuk > /dev/null; tail -n 1 out.log)"

# What could not be created: the full path and the system's reason.
rm -rf blocked && mkdir blocked && echo file > blocked/hello
check "a file where a folder belongs" 9 "$(code "$tuk" x hello.tuk -C blocked)"
grep -qx "Cannot create $work/blocked/hello/readme.txt: Not a directory" err.log || { echo "FAIL: reason"; fail=1; }
check "a destination that cannot be made" 9 "$(code "$tuk" x hello.tuk -C blocked/hello/sub)"
check "its message" "Cannot create folder blocked/hello/sub: Not a directory" \
  "$(sed "s|$work/||" err.log)"

# Damage, foreign files and missing archives.
code "$tuk" a -0 broken.tuk "$src/examples/hello" > /dev/null
at=$(grep -abo 'sample payload' broken.tuk | head -n 1 | cut -d: -f1)
printf 'X' | dd of=broken.tuk bs=1 seek="$at" conv=notrunc 2> /dev/null
check "damaged data" 3 "$(code "$tuk" t broken.tuk)"
grep -q '^CRC failed in ' err.log || { echo "FAIL: CRC message"; fail=1; }
head -c 1000 /dev/urandom > foreign.bin
check "not an archive" 2 "$(code "$tuk" x foreign.bin -C x)"
check "its message" "foreign.bin: The archive is either in unknown format or damaged" "$(cat err.log)"
check "missing archive" 6 "$(code "$tuk" t nothing.tuk)"
grep -q '^Cannot open ' err.log || { echo "FAIL: open message"; fail=1; }
exit $fail
