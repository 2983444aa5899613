#!/usr/bin/env bash
# The main job: builds the archiver and the Linux self-extractor module, packs
# the sample folder examples/hello/ with its installation script into a
# self-extractor, and runs it: interactively on a terminal, silently (/s)
# otherwise. The installer runs with a private HOME under build/demo, so the
# sample lands in build/demo/home/.local/opt/Hello and nothing else is touched.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup-deps.sh --native
export CCACHE_DIR="$root/build/.ccache"
cmake --preset native >/dev/null
cmake --build build/native -j "$(nproc)" --target tuk tuksfx

demo="$root/build/demo"
rm -rf "$demo"
mkdir -p "$demo/home"
installer="$demo/hello-installer.sfx"
(cd examples/hello &&
 "$root/build/native/tuk" a -3 --sfx --script=setup-script.txt "$installer" hello.sh readme.txt docs)
"$root/build/native/tuk" l "$installer"

export HOME="$demo/home" XDG_CONFIG_HOME="$demo/home/.config" XDG_DATA_HOME="$demo/home/.local/share"
# Relative Path values go below this folder (for root they would go to /opt).
export VEXLOR_SFX_PROGRAMS="$HOME/.local/opt"
cd "$demo"
status=0
if [ -t 0 ] && [ -t 1 ]; then
  "$installer" || status=$?
else
  "$installer" /s || status=$?
fi
echo "installer exit code: $status; installed into: $HOME/.local/opt/Hello"
ls -R "$HOME/.local/opt/Hello" 2>/dev/null || true
exit $status
