#!/usr/bin/env bash
# Packing against its peers on the benchmark payload (bench/make-payload.sh),
# in one run:
#   tuk a -1, -3 (the default), -3 --threads=1, -5, -3 --solid, -5 --solid
#   zip -6 -r                       the peer of the default level and of -1
#   tar -c | xz -6 -T1              the peer of -5 --solid (time and size)
# Every contender packs the same tree from a warm page cache; the contenders
# take turns round by round in a rotating order, so that a change of load
# hits all of them alike. Reported per contender: the median wall time,
# processor time (user + system) and peak memory (the largest process,
# from GNU time) of RUNS runs, the output's size; then the ratios of the
# medians that the goals are stated in, and the load average before and
# after (the machine may be shared: a busy one makes every time longer,
# the ratios less so). Every tuk archive is extracted once and compared
# with the tree.
# Usage: bench/pack.sh [BUILD_DIR] [RUNS]   (default RUNS 3)
# TUK_THREADS=N is passed on to the tuk runs that do not set --threads;
# BENCH_PAYLOAD=FILE.tar packs that tree instead of the payload.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/native}" && pwd)
runs=${2:-3}
tuk="$build/tuk"
for tool in zip xz tar; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed (tools/setup-deps.sh)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "GNU time is not installed (tools/setup-deps.sh)" >&2; exit 1; }
payload="${BENCH_PAYLOAD:-$root/build/bench-payload/payload.tar}"
[ -f "$payload" ] || bash "$root/bench/make-payload.sh" "$payload" > /dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/bench_pack.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir tree && tar -xf "$payload" -C tree 2> /dev/null
bytes=$(du -sb --apparent-size tree | cut -f1)
files=$(find tree -type f | wc -l)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

names=("tuk a -1" "tuk a -3" "tuk a -3 --threads=1" "tuk a -5" "tuk a -3 --solid" "tuk a -5 --solid"
       "zip -6 -r" "tar | xz -6 -T1")
commands=("$tuk a -1 out.tuk tree" "$tuk a -3 out.tuk tree" "$tuk a -3 --threads=1 out.tuk tree"
          "$tuk a -5 out.tuk tree" "$tuk a -3 --solid out.tuk tree" "$tuk a -5 --solid out.tuk tree"
          "zip -q -6 -r out.zip tree" "sh -c 'tar -cf - tree | xz -6 -T1 > out.txz'")
outputs=(out.tuk out.tuk out.tuk out.tuk out.tuk out.tuk out.zip out.txz)
peers=${#names[@]}

tar -cf - tree > /dev/null
declare -A walls cpus peaks sizes
for ((r = 0; r < runs; r++)); do
  for ((k = 0; k < peers; k++)); do
    p=$(((k + r) % peers))
    rm -f out.tuk out.zip out.txz
    # wall, user, system seconds and the peak resident size in KB
    /usr/bin/time -o usage.txt -f '%e %U %S %M' sh -c "${commands[p]} > /dev/null"
    read -r wall user sys peak < usage.txt
    walls[$p]+="$wall "
    cpus[$p]+="$(echo "$user + $sys" | bc) "
    peaks[$p]+="$peak "
    sizes[$p]=$(stat -c %s "${outputs[p]}")
    if [ "$r" = 0 ] && [ "${outputs[p]}" = out.tuk ]; then
      rm -rf check && mkdir check
      "$tuk" x -y out.tuk check > /dev/null 2>&1 || { echo "${names[p]}: extraction failed" >&2; exit 1; }
      diff -r tree check/tree > /dev/null || { echo "${names[p]}: extracted tree differs" >&2; exit 1; }
      rm -rf check
    fi
  done
done
rm -f out.tuk out.zip out.txz
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

median() { tr ' ' '\n' <<< "$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { echo "scale=4; $1 / $2" | bc; }
printf 'tree: %s bytes in %s files; medians of %s alternated runs\n' "$bytes" "$files" "$runs"
printf 'load average: %s before, %s after; %s processors\n' "$load_before" "$load_after" "$(nproc)"
printf '%-22s %9s %9s %10s %12s\n' contender 'wall s' 'cpu s' 'peak MB' bytes
declare -A W C
for ((p = 0; p < peers; p++)); do
  W[$p]=$(median "${walls[$p]}")
  C[$p]=$(median "${cpus[$p]}")
  printf '%-22s %9.2f %9.2f %10.1f %12s\n' "${names[p]}" "${W[$p]}" "${C[$p]}" \
    "$(echo "scale=1; $(median "${peaks[$p]}") / 1024" | bc)" "${sizes[$p]}"
done
echo "goals: -3 <= 1.0 of zip wall and <= 1.6 of its processor time; -1 <= 0.6 of zip wall;"
echo "       -5 --solid <= 1.0 of xz wall at <= 1.05 of its size; no tuk row above 400 MB"
printf 'tuk a -3 / zip -6          wall %.3f   cpu %.3f   size %.3f\n' "$(ratio "${W[1]}" "${W[6]}")" \
  "$(ratio "${C[1]}" "${C[6]}")" "$(ratio "${sizes[1]}" "${sizes[6]}")"
printf 'tuk a -3 one thread / zip  wall %.3f   cpu %.3f\n' "$(ratio "${W[2]}" "${W[6]}")" "$(ratio "${C[2]}" "${C[6]}")"
printf 'tuk a -1 / zip -6          wall %.3f   cpu %.3f   size %.3f\n' "$(ratio "${W[0]}" "${W[6]}")" \
  "$(ratio "${C[0]}" "${C[6]}")" "$(ratio "${sizes[0]}" "${sizes[6]}")"
printf 'tuk a -5 --solid / xz -6   wall %.3f   cpu %.3f   size %.3f\n' "$(ratio "${W[5]}" "${W[7]}")" \
  "$(ratio "${C[5]}" "${C[7]}")" "$(ratio "${sizes[5]}" "${sizes[7]}")"
