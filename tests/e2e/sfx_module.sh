#!/usr/bin/env bash
# The built console module: free of the two markers it searches for in its
# own file (it would find itself instead of its archive or message table),
# and linked statically. (Its size budget is checked with the program images.)
set -u
build=${1:?build folder}
module=$build/tuksfx
fail=0
[ -x "$module" ] || { echo "FAIL: $module not built"; exit 1; }

# Sanitizer builds carry their run-time libraries: only the markers count there.
sanitized=0
grep -q '^VX_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null && sanitized=1

# Hex of the whole image; a run of bytes is searched as its hex text (a
# match across a byte boundary could only report a false alarm).
hex=$(od -An -v -tx1 "$module" | tr -d ' \n')
archive_marker=54756b211a0700                 # "Tuk!" 1A 07 00
message_marker=2a2a2a6d657373616765732a2a     # three '*', "messages", two '*'
for m in $archive_marker $message_marker; do
  if [[ $hex == *"$m"* ]]; then echo "FAIL: marker $m inside the module"; fail=1
  else echo "ok: marker $m absent"; fi
done

# Outside sanitizer builds the module is fully static: no dynamic loader,
# no shared library, so it starts on any x86_64 Linux.
if [ $sanitized = 0 ]; then
  if readelf -lW "$module" | grep -q 'INTERP\|DYNAMIC'; then
    echo "FAIL: tuksfx is linked dynamically: $(readelf -d "$module" | grep NEEDED | tr -s ' ' | tr '\n' ';')"
    fail=1
  else
    echo "ok: tuksfx is statically linked"
  fi
fi
exit $fail
