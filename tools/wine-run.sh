#!/usr/bin/env bash
# Runs a Windows program of a build under Wine, in the environment of that
# build folder (the folder holding CMakeCache.txt above the program; see
# wine-env.sh). The prefix is prepared on first use.
set -u
exe=$1; shift
here=$(cd "$(dirname "$0")" && pwd)
dir=$(cd "$(dirname "$exe")" && pwd)
build=$dir
while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do build=$(dirname "$build"); done
[ "$build" = / ] && build=$dir
. "$here/wine-env.sh"
vx_wine_env "$build"
bash "$here/wine-session.sh" prepare "$build" || exit 1
exec /usr/lib/wine/wine64 "$exe" "$@"
