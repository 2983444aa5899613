#!/usr/bin/env bash
# tuk a on real trees: what cannot be stored is skipped with a warning and
# the rest is packed (exit 1); a progress bar on a terminal.
# Usage: tuk_pack.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
tuk="$build/tuk"
work=$(mktemp -d "${TMPDIR:-/tmp}/tuk_pack.XXXXXX")
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
umask 022
fail=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then echo "FAIL: $1: expected [$2], got [$3]"; fail=1; fi
}
code() { "$@" > out.log 2> err.log < /dev/null; echo $?; }

# A tree with one of everything a packer meets on a real system.
mkdir -p t/sub
echo plain > t/a.txt
echo inner > t/sub/b.txt
printf 'x' > t/mode0 && chmod 000 t/mode0
ln -s a.txt t/good-link               # followed: stored as the file it leads to
ln -s nowhere t/dangling
ln -s .. t/sub/loop                   # back to a folder being walked
mkfifo t/fifo
touch "t/$(printf 'latin\xe9')" 't/back\slash'
check "pack the tree" 1 "$(code "$tuk" a -1 -L tree.tuk t)"
for want in "tuk: skipped t/dangling: the link leads nowhere" \
            "tuk: skipped t/fifo: not a file, folder or link" \
            "tuk: skipped t/sub/loop: a link to a folder that holds it" \
            "tuk: skipped t/back\\slash: the name holds a backslash" \
            "5 names skipped"; do
  grep -qxF -- "$want" err.log || { echo "FAIL: missing line [$want]"; cat err.log; fail=1; }
done
grep -q "^tuk: skipped t/latin.*: the name is not UTF-8$" err.log || { echo "FAIL: non-UTF-8 name"; fail=1; }
check "created all the same" "Created tree.tuk" "$(tail -n 1 out.log)"
mkdir out
check "extract" 0 "$(cd out && code "$tuk" x ../tree.tuk)"
check "what was stored" "t t/a.txt t/good-link t/mode0 t/sub t/sub/b.txt" \
  "$(cd out && find t | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"
check "the followed link's data" plain "$(cat out/t/good-link)"
check "a file without permission bits keeps none" 0 "$(stat -c %a out/t/mode0)"

# Files whose size the system does not tell by seeking (those of /proc)
# are read to their end, stored and coded alike.
if [ -r /proc/self/status ]; then
  for level in 0 3; do
    check "a of /proc/self/status, -$level" 0 "$(code "$tuk" a -$level proc$level.tuk /proc/self/status)"
    rm -rf px && mkdir px
    check "its extraction" 0 "$(cd px && "$tuk" x ../proc$level.tuk > /dev/null 2>&1; echo $?)"
    grep -q '^Name:' px/status || { echo "FAIL: /proc/self/status at -$level: $(head -c 80 px/status)"; fail=1; }
  done
fi

# A file and a folder the packer may not read: skipped, the rest stored.
# Root reads everything, so the run is made as another user there.
mkdir -p u/closed && echo x > u/closed/in.txt && echo s > u/secret && echo ok > u/ok.txt
chmod 000 u/secret u/closed
as_user=()
if [ "$(id -u)" = 0 ]; then
  chmod 755 "$work" && chmod 777 . && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
check "pack unreadable names" 1 "$(code "${as_user[@]}" "$tuk" a unread.tuk u)"
grep -q "^tuk: skipped u/secret: cannot open: Permission denied$" err.log || { echo "FAIL: unreadable file"; cat err.log; fail=1; }
grep -q "^tuk: skipped u/closed: cannot read the folder: Permission denied$" err.log ||
  { echo "FAIL: unreadable folder"; cat err.log; fail=1; }
"$tuk" l unread.tuk > list.log
check "the readable file and the folder itself are stored" "u u/closed u/ok.txt" \
  "$(awk 'NR > 1 && $NF ~ /^u/ { print $NF }' list.log | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"

