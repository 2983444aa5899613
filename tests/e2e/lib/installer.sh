# The set-up the installer tests share, sourced with the build folder as $1:
# $tuk and $module, a private $work (kept with VX_KEEP=1) holding HOME, the
# XDG folders and TMPDIR, the check/pass/fail counters, and `make`.
set -u
build=$(cd "${1:?build folder}" && pwd)
tuk=$build/tuk
module=$build/tuksfx
[ -x "$tuk" ] && [ -x "$module" ] || { echo "FAIL: tuk or tuksfx not built"; exit 1; }
command -v script >/dev/null || { echo "FAIL: script (util-linux) is needed"; exit 1; }
# A module finds its archive within 524,272 bytes after offset 7; sanitizer
# builds of the module are far larger and cannot carry an archive.
if [ "$(stat -c %s "$module")" -gt $((524272 + 7)) ]; then
  echo "skip: this build's tuksfx is larger than the archive search window"; exit 0
fi

work=$(mktemp -d)
[ -n "${VX_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
export HOME=$work/home TMPDIR=$work/tmp XDG_CONFIG_HOME=$work/home/.config
export XDG_DATA_HOME=$work/home/.local/share SHELL=/bin/bash LC_ALL=C
# The folder of relative Path values: for root it would be /opt.
export VEXLOR_SFX_PROGRAMS=$HOME/.local/opt
unset sfxname COLUMNS LINES
mkdir -p "$HOME" "$TMPDIR" "$work/payload"
failures=0
pass() { echo "ok: $1"; }
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }
check() { if eval "$2"; then pass "$1"; else fail "$1"; fi; }
finish() {
  echo "$failures failure(s)"
  [ $failures = 0 ]
}

# make NAME SCRIPT-TEXT PATH... : the installer $work/NAME.sfx from a script
# text and files of $work/payload. tuk must end with $made (default 0; 1 for
# a script it warns about, the installer made all the same).
make() {
  local name=$1 text=$2
  shift 2
  printf '%s' "$text" > "$work/$name.script"
  (cd "$work/payload" && "$tuk" a -0 --script="$work/$name.script" --sfx="$module" "$work/$name.sfx" "$@") \
    > "$work/$name.make.log" 2>&1
  [ $? = "${made:-0}" ] || { fail "making $name"; cat "$work/$name.make.log"; }
}
