#!/usr/bin/env bash
# Self-extractors against their peers, in one run, over the 100 MB benchmark
# payload:
#   default level  installer.sfx (`tuk a -3 --sfx`, script "Path=./out" with
#                  Silent) run with /s, and `tuk x` of the same file, against
#                  an unzipsfx self-extractor of `zip -6 -r` of the tree
#                  (unzipsfx with the zip appended, offsets fixed by `zip -A`);
#   best level     solid.sfx (`tuk a -5 --solid --sfx`) run with /s, against
#                  the peers of its ratio: `xz -dc payload.txz | tar -x` (xz -6
#                  of the payload tarball) and a `makeself --xz` archive
#                  extracted with `--noexec --target`; also against a
#                  `makeself --zstd --complevel 19` one (faster, 8% larger);
#                  its size against `xz -6` of the payload tarball;
#   floor          `tar -xf` of the plain payload tarball.
# The header walk that the installer makes before it writes anything
# (bench_header_walk, best of 9 in one process) is set against the best /s
# time of the same installer: its share of the run.
#
# Fairness: every program is read once before timing (warm page cache);
# every timed run extracts into a fresh, empty folder after `sync`; the
# contenders take turns round by round in a rotating order. Reported: best
# and median wall time of RUNS runs each (and the processor time of the best
# run), the ratios of the best times, the file sizes, and the load average
# before and after (the machine is shared: a busy one makes every time
# longer, though the ratios less so). Every output is checked against the
# tree once.
#
# Usage: bench/sfx.sh [BUILD_DIR] [RUNS]
# SFX_BASELINE_MODULE=/path/to/another/tuksfx adds an installer made with
# that module (same archive options as installer.sfx) as a further contender.
# TUK_THREADS=N passes --threads=N to `tuk x`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/native}" && pwd)
runs=${2:-5}
tuk="$build/tuk"
[ -x "$build/tuksfx" ] || { echo "no $build/tuksfx: build the tuksfx target" >&2; exit 1; }
walker="$build/bench/bench_header_walk"
[ -x "$walker" ] || { echo "no $walker: build the bench_header_walk target" >&2; exit 1; }
for tool in unzipsfx zip makeself zstd xz; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
unzipsfx=$(command -v unzipsfx)
payload="$root/build/bench-payload/payload.tar"
[ -f "$payload" ] || bash "$root/bench/make-payload.sh" "$payload" > /dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/bench_sfx.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir tree home && tar -xf "$payload" -C tree 2> /dev/null
# The installers must not see or change the remembered destinations of the
# user who runs the benchmark.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

seconds() { # command...: wall seconds of the command (its own output dropped)
  local start=$EPOCHREALTIME
  "$@" > /dev/null
  echo "$EPOCHREALTIME - $start" | bc
}

printf 'Path=./out\nSilent=1\n' > script.txt
t_make=$(seconds "$tuk" a -3 --sfx="$build/tuksfx" --script=script.txt installer.sfx tree)
t_solid=$(seconds "$tuk" a -5 --solid --sfx="$build/tuksfx" --script=script.txt solid.sfx tree)
t_zip=$(seconds zip -q -6 -r tree.zip tree)
cat "$unzipsfx" tree.zip > unzip.sfx
zip -q -A unzip.sfx > /dev/null 2>&1
chmod +x unzip.sfx
t_makeself=$(seconds makeself --quiet --nox11 --zstd --complevel 19 tree makeself.run payload true)
makeself --quiet --nox11 --xz tree makeself-xz.run payload true > /dev/null
tar -cf - tree | xz -6 -T1 > tree.txz
size_xz=$(xz -6 -T1 -c "$payload" | wc -c)
bytes=$(du -sb tree | cut -f1)

threads=${TUK_THREADS:+--threads=$TUK_THREADS}
names=("installer.sfx /s" "tuk x" "unzipsfx" "solid.sfx /s" "makeself" "tar -xf" "xz -dc | tar -x"
       "makeself --xz")
commands=("../installer.sfx /s" "$tuk x -y $threads ../installer.sfx" "../unzip.sfx -q" "../solid.sfx /s"
          "../makeself.run --quiet --nox11 --noexec --target out" "tar -xf ../tree.tar"
          "xz -dc ../tree.txz | tar -xf -" "../makeself-xz.run --quiet --nox11 --noexec --target out")
outputs=("out/tree" "tree" "tree" "out/tree" "out" "tree" "tree" "out")
tar -cf tree.tar tree
if [ -n "${SFX_BASELINE_MODULE:-}" ]; then
  "$tuk" a -3 --sfx="$SFX_BASELINE_MODULE" --script=script.txt baseline.sfx tree > /dev/null
  names+=("baseline.sfx /s")
  commands+=("../baseline.sfx /s")
  outputs+=("out/tree")
