#!/usr/bin/env bash
# Signals at random points of a large extraction, by tuk x and by a
# self-extractor (in TempMode): SIGINT, SIGTERM and SIGHUP take the
# user-break path. The run ends with 255 (or 0 when it was done already),
# every file in the destination is complete and right, a partial one is
# gone, and a temporary destination is removed. Usage: signals.sh BUILD_DIR
set -u
build=$(cd "${1:?build folder}" && pwd)
tuk=$build/tuk
module=$build/tuksfx
work=$(mktemp -d "${TMPDIR:-/tmp}/vx_signals.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home TMPDIR=$work/tmp XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$HOME" "$TMPDIR" "$work/src"
failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

# 64 files of 2 MB of text packed at -1: decoding makes the extraction long
# enough to be cut anywhere, the 100 ms before a break is taken included.
for i in $(seq -w 1 64); do head -c 1600000 /dev/urandom | base64 -w 100 | head -c 2097152 > "$work/src/f$i.txt"; done
(cd "$work/src" && "$tuk" a -1 "$work/big.tuk" . > /dev/null) || { echo "FAIL: packing"; exit 1; }

# Every file of the destination is one of the sources, whole.
check_dest() {  # WHAT DEST
  local f
  for f in "$2"/*; do
    [ -e "$f" ] || continue
    cmp -s "$f" "$work/src/$(basename "$f")" || fail "$1: $(basename "$f") is cut or wrong"
  done
}

# A delay of 0 to 0.6 s.
delay() { awk -v r="$RANDOM" 'BEGIN { printf "%.3f", (r % 600) / 1000 }'; }
# Starts a program with SIGINT at its default: a background job of a script
# is started with SIGINT ignored, which a program rightly leaves ignored.
start() { exec env --default-signal=INT "$@"; }
# Waits until the folders given hold a file: the work has begun.
await_file() {
  local i
  for i in $(seq 1 500); do
    compgen -G "$1" > /dev/null && return
    sleep 0.01
  done
}

trial=0
cut=0
for signal in INT TERM HUP; do
  for round in 1 2 3; do
    trial=$((trial + 1))
    dest=$work/x$trial
    start "$tuk" x "$work/big.tuk" -C "$dest" > /dev/null 2>&1 < /dev/null &
    pid=$!
    await_file "$dest/f*"
    sleep "$(delay)"
    kill -s "$signal" "$pid" 2> /dev/null
    wait "$pid"
    rc=$?
    what="tuk x, SIG$signal, round $round"
    [ "$rc" = 255 ] || [ "$rc" = 0 ] || fail "$what: exit code $rc"
    check_dest "$what" "$dest"
    if [ "$rc" = 0 ] && [ "$(ls "$dest" | wc -l)" != 64 ]; then fail "$what: a finished run lacks files"; fi
    [ "$rc" = 255 ] && cut=$((cut + 1))
    rm -rf "$dest"
  done
done

# The self-extractor in TempMode: the folder goes too. (A sanitizer build of
# the module is too large to carry an archive.)
if [ -x "$module" ] && [ "$(stat -c %s "$module")" -le $((524272 + 7)) ]; then
  printf 'TempMode\nSilent=1\n' > "$work/script.txt"
  (cd "$work/src" && "$tuk" a -0 --script="$work/script.txt" --sfx="$module" "$work/big.sfx" . > /dev/null) ||
    fail "making the self-extractor"
  for signal in INT TERM HUP; do
    start "$work/big.sfx" /s > /dev/null 2>&1 < /dev/null &
    pid=$!
    await_file "$TMPDIR/TukSFX*/f*"
    sleep "$(delay)"
    kill -s "$signal" "$pid" 2> /dev/null
    wait "$pid"
    rc=$?
    [ "$rc" = 255 ] || [ "$rc" = 0 ] || fail "self-extractor, SIG$signal: exit code $rc"
    [ -z "$(ls -A "$TMPDIR")" ] || fail "self-extractor, SIG$signal: $(ls "$TMPDIR") left in the temporary folder"
    rm -rf "${TMPDIR:?}"/*
  done
fi

# A signal that comes before the installer can take it: its starter had the
# signals blocked, so it waits (pending) until the installer's handlers are
# there, and is taken then, before anything is done: nothing is installed,
# exit 255 (not an end by the signal, nor an installation that ignored it).
if [ -x "$module" ] && [ "$(stat -c %s "$module")" -le $((524272 + 7)) ]; then
  printf 'Path=./early\nSilent=1\n' > "$work/early.txt"
  (cd "$work/src" && "$tuk" a -0 --script="$work/early.txt" --sfx="$module" "$work/early.sfx" f01.txt > /dev/null) ||
    fail "making the early self-extractor"
  blocked='import os, signal, sys
signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGINT, signal.SIGTERM, signal.SIGHUP])
os.kill(os.getpid(), getattr(signal, "SIG" + sys.argv[2]))
os.execv(sys.argv[1], [sys.argv[1], "/s"])'
  for signal in INT TERM HUP; do
    (cd "$work" && env --default-signal=INT python3 -c "$blocked" "$work/early.sfx" "$signal" > /dev/null 2>&1 < /dev/null)
    rc=$?
    [ "$rc" = 255 ] || fail "self-extractor, SIG$signal pending at the start: exit code $rc"
    [ ! -e "$work/early" ] || fail "self-extractor, SIG$signal pending at the start: the destination was made"
    rm -rf "$work/early"
  done
fi

[ "$failures" = 0 ] && echo "all signal trials passed ($cut of $trial runs of tuk x cut short)"
exit $((failures > 0))
