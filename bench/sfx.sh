#!/usr/bin/env bash
# The self-extractor against unzipsfx, in one run: installer.sfx made by
# `tuk a -3 --sfx` (level 3, the default level of a self-extractor; script
# "Path=./out" with Silent) over the 100 MB benchmark payload, run with /s,
# against an unzipsfx self-extractor of `zip -6 -r` of the same tree
# (unzipsfx with the zip appended, offsets fixed by `zip -A`).
#
# Fairness: both programs are read once before timing (warm page cache);
# every timed run extracts into a fresh, empty folder after `sync`; the two
# take turns round by round in a rotating order. Reported: best and median
# wall time of RUNS runs each, the ratio of the best times, and both file
# sizes. Both outputs are checked against the tree once.
#
# Usage: bench/sfx.sh [BUILD_DIR] [RUNS]
# SFX_BASELINE_MODULE=/path/to/another/tuksfx adds an installer made with
# that module (same archive options) as a third contender.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/native}" && pwd)
runs=${2:-5}
tuk="$build/tuk"
[ -x "$build/tuksfx" ] || { echo "no $build/tuksfx: build the tuksfx target" >&2; exit 1; }
unzipsfx=$(command -v unzipsfx) || { echo "unzipsfx is not installed" >&2; exit 1; }
payload="$root/build/bench-payload/payload.tar"
[ -f "$payload" ] || bash "$root/bench/make-payload.sh" "$payload" > /dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/bench_sfx.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir tree home && tar -xf "$payload" -C tree 2> /dev/null
# The installer must not see or change the remembered destinations of the
# user who runs the benchmark.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"

printf 'Path=./out\nSilent=1\n' > script.txt
start=$EPOCHREALTIME
"$tuk" a -3 --sfx="$build/tuksfx" --script=script.txt installer.sfx tree > /dev/null
end=$EPOCHREALTIME
t_make=$(echo "$end - $start" | bc)
start=$EPOCHREALTIME
zip -q -6 -r tree.zip tree
end=$EPOCHREALTIME
t_zip=$(echo "$end - $start" | bc)
cat "$unzipsfx" tree.zip > unzip.sfx
zip -q -A unzip.sfx > /dev/null 2>&1
chmod +x unzip.sfx
bytes=$(du -sb tree | cut -f1)

names=("installer.sfx /s" "unzipsfx")
commands=("../installer.sfx /s" "../unzip.sfx -q")
outputs=("out/tree" "tree")
if [ -n "${SFX_BASELINE_MODULE:-}" ]; then
  "$tuk" a -3 --sfx="$SFX_BASELINE_MODULE" --script=script.txt baseline.sfx tree > /dev/null
  names+=("baseline.sfx /s")
  commands+=("../baseline.sfx /s")
  outputs+=("out/tree")
fi
peers=${#names[@]}

cat ./*.sfx > /dev/null
for ((p = 0; p < peers; p++)); do
  rm -rf run && mkdir run
  (cd run && eval "${commands[p]}" > /dev/null 2>&1) || { echo "${names[p]} failed" >&2; exit 1; }
  diff -r tree "run/${outputs[p]}" > /dev/null || { echo "${names[p]}: output differs from the tree" >&2; exit 1; }
done

declare -A times
for ((r = 0; r < runs; r++)); do
  for ((k = 0; k < peers; k++)); do
    p=$(((k + r) % peers))
    rm -rf run && mkdir run && sync
    start=$EPOCHREALTIME
    (cd run && eval "${commands[p]}" > /dev/null 2>&1)
    end=$EPOCHREALTIME
    times[$p]+="$(echo "$end - $start" | bc) "
  done
done
rm -rf run

best() { tr ' ' '\n' <<< "$1" | grep . | sort -g | head -1; }
median() { tr ' ' '\n' <<< "$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
size_sfx=$(stat -c %s installer.sfx)
size_zip=$(stat -c %s unzip.sfx)
printf 'payload: %s bytes; best and median of %s interleaved runs\n' "$bytes" "$runs"
printf 'made in: tuk a -3 --sfx %.2f s, zip -6 -r %.2f s\n' "$t_make" "$t_zip"
for ((p = 0; p < peers; p++)); do
  printf '%-18s best %7.3f s  median %7.3f s\n' "${names[p]}" "$(best "${times[$p]}")" "$(median "${times[$p]}")"
done
printf '%-18s %10s bytes\n' "installer.sfx" "$size_sfx" "unzipsfx + zip -6" "$size_zip"
printf 'ratio of best times: installer.sfx / unzipsfx = %.2f   size ratio = %.3f\n' \
  "$(echo "scale=4; $(best "${times[0]}") / $(best "${times[1]}")" | bc)" \
  "$(echo "scale=4; $size_sfx / $size_zip" | bc)"
if [ "$peers" -gt 2 ]; then
  printf 'baseline.sfx / unzipsfx = %.2f\n' "$(echo "scale=4; $(best "${times[2]}") / $(best "${times[1]}")" | bc)"
fi
