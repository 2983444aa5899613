#!/usr/bin/env bash
# Packs the benchmark payload's tree (bench/make-payload.sh) at every level
# from -1 to -5, each plain and solid, extracts every archive and compares
# the result with the tree byte for byte. Prints one line per archive:
# level, solid, archive size, its share of the tree, processor time of the
# packing (user + system), and the result of the comparison. Ends with 1
# when any archive fails to extract exactly.
# Usage: bench/levels.sh [BUILD_DIR] [LEVEL...]   (default levels 1 2 3 4 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/native}" && pwd)
shift || true
levels=("$@")
[ ${#levels[@]} -gt 0 ] || levels=(1 2 3 4 5)
tuk="$build/tuk"
payload="$root/build/bench-payload/payload.tar"
[ -f "$payload" ] || bash "$root/bench/make-payload.sh" "$payload" > /dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/bench_levels.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir tree && tar -xf "$payload" -C tree 2> /dev/null
bytes=$(du -sb --apparent-size tree | cut -f1)
files=$(find tree -type f | wc -l)
printf 'tree: %s bytes in %s files (from %s)\n' "$bytes" "$files" "$payload"
printf '%-6s %-6s %12s %8s %10s  %s\n' level solid bytes share 'pack cpu s' result

failed=0
for level in "${levels[@]}"; do
  for solid in no yes; do
    flags=("-$level")
    [ "$solid" = yes ] && flags+=(--solid)
    rm -f a.tuk
    TIMEFORMAT='%3U %3S'
    t=$({ time "$tuk" a "${flags[@]}" a.tuk tree > /dev/null 2> pack.err; } 2>&1) || {
      printf '%-6s %-6s %12s %8s %10s  %s\n' "-$level" "$solid" - - - "packing failed: $(tail -1 pack.err)"
      failed=1
      continue
    }
    cpu=$(awk '{ printf "%.2f", $1 + $2 }' <<< "$t")
    size=$(stat -c %s a.tuk)
    rm -rf out && mkdir out
    if ! "$tuk" x -y a.tuk -C out > extract.log 2>&1; then
      result="extraction failed: $(grep -v '^$' extract.log | tail -1)"
      failed=1
    elif ! diff -r tree out/tree > diff.log 2>&1; then
      result="differs: $(head -1 diff.log)"
      failed=1
    else
      result="exact"
    fi
    printf '%-6s %-6s %12s %8s %10s  %s\n' "-$level" "$solid" "$size" \
      "$(awk -v a="$size" -v b="$bytes" 'BEGIN { printf "%.4f", a / b }')" "$cpu" "$result"
    rm -rf out
  done
done
exit $failed
