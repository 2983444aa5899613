#!/usr/bin/env bash
# The built console module: below its size budget, free of the two markers
# it searches for in its own file (it would find itself instead of its
# archive or message table), and needing no library beyond the C library.
set -u
build=${1:?build folder}
module=$build/tuksfx
fail=0
[ -x "$module" ] || { echo "FAIL: $module not built"; exit 1; }

# Sanitizer builds carry their run-time libraries: only the markers count there.
sanitized=0
grep -q '^VX_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null && sanitized=1

size=$(stat -c %s "$module")
budget=$((400 * 1024))
if [ $sanitized = 1 ]; then
  echo "skip: size of a sanitizer build ($size bytes)"
elif [ "$size" -ge "$budget" ]; then
  echo "FAIL: tuksfx is $size bytes, budget $budget"; fail=1
else
  echo "ok: tuksfx is $size bytes (budget $budget)"
fi

# Hex of the whole image; a run of bytes is searched as its hex text (a
# match across a byte boundary could only report a false alarm).
hex=$(od -An -v -tx1 "$module" | tr -d ' \n')
archive_marker=54756b211a0700                 # "Tuk!" 1A 07 00
message_marker=2a2a2a6d657373616765732a2a     # three '*', "messages", two '*'
for m in $archive_marker $message_marker; do
  if [[ $hex == *"$m"* ]]; then echo "FAIL: marker $m inside the module"; fail=1
  else echo "ok: marker $m absent"; fi
done

needed=$(readelf -d "$module" 2>/dev/null | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
for lib in $needed; do
  case $lib in
    libc.so.*|libm.so.*|ld-linux*) ;;
    *) if [ $sanitized = 0 ]; then echo "FAIL: tuksfx needs $lib"; fail=1; fi ;;
  esac
done
echo "libraries: ${needed//$'\n'/ }"
exit $fail
