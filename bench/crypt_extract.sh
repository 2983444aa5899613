#!/usr/bin/env bash
# Cost of encryption at extraction: `tuk x` of the benchmark payload packed
# with -p against the same payload packed without it, at the same level, in
# one run, best of N turns each (wall time, and processor time user+system).
# The target is a ratio of at most 1.10.
# Usage: bench/crypt_extract.sh [BUILD_DIR] [RUNS] [LEVEL]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/native}" && pwd)
runs=${2:-5}
level=${3:-0}
tuk="$build/tuk"
payload="$root/build/bench-payload/payload.tar"
[ -f "$payload" ] || bash "$root/bench/make-payload.sh" "$payload" > /dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/bench_crypt.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir tree && tar -xf "$payload" -C tree
"$tuk" a -"$level" plain.tuk tree > /dev/null
"$tuk" a -"$level" -p "bench password" crypt.tuk tree > /dev/null
"$tuk" a -"$level" -p "bench password" --encrypt-headers hidden.tuk tree > /dev/null
bytes=$(du -sb tree | cut -f1)
files=$(find tree -type f | wc -l)

# The three extractions take turns, so that a slower spell of the machine
# falls on all of them; the best wall and processor times of each are kept.
declare -A bw bc
run() {  # run NAME COMMAND...
  local name=$1 line w c
  shift
  rm -rf out && mkdir out && sync
  line=$( { /usr/bin/time -f '%e %U %S' bash -c 'cd out && "$@" > /dev/null' _ "$@"; } 2>&1 | tail -n 1)
  w=$(echo "$line" | cut -d' ' -f1)
  c=$(echo "$line" | awk '{print $2 + $3}')
  if [ -z "${bw[$name]:-}" ] || [ "$(echo "$w < ${bw[$name]}" | bc)" = 1 ]; then bw[$name]=$w; fi
  if [ -z "${bc[$name]:-}" ] || [ "$(echo "$c < ${bc[$name]}" | bc)" = 1 ]; then bc[$name]=$c; fi
}
for _ in $(seq "$runs"); do
  run plain "$tuk" x ../plain.tuk
  run crypt "$tuk" x -p "bench password" ../crypt.tuk
  run hidden "$tuk" x -p "bench password" ../hidden.tuk
done
w_plain=${bw[plain]} c_plain=${bc[plain]}
w_crypt=${bw[crypt]} c_crypt=${bc[crypt]}
w_hidden=${bw[hidden]} c_hidden=${bc[hidden]}
diff -r tree out/tree > /dev/null  # the last run extracted the same tree

printf 'payload: %s bytes in %s files, level %s, best of %s runs\n' "$bytes" "$files" "$level" "$runs"
printf '%-28s %8s s wall %8s s cpu\n' "tuk x (plain)" "$w_plain" "$c_plain"
printf '%-28s %8s s wall %8s s cpu\n' "tuk x -p (entries)" "$w_crypt" "$c_crypt"
printf '%-28s %8s s wall %8s s cpu\n' "tuk x -p (entries+headers)" "$w_hidden" "$c_hidden"
ratio() { echo "scale=3; $1 / $2" | bc; }
printf 'encrypted / plain: wall %s cpu %s; with headers: wall %s cpu %s (target <= 1.10)\n' \
  "$(ratio "$w_crypt" "$w_plain")" "$(ratio "$c_crypt" "$c_plain")" \
  "$(ratio "$w_hidden" "$w_plain")" "$(ratio "$c_hidden" "$c_plain")"
