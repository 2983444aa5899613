#!/usr/bin/env bash
# Extraction speed of a stored 100 MB tree: `tuk x` of a `tuk a -0` archive
# against `cp -r` of the same tree and `unzip` of a `zip -0 -r` archive of
# it, in one run, best of N runs each, all on the same file system.
# The tree is the common benchmark payload (bench/make-payload.sh).
# Usage: bench/extract.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/native}" && pwd)
runs=${2:-5}
tuk="$build/tuk"
payload="$root/build/bench-payload/payload.tar"
[ -f "$payload" ] || bash "$root/bench/make-payload.sh" "$payload" > /dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/bench_extract.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir tree && tar -xf "$payload" -C tree
"$tuk" a -0 tree.tuk tree > /dev/null
(zip -q -0 -r tree.zip tree)
bytes=$(du -sb tree | cut -f1)
files=$(find tree -type f | wc -l)

now() { date +%s.%N; }
best() {  # best NAME COMMAND...: best wall time of $runs runs into a fresh folder
  local t best=""
  for _ in $(seq "$runs"); do
    rm -rf out && mkdir out && sync
    local start end
    start=$(now)
    (cd out && "$@" > /dev/null)
    end=$(now)
    t=$(echo "$end - $start" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}
t_cp=$(best cp -r ../tree .)
t_tuk=$(best "$tuk" x ../tree.tuk)
t_unzip=$(best unzip -q ../tree.zip)
diff -r tree out/tree > /dev/null  # the last unzip, as a sanity check of the setup
(cd out && rm -rf tree && "$tuk" x ../tree.tuk > /dev/null) && diff -r tree out/tree

mb() { echo "scale=1; $bytes / 1048576 / $1" | bc; }
printf 'payload: %s bytes in %s files, best of %s runs\n' "$bytes" "$files" "$runs"
printf '%-10s %8.3f s %8s MB/s\n' "cp -r" "$t_cp" "$(mb "$t_cp")"
printf '%-10s %8.3f s %8s MB/s\n' "tuk x" "$t_tuk" "$(mb "$t_tuk")"
printf '%-10s %8.3f s %8s MB/s\n' "unzip" "$t_unzip" "$(mb "$t_unzip")"
printf 'tuk x / cp -r = %s   tuk x / unzip = %s\n' "$(echo "scale=2; $t_tuk / $t_cp" | bc)" \
  "$(echo "scale=2; $t_tuk / $t_unzip" | bc)"
