#!/usr/bin/env bash
# Incremental build for development: one build at a time on this machine
# (a lock serialises concurrent callers). Usage: tools/dev-build.sh [preset] [target...]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-native}; shift || true
export CCACHE_DIR="${CCACHE_DIR:-$root/build/.ccache}"
cd "$root"
exec 9>/tmp/vexlor-build.lock
flock 9
[ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "build/$preset" -j 2 "${targets[@]}"
