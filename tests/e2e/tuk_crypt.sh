#!/usr/bin/env bash
# Encryption through the tuk command: round trips of encrypted entries and
# encrypted headers (stored, compressed, solid, volumes, both key
# derivations), what wrong, missing and refused passwords do, listing with a
# password, the password asked on a terminal, and a self-extractor carrying
# a message table. Usage: tuk_crypt.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
tuk="$build/tuk"
module="$build/tuksfx"
work=$(mktemp -d "${TMPDIR:-/tmp}/tuk_crypt.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
fail=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then echo "FAIL: $1: expected [$2], got [$3]"; fail=1; else echo "ok: $1"; fi
}
code() { "$@" > out.log 2> err.log < /dev/null; echo $?; }
holds() { grep -qaF -- "$2" "$1"; }  # holds FILE TEXT: the bytes of TEXT occur in FILE

# The tree: text that compresses, random data, a file that ends inside a
# cipher block, an empty file, a folder and a name outside ASCII.
mkdir -p src/sub src/ünï
seq 1 30000 | sed 's/^/plaintext line /' > src/sub/lines.txt
head -c 200000 /dev/urandom > src/random.bin
printf 'seventeen bytes!!' > src/seventeen.txt
: > src/empty.txt
echo "marker-of-a-hidden-name" > "src/ünï/hidden-name-file.txt"
printf 'Title=Encrypted\n' > script.txt

