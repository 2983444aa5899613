#!/usr/bin/env bash
# A Windows installer made on Linux and run under Wine: builds the archiver
# (Linux) and the Windows module tuksfx.exe (x86_64, the build that runs on
# these machines), installs both into build/sdk the way a release lays them
# out (bin/tuk, lib/vexlor-sfx/tuksfx.exe), packs examples/hello into
# build/wine-demo/hello-setup.exe with `tuk a --sfx=windows`, and runs it
# silently (/s) under Wine in a session of its own (prefix, HOME and an
# invisible display in build/wine-demo), then shows what it installed: the
# files, the remembered destination and the shortcut.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup-deps.sh
export CCACHE_DIR="$root/build/.ccache"
cmake --preset native >/dev/null
cmake --build build/native -j "$(nproc)" --target tuk
cmake --preset win64 >/dev/null
cmake --build build/win64 -j "$(nproc)" --target tuksfx
sdk="$root/build/sdk"
cmake --install build/native --prefix "$sdk" --component tools >/dev/null
cmake --install build/win64 --prefix "$sdk" --component modules >/dev/null

demo="$root/build/wine-demo"
mkdir -p "$demo"
setup="$demo/hello-setup.exe"
(cd examples/hello &&
 "$sdk/bin/tuk" a -3 --sfx=windows --script=setup-script-windows.txt "$setup" hello.cmd readme.txt docs)

bash tools/wine-session.sh start "$demo" >/dev/null
trap 'bash tools/wine-session.sh stop "$demo" >/dev/null' EXIT
status=0
tools/wine-run.sh "$setup" /s || status=$?
. tools/wine-env.sh
vx_wine_env "$demo"
echo "installer exit code: $status"
echo "installed files:"
(cd "$WINEPREFIX/drive_c/Program Files/Hello" 2>/dev/null && find . -type f | sort) || echo "  (none)"
echo "remembered destination:"
/usr/lib/wine/wine64 reg query 'HKCU\Software\Vexlor SFX' 2>/dev/null | grep REG_SZ || echo "  (none)"
echo "shortcut:"
find "$WINEPREFIX/drive_c/users" -name 'Hello.lnk' | sed "s|^$WINEPREFIX/||"
exit $status
