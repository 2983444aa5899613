#!/usr/bin/env bash
# Assembles the benchmark payload from files of this machine: a deterministic
# tarball of about 100 MB under build/bench-payload/ (sorted names, fixed
# times and owners), mixing documentation, man pages (already compressed),
# C headers, ELF executables and shared libraries.
# Usage: bench/make-payload.sh [output.tar]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/bench-payload/payload.tar}
mkdir -p "$(dirname "$out")"
list=$(mktemp)
trap 'rm -f "$list" "$list".*' EXIT

# pick <budget-bytes> <find arguments...>: regular files in name order until
# the budget is reached.
pick() {
  local budget=$1; shift
  find "$@" -type f -size +0 -readable -printf '%p\t%s\n' 2>/dev/null | LC_ALL=C sort |
    awk -F'\t' -v budget="$budget" '{ if (total + $2 <= budget) { total += $2; print $1 } }'
}

MB=1048576
{
  pick $((18 * MB)) /usr/share/doc /usr/share/common-licenses -not -name '*.gz'
  pick $((10 * MB)) /usr/share/man -name '*.gz'
  pick $((27 * MB)) /usr/include
  pick $((25 * MB)) /usr/bin -not -name '*.sh'
  pick $((20 * MB)) /usr/lib/x86_64-linux-gnu -name '*.so*'
} > "$list"

LC_ALL=C tar --create --file="$out" --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner \
  --absolute-names --no-recursion --files-from="$list" 2>"$list.err" || { cat "$list.err" >&2; exit 1; }
echo "$out: $(stat -c %s "$out") bytes from $(wc -l < "$list") files"
