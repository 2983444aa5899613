#!/usr/bin/env bash
# Extraction speed of a stored 100 MB tree: `tuk x` of a `tuk a -0` archive
# against `cp -r` of the same tree and `unzip` of a `zip -0 -r` archive of
# it, in one run, all on the same file system.
#
# Fairness: every source (tree, archives) is read once before timing so all
# peers start from a warm page cache; every timed run writes into a fresh,
# empty folder after `sync`, so no peer pays for another's write-back; the
# peers take turns round by round (in a rotating order), so a change of load
# on the machine hits all of them alike. Reported: best and median wall time
# of RUNS runs each, and the ratios of the best times. Note that cp -r keeps
# neither times nor permission bits, while tuk x and unzip restore both.
#
# The tree is the common benchmark payload (bench/make-payload.sh).
# Usage: bench/extract.sh [BUILD_DIR] [RUNS]
# TUK_BASELINE=/path/to/another/tuk adds a row for that build of tuk.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/native}" && pwd)
runs=${2:-7}
tuk="$build/tuk"
payload="$root/build/bench-payload/payload.tar"
[ -f "$payload" ] || bash "$root/bench/make-payload.sh" "$payload" > /dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/bench_extract.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir tree && tar -xf "$payload" -C tree 2> /dev/null
"$tuk" a -0 tree.tuk tree > /dev/null
(zip -q -0 -r tree.zip tree)
bytes=$(du -sb tree | cut -f1)
files=$(find tree -type f | wc -l)

names=("cp -r" "tuk x" "unzip")
commands=("cp -r ../tree ." "$tuk x ../tree.tuk" "unzip -q ../tree.zip")
if [ -n "${TUK_BASELINE:-}" ]; then
  names+=("tuk x (baseline)")
  commands+=("$TUK_BASELINE x ../tree.tuk")
fi
peers=${#names[@]}

# Warm cache for every source, then one untimed run of each peer whose
# result is checked against the tree.
tar -cf - tree tree.tuk tree.zip > /dev/null
for ((p = 0; p < peers; p++)); do
  rm -rf out && mkdir out
  (cd out && eval "${commands[p]}" > /dev/null)
  diff -r tree out/tree > /dev/null || { echo "${names[p]}: output differs from the tree" >&2; exit 1; }
done

declare -A times
for ((r = 0; r < runs; r++)); do
  for ((k = 0; k < peers; k++)); do
    p=$(((k + r) % peers))
    rm -rf out && mkdir out && sync
    start=$EPOCHREALTIME
    (cd out && eval "${commands[p]}" > /dev/null)
    end=$EPOCHREALTIME
    times[$p]+="$(echo "$end - $start" | bc) "
  done
done
rm -rf out

best() { tr ' ' '\n' <<< "$1" | grep . | sort -g | head -1; }
median() { tr ' ' '\n' <<< "$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf 'payload: %s bytes in %s files; best and median of %s interleaved runs\n' "$bytes" "$files" "$runs"
for ((p = 0; p < peers; p++)); do
  b=$(best "${times[$p]}")
  printf '%-18s best %7.3f s  median %7.3f s  %7.1f MB/s\n' "${names[p]}" "$b" "$(median "${times[$p]}")" \
    "$(echo "scale=3; $bytes / 1048576 / $b" | bc)"
done
t_cp=$(best "${times[0]}") t_tuk=$(best "${times[1]}") t_unzip=$(best "${times[2]}")
printf 'ratio of best times: tuk x / cp -r = %.2f   tuk x / unzip = %.2f\n' \
  "$(echo "scale=4; $t_tuk / $t_cp" | bc)" "$(echo "scale=4; $t_tuk / $t_unzip" | bc)"
if [ "$peers" -gt 3 ]; then
  printf 'baseline tuk x / cp -r = %.2f\n' "$(echo "scale=4; $(best "${times[3]}") / $t_cp" | bc)"
fi