long="a password of more than twenty-nine characters"
roundtrip() {  # roundtrip LABEL PASSWORD ADD-OPTIONS...
  local label=$1 pw=$2
  shift 2
  rm -rf vol out && mkdir vol out
  check "$label: add" 0 "$(code "$tuk" a "$@" -p "$pw" --script=script.txt vol/c.tuk src)"
  local first=vol/c.tuk
  [ -f "$first" ] || first=vol/c.part1.tuk
  (cd out && "$tuk" x -p "$pw" "../$first" > ../x.log 2> ../x.err); check "$label: extract" 0 $?
  diff -r src out/src > /dev/null; check "$label: same tree" 0 $?
  (cd out && "$tuk" t -p "$pw" "../$first" > /dev/null 2>&1); check "$label: test" 0 $?
  ! cat vol/* | holds /dev/stdin "plaintext line 12345"; check "$label: no plain data in the archive" 0 $?
}
roundtrip "stored" "pw" -0
roundtrip "compressed" "pw" -3
roundtrip "solid" "pw" -3 --solid
roundtrip "stored, headers" "pw" -0 --encrypt-headers
roundtrip "compressed, headers" "pw" -3 --encrypt-headers
roundtrip "v29 long password" "$long" -3 --test-crypt-v29
roundtrip "v29 headers, long password" "$long" -0 --encrypt-headers --test-crypt-v29
roundtrip "volumes, headers" "pw" -0 -v 40k --encrypt-headers
check "volumes were made" 1 "$([ "$(ls vol | wc -l)" -gt 3 ] && echo 1)"
roundtrip "compressed volumes, headers" "pw" -3 -v 30k --encrypt-headers

# Names and comment: readable with -p alone, hidden with --encrypt-headers.
"$tuk" a -0 -p pw --script=script.txt e.tuk src > /dev/null
holds e.tuk "hidden-name-file" && holds e.tuk "Title=Encrypted"; check "-p alone keeps names and comment readable" 0 $?
"$tuk" a -0 -p pw --encrypt-headers --script=script.txt h.tuk src > /dev/null
! holds h.tuk "hidden-name-file" && ! holds h.tuk "Title=Encrypted"; check "--encrypt-headers hides names and comment" 0 $?

# A wrong password: message 112 for every file with data, exit 3, nothing kept.
rm -rf out && mkdir out
(cd out && "$tuk" x -p wrong ../e.tuk > ../x.log 2> ../x.err); check "wrong password exit" 3 $?
grep -qx 'CRC failed in the encrypted file src/random.bin (wrong password ?)' x.err; check "wrong password message" 0 $?
check "wrong password: outputs deleted" "" "$(cd out && find . -type f -size +0)"

# No password and no terminal: one line that says how to give one, exit 2,
# the same whether the data or the names are encrypted; no "Wrong password".
rm -rf out && mkdir out
(cd out && "$tuk" x ../e.tuk > ../x.log 2> ../x.err < /dev/null); rc=$?
check "missing password" 2 "$rc"
check "missing password message" "src/random.bin is encrypted: give the password with -p, --password-file or TUK_PASSWORD (or run tuk on a terminal)" "$(cat x.err)"
check "the walk ended at the first encrypted entry" "0" "$(grep -c 'seventeen' x.log)"
check "t, missing password" 2 "$(code "$tuk" t e.tuk)"
check "t, one line" 1 "$(wc -l < err.log)"

# A wrong password: said once, then the count of the entries it spoilt.
check "t, a wrong password" 3 "$(code "$tuk" t -p wrong e.tuk)"
check "t, a wrong password: its lines" 2 "$(wc -l < err.log)"
grep -qx '[0-9]* entries not tested: wrong password' err.log; check "t, a wrong password: the count" 0 $?

# Encrypted headers: no password ends with 2, a wrong one with 112 and 3.
check "headers, no password" 2 "$(code "$tuk" x h.tuk -C out)"
check "headers, wrong password" 3 "$(code "$tuk" x -p wrong h.tuk -C out)"
grep -q "^CRC failed in the encrypted file .*h.tuk (wrong password ?)$" err.log; check "headers, wrong password message" 0 $?
check "headers: l without password" 2 "$(code "$tuk" l h.tuk)"
check "it says why" "The names in h.tuk are encrypted: give the password with -p, --password-file or TUK_PASSWORD (or run tuk on a terminal)" "$(cat err.log)"
check "headers: l with a wrong password" 3 "$(code "$tuk" l -p wrong h.tuk)"
check "headers: l with the password" 0 "$(code "$tuk" l -p pw h.tuk)"
grep -q 'hidden-name-file.txt$' out.log && grep -qx 'Title=Encrypted' out.log; check "headers: l shows names and comment" 0 $?

# -p without a value: a usage error without a terminal, asked twice on one.
check "-p without a value and terminal" 7 "$(code "$tuk" a -p -0 q.tuk src)"
check "--encrypt-headers without -p" 7 "$(code "$tuk" a --encrypt-headers q.tuk src)"
# Hidden input discards what was typed ahead, so each line is sent once the
# prompt waits for it.
if command -v script > /dev/null; then
  (sleep 2; printf 'typed secret\n'; sleep 2; printf 'typed secret\n') |
    script -qec "'$tuk' a -0 asked.tuk src -p" /dev/null > typed.log 2>&1
  grep -q 'Password again: ' typed.log; check "the password is asked twice" 0 $?
  check "password asked on the terminal" 0 "$(code "$tuk" t -p "typed secret" asked.tuk)"
  ! holds typed.log "typed secret"; check "the typed password is not echoed" 0 $?
  (sleep 2; printf 'one\n'; sleep 2; printf 'two\n') |
    script -qec "'$tuk' a -0 -p -0 differ.tuk src" /dev/null > typed.log 2>&1
  grep -q 'the two passwords differ' typed.log; check "differing passwords are refused" 0 $?
  check "differing passwords make nothing" "" "$(ls differ.tuk 2> /dev/null)"
else
  echo "skip: script (util-linux) not found; the terminal prompt is not tested"
fi

# The program that writes the message table does not hold its marker line.
hex=$(od -An -v -tx1 "$tuk" | tr -d ' \n')
[[ $hex != *2a2a2a6d657373616765732a2a* ]]; check "tuk does not hold the message-table marker" 0 $?

# A self-extractor made with --messages shows the translated text.
if [ -x "$module" ] && [ "$(stat -c %s "$module")" -le $((524272 + 7 - 70000)) ]; then
  key() { printf '%s' "$1" | gzip -c | tail -c 8 | head -c 4 | od -An -tx4 | tr -d ' \n'; }
  printf '%s="Auspacken %%s"\n' "$(key 'sExtracting %s')" > de.txt
  printf 'Silent=1\nPath=./dedest\n' > de.script
  echo hallo > readme.txt
  check "sfx with --messages" 0 "$(code "$tuk" a -0 --script=de.script --sfx="$module" --messages=de.txt de.sfx readme.txt)"
  check "--messages without --sfx" 7 "$(code "$tuk" a -0 --messages=de.txt plain.tuk readme.txt)"
  chmod +x de.sfx
  (./de.sfx < /dev/null > de.out 2>&1); rc=$?
  check "the self-extractor runs" 0 "$rc"
  grep -qx 'Auspacken readme.txt' de.out; check "the message table translates" 0 $?
  check "the self-extractor extracted" "hallo" "$(cat dedest/readme.txt 2> /dev/null)"
  # Encrypted headers in a self-extractor: the module asks for the password
  # before it can read its script, then extracts with it.
  printf 'Silent=1\nPath=./hdest\n' > h.script
  check "sfx with encrypted headers" 0 \
    "$(code "$tuk" a -0 -p "sfx pw" --encrypt-headers --script=h.script --sfx="$module" h.sfx readme.txt)"
  chmod +x h.sfx
  if command -v script > /dev/null; then
    (sleep 2; printf 'sfx pw\n') | script -qec "./h.sfx" /dev/null > h.out 2>&1
    check "the module asked and extracted" "hallo" "$(cat hdest/readme.txt 2> /dev/null)"
  fi
else
  echo "skip: no module small enough to carry a message table and an archive"
fi

[ $fail = 0 ] && echo "all passed"
exit $fail