fi
peers=${#names[@]}

cat ./*.sfx makeself.run makeself-xz.run tree.txz tree.tar > /dev/null
for ((p = 0; p < peers; p++)); do
  rm -rf run && mkdir run
  (cd run && eval "${commands[p]}" > /dev/null 2>&1) || { echo "${names[p]} failed" >&2; exit 1; }
  diff -r tree "run/${outputs[p]}" > /dev/null || { echo "${names[p]}: output differs from the tree" >&2; exit 1; }
done

declare -A times cpu
for ((r = 0; r < runs; r++)); do
  for ((k = 0; k < peers; k++)); do
    p=$(((k + r) % peers))
    rm -rf run && mkdir run && sync
    start=$EPOCHREALTIME
    usage=$( { cd run && TIMEFORMAT='%U+%S' && time eval "${commands[p]}" > /dev/null 2>&1; } 2>&1 )
    end=$EPOCHREALTIME
    wall=$(echo "$end - $start" | bc)
    times[$p]+="$wall "
    cpu[$p]+="$wall:$(echo "$usage" | bc) "
  done
done
rm -rf run
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

best() { tr ' ' '\n' <<< "${times[$1]}" | grep . | sort -g | head -1; }
median() { tr ' ' '\n' <<< "${times[$1]}" | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
best_cpu() { tr ' ' '\n' <<< "${cpu[$1]}" | grep . | sort -g | head -1 | cut -d: -f2; }
ratio() { echo "scale=4; $1 / $2" | bc; }
size_sfx=$(stat -c %s installer.sfx)
size_zip=$(stat -c %s unzip.sfx)
size_solid=$(stat -c %s solid.sfx)
size_makeself=$(stat -c %s makeself.run)
printf 'payload: %s bytes in %s files; best and median of %s interleaved runs\n' "$bytes" \
  "$(find tree -type f | wc -l)" "$runs"
printf 'load average: %s before, %s after\n' "$load_before" "$load_after"
printf 'made in: tuk a -3 --sfx %.2f s, tuk a -5 --solid --sfx %.2f s, zip -6 -r %.2f s, makeself --zstd 19 %.2f s\n' \
  "$t_make" "$t_solid" "$t_zip" "$t_makeself"
for ((p = 0; p < peers; p++)); do
  printf '%-18s best %7.3f s  median %7.3f s  (processor %6.3f s in the best run)\n' "${names[p]}" \
    "$(best "$p")" "$(median "$p")" "$(best_cpu "$p")"
done
printf '%-24s %10s bytes\n' "installer.sfx (-3)" "$size_sfx" "unzipsfx + zip -6" "$size_zip" \
  "solid.sfx (-5 --solid)" "$size_solid" "makeself (zstd 19)" "$size_makeself" "xz -6 of the tarball" "$size_xz"
echo "goals: time <= 0.50 and size <= 0.92 of unzipsfx; time <= 0.60 of makeself, size <= 1.05 of xz -6"
printf 'installer.sfx /s / unzipsfx  time %.3f   size %.3f\n' "$(ratio "$(best 0)" "$(best 2)")" \
  "$(ratio "$size_sfx" "$size_zip")"
printf 'tuk x / unzipsfx             time %.3f\n' "$(ratio "$(best 1)" "$(best 2)")"
printf 'solid.sfx /s / makeself      time %.3f   size / xz -6 %.3f\n' "$(ratio "$(best 3)" "$(best 4)")" \
  "$(ratio "$size_solid" "$size_xz")"
printf 'installer.sfx /s / tar -xf   time %.3f\n' "$(ratio "$(best 0)" "$(best 5)")"
for p in 0 3; do
  file=${commands[p]#../}
  file=${file%% *}
  read -r _ walk_best walk_median <<< "$("$walker" "$file" 9)"
  printf 'header walk of %-13s best %.4f s  median %.4f s  = %.2f %% of its /s best (goal < 3 %%)\n' "$file" \
    "$walk_best" "$walk_median" "$(echo "scale=6; 100 * $walk_best / $(best "$p")" | bc)"
done
printf 'solid.sfx /s / xz -dc|tar   time %.3f (median %.3f)   size / xz of the tree %.3f\n' \
  "$(ratio "$(best 3)" "$(best 6)")" "$(ratio "$(median 3)" "$(median 6)")" \
  "$(ratio "$size_solid" "$(stat -c %s tree.txz)")"
printf 'solid.sfx /s / makeself --xz time %.3f (median %.3f)   size %.3f\n' "$(ratio "$(best 3)" "$(best 7)")" \
  "$(ratio "$(median 3)" "$(median 7)")" "$(ratio "$size_solid" "$(stat -c %s makeself-xz.run)")"
echo "goals: solid.sfx /s <= 0.40 of xz -dc|tar and of makeself --xz, size <= 1.05 of xz -6"
if [ "$peers" -gt 8 ]; then
  printf 'baseline.sfx / unzipsfx = %.3f\n' "$(ratio "$(best 8)" "$(best 2)")"
fi
