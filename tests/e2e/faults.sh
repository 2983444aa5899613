#!/usr/bin/env bash
# Faults from outside while tuk and the self-extractor work: a full disk (a
# 1 MB tmpfs in a private mount namespace, where the test may mount one), a
# read error and a file cut short under the reader (a preloaded shim), a
# volume that is gone, and memory that runs out (an address-space limit).
# For each: the message (once), the exit code, the files extracted before
# kept whole, nothing partial kept, an old archive and no temporary file
# left. (Signals during a large extraction: signals.sh.)
# Usage: faults.sh BUILD_DIR
set -u
build=$(cd "${1:?build folder}" && pwd)
tuk=$build/tuk
module=$build/tuksfx
shim=$build/vx_read_fault.so
work=$(mktemp -d "${TMPDIR:-/tmp}/vx_faults.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home TMPDIR=$work/tmp XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$HOME" "$TMPDIR" "$work/src"
cd "$work"
failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }
expect() {  # WHAT EXPECTED ACTUAL
  [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}
sanitized=0
grep -q '^VX_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null && sanitized=1
# The sanitizers' run-time must come first in a process; the shim has none.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
# The self-extractor rows need the module; a missing one, or one too large
# to carry an archive, fails the test, except that a sanitizer build's
# module is that large and only skips them.
module_ok=0
if [ ! -x "$module" ]; then
  fail "module $module missing"
elif [ "$(stat -c %s "$module")" -gt 524272 ]; then
  if [ $sanitized = 1 ]; then
    echo "skip: the self-extractor rows (a sanitizer build's module is too large to carry an archive)"
  else
    fail "module $module larger than the archive search allows"
  fi
else
  module_ok=1
fi

# a.txt comes first and is small; big.bin (3 MB) does not fit on the full
# disk and is the one being read when a fault strikes; z.txt comes last.
printf 'first file\n' > src/a.txt
head -c 3000000 /dev/urandom > src/big.bin
printf 'last file\n' > src/z.txt
(cd src && "$tuk" a -0 ../plain.tuk a.txt big.bin z.txt > /dev/null) || fail "packing plain.tuk"
(cd src && "$tuk" a -0 -v 1m ../vol.tuk a.txt big.bin z.txt > /dev/null) || fail "packing vol.tuk"
rm -f vol.part3.tuk  # a volume gone: big.bin goes on in it
printf 'Silent=1\n' > script.txt
if [ $module_ok = 1 ]; then
  (cd src && "$tuk" a -0 --script=../script.txt --sfx="$module" ../plain.sfx a.txt big.bin z.txt > /dev/null) ||
    fail "packing plain.sfx"
fi

# What one run left in DEST: a.txt whole, big.bin and z.txt absent.
check_kept() {  # WHAT DEST
  cmp -s "$2/a.txt" src/a.txt || fail "$1: a.txt lost or wrong"
  [ ! -e "$2/big.bin" ] || fail "$1: the partial big.bin was kept"
  [ ! -e "$2/z.txt" ] || fail "$1: z.txt extracted after a fatal error"
}
# How often err.log holds the line.
count() { grep -cxF "$1" err.log; }

# ---- Extraction: a read error in the archive, an archive cut short, a
# volume that is gone. Every row reads a.txt whole first.
#   what | command | preload | fault variables | exit | message
while IFS='|' read -r what cmd preload vars rc message; do
  rm -rf out && mkdir out
  (cd out && env $vars ${preload:+LD_PRELOAD=$shim} $cmd > ../out.log 2> ../err.log < /dev/null)
  expect "$what: exit code" "$rc" "$?"
  expect "$what: message once" 1 "$(count "$message")"
  check_kept "$what" out
done <<EOF
tuk x, a read error|$tuk x ../plain.tuk|1|VX_READ_FAULT_PATH=plain.tuk VX_READ_FAULT_AFTER=1500000|2|Read error in the file $work/plain.tuk
tuk x, the archive cut short|$tuk x ../plain.tuk|1|VX_READ_FAULT_PATH=plain.tuk VX_READ_FAULT_AFTER=1500000 VX_READ_FAULT_EOF=1|3|CRC failed in big.bin
tuk x, a volume gone|$tuk x ../vol.part1.tuk|||2|The required volume is absent: $work/vol.part3.tuk
EOF

# ---- Packing: a read error in a file, a file cut short while being read,
# also while other threads code the files around it; the archive it
# replaces stays as it was, and no temporary file is left.
"$tuk" a -0 old.tuk src/a.txt > /dev/null
cp old.tuk old.orig
#   what | options | fault variables | exit | message
while IFS='|' read -r what level vars rc message; do
  (cd src && env $vars LD_PRELOAD="$shim" "$tuk" a $level ../old.tuk a.txt big.bin z.txt \
     > ../out.log 2> ../err.log < /dev/null)
  expect "$what: exit code" "$rc" "$?"
  expect "$what: message once" 1 "$(count "$message")"
  cmp -s old.tuk old.orig || fail "$what: the old archive changed"
  [ -z "$(ls -A | grep '\.tmp$')" ] || fail "$what: a temporary file was left"
done <<EOF
tuk a -0, a read error|-0|VX_READ_FAULT_PATH=big.bin VX_READ_FAULT_AFTER=1000000|2|Read error in the file big.bin
tuk a -3, a read error|-3|VX_READ_FAULT_PATH=big.bin VX_READ_FAULT_AFTER=1000000|2|Read error in the file big.bin
tuk a -0, a file cut short|-0|VX_READ_FAULT_PATH=big.bin VX_READ_FAULT_AFTER=1000000 VX_READ_FAULT_EOF=1|2|tuk: the data of an entry ended early (changed while reading?): big.bin
tuk a -3, a file cut short|-3|VX_READ_FAULT_PATH=big.bin VX_READ_FAULT_AFTER=1000000 VX_READ_FAULT_EOF=1|2|tuk: the data of an entry ended early (changed while reading?): big.bin
tuk a -3 on 3 threads, a read error|-3 --threads=3|VX_READ_FAULT_PATH=big.bin VX_READ_FAULT_AFTER=1000000|2|Read error in the file big.bin
tuk a -3 on 3 threads, a file cut short|-3 --threads=3|VX_READ_FAULT_PATH=big.bin VX_READ_FAULT_AFTER=1000000 VX_READ_FAULT_EOF=1|2|tuk: the data of an entry ended early (changed while reading?): big.bin
EOF

# ---- Changing an archive (tuk a on an existing one, d, c): a read error
# or a cut while the entries that stay are copied; the archive stays byte
# for byte as it was, and no temporary file is left.
(cd src && "$tuk" a -0 ../change.tuk a.txt big.bin z.txt > /dev/null) || fail "packing change.tuk"
cp change.tuk change.orig
printf 'Title=Changed\n' > comment.txt
#   what | command | fault variables | exit | message
while IFS='|' read -r what cmd vars rc message; do
  env $vars LD_PRELOAD="$shim" $cmd > out.log 2> err.log < /dev/null
  expect "$what: exit code" "$rc" "$?"
  expect "$what: message once" 1 "$(count "$message")"
  cmp -s change.tuk change.orig || fail "$what: the archive changed"
  [ -z "$(ls -A | grep '\.tmp$')" ] || fail "$what: a temporary file was left"
done <<EOF
tuk a to an archive, a read error in it|$tuk a -0 change.tuk script.txt|VX_READ_FAULT_PATH=change.tuk VX_READ_FAULT_AFTER=1500000|2|Read error in the file change.tuk
tuk a to an archive, the archive cut short|$tuk a -0 change.tuk script.txt|VX_READ_FAULT_PATH=change.tuk VX_READ_FAULT_AFTER=1500000 VX_READ_FAULT_EOF=1|2|tuk: the archive being changed ended early (copying from change.tuk)
tuk d, a read error|$tuk d change.tuk a.txt|VX_READ_FAULT_PATH=change.tuk VX_READ_FAULT_AFTER=1500000|2|Read error in the file change.tuk
tuk d, the archive cut short|$tuk d change.tuk a.txt|VX_READ_FAULT_PATH=change.tuk VX_READ_FAULT_AFTER=1500000 VX_READ_FAULT_EOF=1|2|tuk: the archive being changed ended early (copying from change.tuk)
tuk c, a read error|$tuk c change.tuk --comment=comment.txt|VX_READ_FAULT_PATH=change.tuk VX_READ_FAULT_AFTER=1500000|2|Read error in the file change.tuk
tuk a to an archive, a new file cut short|$tuk a -0 change.tuk src/big.bin|VX_READ_FAULT_PATH=big.bin VX_READ_FAULT_AFTER=1000000 VX_READ_FAULT_EOF=1|2|tuk: the data of an entry ended early (changed while reading?): src/big.bin
EOF
# Out of memory while a solid archive is coded anew from a deleted entry on
# (3 MB of text: the coder's window and match trees grow with the data, and
# PPMd tries its model).
if [ $sanitized = 0 ]; then
  head -c 2250000 /dev/urandom | base64 -w 100 > text.txt
  (cd src && "$tuk" a -5 --solid ../solid.tuk a.txt ../text.txt z.txt > /dev/null) || fail "packing solid.tuk"
  cp solid.tuk solid.orig
  (ulimit -v 30000 && exec "$tuk" d solid.tuk a.txt > out.log 2> err.log < /dev/null)
  expect "tuk d of a solid archive, out of memory: exit code" 8 "$?"
  expect "tuk d of a solid archive, out of memory: message once" 1 "$(count "Not enough memory")"
  cmp -s solid.tuk solid.orig || fail "tuk d of a solid archive, out of memory: the archive changed"
  [ -z "$(ls -A | grep '\.tmp$')" ] || fail "tuk d of a solid archive, out of memory: a temporary file was left"
fi

# ---- Packing on several threads broken off by a signal at some point of
# the run (files being read, coded and written at once): 255, or 0 when it
# was done already; the old archive stays as it was until a finished one
# replaces it, and no temporary file is left.
mkdir -p many
for i in $(seq -w 1 24); do head -c 400000 /dev/urandom | base64 -w 100 > "many/f$i.txt"; done
cut=0
for round in 1 2 3 4; do
  cp old.orig old.tuk
  (cd many && exec env --default-signal=INT "$tuk" a -3 --threads=2 ../old.tuk . > /dev/null 2>&1 < /dev/null) &
  pid=$!
  sleep "0.$((round * 2))"
  kill -s INT "$pid" 2> /dev/null
  wait "$pid"
  rc=$?
  what="tuk a on 2 threads, SIGINT after 0.$((round * 2)) s"
  if [ "$rc" = 255 ]; then
    cut=$((cut + 1))
    cmp -s old.tuk old.orig || fail "$what: the old archive changed"
  elif [ "$rc" = 0 ]; then
    "$tuk" t old.tuk > /dev/null 2>&1 || fail "$what: the finished archive does not test clean"
  else
    fail "$what: exit code $rc"
  fi
  [ -z "$(ls -A | grep '\.tmp$')" ] || fail "$what: a temporary file was left"
done
[ "$cut" -gt 0 ] || echo "note: no packing run was cut short (the machine was fast)"
cp old.orig old.tuk

# ---- A full disk: a 1 MB tmpfs in a mount namespace of its own, which
# goes with the test (root only). What a run left there is copied out
# before the namespace ends.
full() {  # RESULT COMMAND...: runs COMMAND in the full file system holding seed/
  unshare -m --propagation private sh -c '
    mount -t tmpfs -o size=1m vxfull "$1" || exit 99
    cd "$1" && cp -a "$3/." . || exit 99
    r=$2; shift 3
    "$@" > "$r.out" 2> "$r.err" < /dev/null
    rc=$?
    mkdir -p "$r" && cp -a . "$r"
    exit $rc' sh "$work/full" "$1" "$work/seed" "${@:2}"
}
mkdir -p full seed
if [ "$(id -u)" = 0 ] && unshare -m --propagation private sh -c "mount -t tmpfs -o size=1m vxfull '$work/full'" 2>/dev/null; then
  full_message='Write error in the file big.bin. Probably the disk is full'
  full "$work/fx" "$tuk" x "$work/plain.tuk"
  expect "tuk x, a full disk: exit code" 5 "$?"
  expect "tuk x, a full disk: message once" 1 "$(grep -cxF "$full_message" fx.err)"
  check_kept "tuk x, a full disk" fx
  if [ $module_ok = 1 ]; then
    full "$work/fs" "$work/plain.sfx" --target "$work/full" /s
    expect "self-extractor, a full disk: exit code" 5 "$?"
    expect "self-extractor, a full disk: message once" 1 "$(grep -cxF "$full_message" fs.err)"
    check_kept "self-extractor, a full disk" fs
  fi
  if [ $module_ok = 1 ]; then
    # SavePath when the store of remembered destinations lies on a full
    # disk: the old store stays as it was, and no empty new one is left.
    printf 'Path=SaveApp\nSavePath\n' > save.script
    (cd src && "$tuk" a -0 --script=../save.script --sfx="$module" ../save.sfx a.txt > /dev/null) ||
      fail "packing save.sfx"
    mkdir -p savecfg/vexlor-sfx && printf 'Other\t/somewhere\n' > savecfg/vexlor-sfx/destinations
    unshare -m --propagation private sh -c '
      mount -t tmpfs -o size=64k vxfull "$1" || exit 99
      cp -a "$2/." "$1/" || exit 99
      dd if=/dev/zero of="$1/fill" bs=4k 2> /dev/null
      XDG_CONFIG_HOME=$1 "$3" --target "$4" /s > "$5.out" 2>&1 < /dev/null
      rc=$?
      rm -f "$1/fill"
      mkdir -p "$5" && cp -a "$1/." "$5"
      exit $rc' sh "$work/full" "$work/savecfg" "$work/save.sfx" "$work/savedest" "$work/fsave"
    expect "SavePath on a full disk: exit code" 0 "$?"
    expect "SavePath on a full disk: installed" "first file" "$(cat savedest/a.txt 2> /dev/null)"
    cmp -s fsave/vexlor-sfx/destinations savecfg/vexlor-sfx/destinations ||
      fail "SavePath on a full disk: the old store changed"
    [ -z "$(ls -A fsave/vexlor-sfx | grep -vx destinations)" ] ||
      fail "SavePath on a full disk: left $(ls fsave/vexlor-sfx | tr '\n' ' ')"
  fi
  cp old.orig seed/old.tuk
  full "$work/fa" "$tuk" a -0 old.tuk "$work/src/big.bin"
  expect "tuk a, a full disk: exit code" 5 "$?"
  expect "tuk a, a full disk: message once" 1 "$(grep -c '^Write error in the file .*Probably the disk is full$' fa.err)"
  cmp -s fa/old.tuk old.orig || fail "tuk a, a full disk: the old archive changed"
  [ -z "$(ls -A fa | grep '\.tmp$')" ] || fail "tuk a, a full disk: a temporary file was left"
  # A change whose copy does not fit beside the archive: d and c.
  rm -f seed/old.tuk
  head -c 600000 /dev/urandom > half.bin
  "$tuk" a -0 seed/half.tuk half.bin src/a.txt > /dev/null
  cp seed/half.tuk half.orig
  for change in "d half.tuk a.txt" "c half.tuk --comment=$work/comment.txt"; do
    full "$work/fc" "$tuk" $change
    expect "tuk ${change%% *}, a full disk: exit code" 5 "$?"
    expect "tuk ${change%% *}, a full disk: message once" 1 "$(grep -c '^Write error in the file .*Probably the disk is full$' fc.err)"
    cmp -s fc/half.tuk half.orig || fail "tuk ${change%% *}, a full disk: the archive changed"
    [ -z "$(ls -A fc | grep '\.tmp$')" ] || fail "tuk ${change%% *}, a full disk: a temporary file was left"
    rm -rf fc
  done
else
  echo "skip: no tmpfs can be mounted here (the write-fault injector covers a full disk in the unit tests)"
fi

# ---- Memory running out while packing: an address-space limit (not under
# the sanitizers, which reserve terabytes of it).
if [ $sanitized = 0 ]; then
  (cd src && ulimit -v 30000 && exec "$tuk" a -5 ../old.tuk a.txt big.bin z.txt > ../out.log 2> ../err.log < /dev/null)
  expect "tuk a, out of memory: exit code" 8 "$?"
  expect "tuk a, out of memory: message once" 1 "$(count "Not enough memory")"
  cmp -s old.tuk old.orig || fail "tuk a, out of memory: the old archive changed"
  [ -z "$(ls -A | grep '\.tmp$')" ] || fail "tuk a, out of memory: a temporary file was left"
fi

# ---- Memory running out while extracting: a PPMd model of 256 MB under an
# address-space limit that holds everything else. The message comes once, at
# the entry that needs the model, even where a second thread decoding ahead
# met the failure first; the files before it (a large one among them, copied
# while the entries behind it may already be decoding) are kept whole.
if [ $sanitized = 0 ]; then
  mkdir -p model
  cp src/a.txt src/z.txt model/
  # Packing it at -5 is most of this test's time: the full size in the run
  # of long tests (VX_TEST_LONG=1), a quarter otherwise; both lie beyond the
  # size up to which a second thread decodes ahead.
  head -c $([ "${VX_TEST_LONG:-0}" = 1 ] && echo 24000000 || echo 6000000) /dev/urandom > model/large.bin
  awk 'BEGIN { srand(7); n = split("the of and a to in is you that it he was for on are as with his they at be this have from or one had by word but not what all were we when your can said there use an each which she do how their if will up other about out many then them these so some her would make like him into time has look two more", w, " ")
               for (i = 0; i < 300000; i++) printf "%s%s", w[int(rand() * n) + 1], (rand() < 0.1 ? "\n" : " ") }' \
    > model/model.txt
  (cd model && "$tuk" a -5 --ppm-mem 256 ../model.tuk a.txt large.bin model.txt z.txt > /dev/null) ||
    fail "packing model.tuk"
  rm -rf out && mkdir out
  (cd out && ulimit -v 150000 && exec "$tuk" x ../model.tuk > ../out.log 2> ../err.log < /dev/null)
  expect "tuk x, no memory for a model: exit code" 8 "$?"
  expect "tuk x, no memory for a model: message once" 1 "$(count "Not enough memory")"
  cmp -s out/a.txt model/a.txt && cmp -s out/large.bin model/large.bin ||
    fail "tuk x, no memory for a model: a file before it was lost"
  [ ! -e out/model.txt ] && [ ! -e out/z.txt ] || fail "tuk x, no memory for a model: a file from it on was kept"
fi

echo "$failures failure(s)"
exit $((failures > 0))
