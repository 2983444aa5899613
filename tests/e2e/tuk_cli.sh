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

# Usage errors end with 7 and print the usage.
check "no arguments" 7 "$(code "$tuk")"
grep -q "tuk x \[-p PASSWORD|--password-file=FILE\] \[-y\] \[--acl\] ARCHIVE \[DESTDIR\]" err.log || { echo "FAIL: usage text"; fail=1; }
check "unknown command" 7 "$(code "$tuk" q)"
check "a without paths" 7 "$(code "$tuk" a only.tuk)"
check "level 7" 7 "$(code "$tuk" a -7 x.tuk "$src/examples/hello")"
check "bad volume size" 7 "$(code "$tuk" a -v 12q x.tuk "$src/examples/hello")"
check "unknown option of x" 7 "$(code "$tuk" x -z x.tuk)"
check "--help" 0 "$(code "$tuk" --help)"
grep -q -- "--sfx\[=MODULE\]" out.log || { echo "FAIL: help text"; fail=1; }

# The sample folder at every level, with a script as comment.
printf 'Title=Hello\nSilent=1\n' > script.txt
for level in 0 1 3 5; do
  rm -rf x && mkdir x
  check "pack -$level" 0 "$(code "$tuk" a -$level --script=script.txt hello.tuk "$src/examples/hello")"
  check "list -$level" 0 "$(code "$tuk" l hello.tuk)"
  grep -q '^Title=Hello$' out.log || { echo "FAIL: comment not listed"; fail=1; }
  grep -q 'hello\\docs\\notes.txt$' out.log || { echo "FAIL: entry not listed"; fail=1; }
  check "test -$level" 0 "$(code "$tuk" t hello.tuk)"
  check "extract -$level" 0 "$(code "$tuk" x hello.tuk x)"
  diff -r "$src/examples/hello" x/hello > /dev/null || { echo "FAIL: hello differs at -$level"; fail=1; }
  [ -x x/hello/hello.sh ] || { echo "FAIL: permission bits lost"; fail=1; }
done

# Existing files: kept without -y, replaced with -y.
echo changed > x/hello/readme.txt
check "x keeps existing" 0 "$(code "$tuk" x hello.tuk x)"
check "kept content" changed "$(cat x/hello/readme.txt)"
check "x -y replaces" 0 "$(code "$tuk" x -y hello.tuk x)"
cmp -s x/hello/readme.txt "$src/examples/hello/readme.txt" || { echo "FAIL: -y did not replace"; fail=1; }

# Volumes, and a module in front.
head -c 300000 /dev/urandom > payload.bin
check "volumes" 0 "$(code "$tuk" a -v 100k vol.tuk payload.bin)"
check "volume count" 3 "$(ls vol.part*.tuk | wc -l)"
rm -rf v && mkdir v
check "extract volumes" 0 "$(code "$tuk" x vol.part1.tuk v)"
cmp -s payload.bin v/payload.bin || { echo "FAIL: volume payload differs"; fail=1; }
head -c 20000 /dev/urandom > module.bin
check "sfx" 0 "$(code "$tuk" a --sfx=module.bin sfx.exe payload.bin)"
check "sfx list" 0 "$(code "$tuk" l sfx.exe)"
check "sfx starts with the module" 0 "$(cmp -n 20000 module.bin sfx.exe > /dev/null; echo $?)"
chmod 755 module.bin
check "sfx with an executable module" 0 "$(code "$tuk" a --sfx=module.bin sfx2.run payload.bin)"
[ -x sfx2.run ] || { echo "FAIL: the self-extractor is not executable"; fail=1; }

# Damage, foreign files and missing archives.
code "$tuk" a -0 broken.tuk "$src/examples/hello" > /dev/null
at=$(grep -abo 'sample payload' broken.tuk | head -n 1 | cut -d: -f1)
printf 'X' | dd of=broken.tuk bs=1 seek="$at" conv=notrunc 2> /dev/null
check "damaged data" 3 "$(code "$tuk" t broken.tuk)"
grep -q '^CRC failed in ' err.log || { echo "FAIL: CRC message"; fail=1; }
head -c 1000 /dev/urandom > foreign.bin
check "not an archive" 2 "$(code "$tuk" x foreign.bin x)"
check "its message" "The archive is either in unknown format or damaged" "$(cat err.log)"
check "missing archive" 6 "$(code "$tuk" t nothing.tuk)"
grep -q '^Cannot open ' err.log || { echo "FAIL: open message"; fail=1; }
exit $fail
