#!/usr/bin/env bash
# Changing archives in place: tuk a adds to (and replaces in) an archive,
# tuk d deletes from it, tuk c replaces its comment and its module, on plain,
# solid, encrypted, encrypted-header and self-extracting archives. Each
# change is checked by tuk t, by what tuk x gives, and (where the headers
# can be read) by the bytes of the entries that stay: the same as in the
# archive before. Usage: tuk_update.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
tuk="$build/tuk"
work=$(mktemp -d "${TMPDIR:-/tmp}/tuk_update.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export TUK_PASSWORD=  # only the -p of a row
fail=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then echo "FAIL: $1: expected [$2], got [$3]"; fail=1; fi
}
code() { "$@" > out.log 2> err.log < /dev/null; echo $?; }

# blocks ARCHIVE: "NAME SHA1" of each file block (header and data, as
# stored) of an archive whose headers are plain; after the marker, wherever
# a module puts it.
blocks() {
  python3 - "$1" <<'PY'
import hashlib, struct, sys
data = open(sys.argv[1], 'rb').read()
at = data.find(b'Tuk!\x1a\x07\x00') + 7
while at + 7 <= len(data):
    kind, flags, size = data[at + 2], *struct.unpack_from('<HH', data, at + 3)
    end = at + size
    if kind in (0x74, 0x7a):
        packed, = struct.unpack_from('<I', data, at + 7)
        name_size, = struct.unpack_from('<H', data, at + 26)
        if flags & 0x100:
            packed += struct.unpack_from('<I', data, at + 32)[0] << 32
        end += packed
        if kind == 0x74:
            name_at = at + 32 + (8 if flags & 0x100 else 0)
            name = data[name_at:name_at + name_size].split(b'\0')[0].decode('utf-8', 'replace')
            print(name.replace('\\', '/'), hashlib.sha1(data[at:end]).hexdigest())
    if kind == 0x7b:
        break
    at = end
PY
}

mkdir src
seq 1 3000 > src/a.txt
seq 1 4000 > src/b.txt
head -c 20000 /dev/urandom > src/c.bin
mkdir src/dir && seq 1 500 > src/dir/d.txt
head -c 9000 /dev/urandom > module.bin
printf 'Title=One\n' > one.txt
printf 'Title=Two\n' > two.txt

# kind | options that make it | password | headers readable
while IFS='|' read -r kind make pw readable; do
  p=${pw:+-p $pw}
  rm -f k.tuk && seq 1 4000 > src/b.txt
  (cd src && "$tuk" a $make --script=../one.txt ../k.tuk a.txt b.txt c.bin dir > /dev/null) || { echo "FAIL: $kind: making it"; fail=1; continue; }
  [ "$readable" = yes ] && blocks k.tuk > before.txt

  # a: b.txt replaced, e.txt added; the others stay as they were.
  seq 5 10 > src/b.txt && echo new > src/e.txt
  check "$kind: a" 0 "$(cd src && code "$tuk" a $p ../k.tuk b.txt e.txt; cat out.log > ../out.log)"
  check "$kind: a says" "Updating ../k.tuk" "$(head -n 1 out.log)"
  check "$kind: t after a" 0 "$(code "$tuk" t $p k.tuk)"
  rm -rf x && "$tuk" x $p k.tuk -C x > /dev/null 2>&1
  check "$kind: entries after a" "a.txt b.txt c.bin dir dir/d.txt e.txt" "$(cd x && find . -mindepth 1 | sed 's|^\./||' | sort | paste -sd' ')"
  check "$kind: b.txt replaced" "$(cat src/b.txt)" "$(cat x/b.txt)"
  cmp -s x/c.bin src/c.bin || { echo "FAIL: $kind: c.bin differs"; fail=1; }
  check "$kind: the comment kept" "Title=One" "$("$tuk" l $p k.tuk | sed -n 2p)"
  if [ "$readable" = yes ]; then
    blocks k.tuk > after.txt
    # Copied byte for byte: everything but b.txt where nothing is solid; in
    # a solid archive the stream is coded anew from b.txt on.
    case $kind in
      solid*) kept="a.txt" ;;
      *) kept="a.txt c.bin dir/d.txt dir" ;;
    esac
    for name in $kept; do
      check "$kind: $name copied as it was" "$(grep "^$name " before.txt)" "$(grep "^$name " after.txt)"
    done
  fi

  # d: a.txt and the folder with all it holds go.
  check "$kind: d" 0 "$(code "$tuk" d $p k.tuk a.txt dir)"
  check "$kind: d says" "Deleting a.txt|Deleting dir/d.txt|Deleting dir|Updated k.tuk" "$(paste -sd'|' out.log)"
  check "$kind: t after d" 0 "$(code "$tuk" t $p k.tuk)"
  rm -rf x && "$tuk" x $p k.tuk -C x > /dev/null 2>&1
  check "$kind: entries after d" "b.txt c.bin e.txt" "$(cd x && find . -mindepth 1 | sed 's|^\./||' | sort | paste -sd' ')"
  check "$kind: d of nothing" 1 "$(code "$tuk" d $p k.tuk nothing.txt)"

  # c: the comment replaced; the entries stay.
  [ "$readable" = yes ] && blocks k.tuk > before.txt
  check "$kind: c" 0 "$(code "$tuk" c $p k.tuk --comment=two.txt)"
  check "$kind: the new comment" "Title=Two" "$("$tuk" l $p k.tuk | sed -n 2p)"
  check "$kind: t after c" 0 "$(code "$tuk" t $p k.tuk)"
  if [ "$readable" = yes ]; then
    check "$kind: c leaves every entry as it was" "$(cat before.txt)" "$(blocks k.tuk)"
  fi
  rm -f src/e.txt
