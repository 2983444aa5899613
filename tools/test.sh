#!/usr/bin/env bash
# Builds all four presets and runs every test: natively, under ASan/UBSan,
# and the Windows build under Wine. The i686 build is compiled only.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup-deps.sh || exit 1
export CCACHE_DIR="$root/build/.ccache"
export CCACHE_MAXSIZE=2G
jobs=$(nproc)

status=0
for preset in native native-asan win64 win32; do
  echo "=== build $preset"
  if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs"; }; then
    echo "build of $preset failed"
    exit 1
  fi
done

# The win64 tests run in a Wine session of their own (a ctest fixture); its
# screenshots land in build/screenshots. Tests labelled long (full-size
# inputs of cases that also run smaller) run once, natively.
for preset in native native-asan win64; do
  echo "=== test $preset"
  ctest --preset "$preset" -j "$jobs" -LE long || status=1
done
echo "=== test native, long"
ctest --preset native -j "$jobs" -L long || status=1
bash tools/wine-session.sh stop build/win64 >/dev/null 2>&1 || true
exit $status