# Reproducible output: the same tree made twice, in another order, at
# another hour and in another time zone, gives the same bytes at every
# level and solid too; the stored time is SOURCE_DATE_EPOCH as UTC.
maketree() {  # maketree DIR ORDER...
  rm -rf "$1" && mkdir -p "$1/src/docs"
  local dir=$1; shift
  for f in "$@"; do printf 'content of %s\n%.0s' "$f" {1..50} > "$dir/src/$f"; done
  chmod 755 "$dir/src/run.sh"
}
maketree r1 run.sh docs/a.txt docs/b.txt z.bin
sleep 1
maketree r2 z.bin docs/b.txt docs/a.txt run.sh
TZ=UTC touch -d '2001-02-03 04:05:06' r2/src/docs/a.txt   # older than the epoch: kept
TZ=UTC touch -d '2001-02-03 04:05:06' r1/src/docs/a.txt
epoch=1700000000
for opts in "-0" "-3" "-5 --solid"; do
  (cd r1 && SOURCE_DATE_EPOCH=$epoch TZ=UTC "$tuk" a $opts ../one.tuk src > /dev/null)
  (cd r2 && SOURCE_DATE_EPOCH=$epoch TZ=AAA+5 "$tuk" a $opts ../two.tuk src > /dev/null)
  cmp -s one.tuk two.tuk || { echo "FAIL: SOURCE_DATE_EPOCH, $opts: the archives differ"; fail=1; }
  (cd r1 && "$tuk" a $opts --reproducible ../one.tuk src > /dev/null)
  (cd r2 && TZ=BBB-9 "$tuk" a $opts --reproducible ../two.tuk src > /dev/null)
  cmp -s one.tuk two.tuk || { echo "FAIL: --reproducible, $opts: the archives differ"; fail=1; }
  rm -f one.tuk two.tuk
done
(cd r1 && SOURCE_DATE_EPOCH=$epoch "$tuk" a ../e.tuk src > /dev/null)
rm -rf ex && mkdir ex && (cd ex && TZ=UTC "$tuk" x ../e.tuk > /dev/null)
check "a newer time becomes the epoch" $epoch "$(stat -c %Y ex/src/run.sh)"
check "an older time is kept" "$(TZ=UTC date -d '2001-02-03 04:05:06' +%s)" "$(stat -c %Y ex/src/docs/a.txt)"
(cd r1 && "$tuk" a --reproducible ../e.tuk src > /dev/null)
rm -rf ex && mkdir ex && (cd ex && TZ=UTC "$tuk" x ../e.tuk > /dev/null)
check "--reproducible alone: 1980-01-01" 315532800 "$(stat -c %Y ex/src/run.sh)"
check "a bad SOURCE_DATE_EPOCH" 7 "$(SOURCE_DATE_EPOCH=soon code "$tuk" a e.tuk r1)"

# A self-extractor finds its archive only within its first 524,272 bytes: a
# module that ends there still works, one byte more is refused before
# anything is written, also when its messages push the archive out.
echo payload > small.txt
head -c 524272 /dev/zero > edge.module
check "a module at the limit" 0 "$(code "$tuk" a -0 --sfx="$work/edge.module" edge.sfx small.txt)"
check "its archive is found" 0 "$(code "$tuk" t edge.sfx)"
head -c 524273 /dev/zero > over.module
check "a module one byte over" 2 "$(code "$tuk" a -0 --sfx="$work/over.module" over.sfx small.txt)"
grep -q "is too large" err.log || { echo "FAIL: no reason for the refused module"; cat err.log; fail=1; }
printf 'k="v"\n' > messages.txt
check "a module whose messages push it over" 2 \
  "$(code "$tuk" a -0 --sfx="$work/edge.module" --messages=messages.txt over.sfx small.txt)"
[ ! -e over.sfx ] || { echo "FAIL: a refused installer was written"; fail=1; }

# On a terminal tuk a shows a bar that moves within a large file (the coder
# reports every few MB) and is erased before the last line.
head -c 9000000 /dev/urandom | base64 -w 100 > big.txt
script -qec "'$tuk' a -1 big.tuk big.txt" /dev/null > typed.log 2>&1
sed 's/\r$//' typed.log | tr '\r' '\n' > lines.log
grep -Eq '\] +([1-9]|[1-9][0-9])\.[0-9]%$' lines.log || { echo "FAIL: no bar between 0 and 100%"; cat -v typed.log; fail=1; }
grep -q '\] 100\.0%$' lines.log || { echo "FAIL: the bar does not reach 100%"; fail=1; }
grep -q "^ \{40,\}$" lines.log || { echo "FAIL: the bar is not erased"; fail=1; }
check "the last line" "Created big.tuk" "$(tail -n 1 lines.log)"

[ $fail = 0 ] && echo "packing real trees: ok"
exit $fail