done <<'EOF'
plain|-3||yes
stored|-0||yes
solid|-3 --solid||yes
encrypted|-3 -p pw|pw|yes
solid encrypted|-3 --solid -p pw|pw|yes
encrypted headers|-3 -p pw --encrypt-headers|pw|no
self-extractor|-3 --sfx=../module.bin||yes
EOF

# A self-extractor stays one: module, permission bits; c swaps or strips it.
rm -f s.run && chmod 755 module.bin
(cd src && "$tuk" a --sfx=../module.bin --script=../one.txt ../s.run a.txt > /dev/null)
(cd src && "$tuk" a ../s.run b.txt > /dev/null)
check "the module stays in front" 0 "$(cmp -n 9000 module.bin s.run > /dev/null; echo $?)"
check "and the bits" "-rwxr-xr-x" "$(stat -c %A s.run)"
head -c 7000 /dev/urandom > other.bin
check "c --sfx=MODULE" 0 "$(code "$tuk" c s.run --sfx=other.bin)"
check "the other module in front" 0 "$(cmp -n 7000 other.bin s.run > /dev/null; echo $?)"
check "c --sfx=none" 0 "$(code "$tuk" c s.run --sfx=none)"
check "a plain archive left" "Tuk!" "$(head -c 4 s.run)"
check "t after the swaps" 0 "$(code "$tuk" t s.run)"
check "c --sfx puts a module in front again" 0 "$(code "$tuk" c s.run --sfx=module.bin --comment=two.txt)"
check "in front" 0 "$(cmp -n 9000 module.bin s.run > /dev/null; echo $?)"
check "with the new comment" "Title=Two" "$("$tuk" l s.run | sed -n 2p)"

# -u: replaces only with what is newer; --new makes the archive anew.
rm -f u.tuk && (cd src && "$tuk" a ../u.tuk a.txt b.txt > /dev/null)
touch -d 2001-01-01 src/a.txt && touch src/b.txt
check "a -u" 0 "$(cd src && code "$tuk" a -u ../u.tuk a.txt b.txt c.bin; cat out.log > ../out.log)"
check "a -u adds the newer and the new" "Adding b.txt|Adding c.bin" "$(grep '^Adding' out.log | paste -sd'|')"
check "a --new" 0 "$(cd src && code "$tuk" a --new ../u.tuk c.bin)"
check "only what --new was given" "c.bin" "$("$tuk" l u.tuk | awk 'NR > 1 && $NF ~ /\./ { print $NF }' | paste -sd' ')"

# Refusals, each leaving the archive as it was.
(cd src && "$tuk" a -p pw ../e.tuk a.txt > /dev/null)
(cd src && "$tuk" a -p pw --encrypt-headers ../h.tuk a.txt > /dev/null)
(cd src && "$tuk" a -v 10k ../v.tuk c.bin > /dev/null)
for f in e.tuk h.tuk v.part1.tuk; do cp "$f" "$f.orig"; done
#   command | exit | first line of err.log | archive
while IFS='|' read -r args rc message archive; do
  check "'$args': exit code" "$rc" "$(code "$tuk" $args)"
  check "'$args': message" "$message" "$(head -n 1 err.log)"
  cmp -s "$archive" "$archive.orig" || { echo "FAIL: '$args' changed $archive"; fail=1; }
done <<'EOF'
a e.tuk src/b.txt|2|tuk: e.tuk holds encrypted entries: give their password with -p (new entries are encrypted with it)|e.tuk
a -p wrong e.tuk src/b.txt|3|tuk: wrong password for e.tuk|e.tuk
a -p wrong h.tuk src/b.txt|3|tuk: wrong password for h.tuk|h.tuk
d -p wrong h.tuk a.txt|3|tuk: wrong password for h.tuk|h.tuk
a v.part1.tuk src/b.txt|7|tuk: v.part1.tuk is a volume of a set; a set cannot be changed (--new makes it anew)|v.part1.tuk
d v.part1.tuk c.bin|7|tuk: v.part1.tuk is a volume of a set; a set cannot be changed (--new makes it anew)|v.part1.tuk
a --encrypt-headers -p pw e.tuk src/b.txt|7|tuk: --encrypt-headers applies to a new archive: add --new to replace e.tuk|e.tuk
c e.tuk|7|tuk: c needs --comment=FILE (or --script=FILE), --sfx[=MODULE] or --messages=FILE|e.tuk
EOF
exit $fail
