#!/usr/bin/env bash
# Shortcuts of the console module stay where they belong: a sub-folder that
# climbs out of the special folder makes nothing, an existing file or link
# under a shortcut's name is left alone (an older desktop entry is replaced),
# and Exec arguments are escaped as the desktop-entry rules read them.
# Usage: sfx_shortcuts.sh BUILD_DIR
set -u
build=$(cd "${1:?build folder}" && pwd)
tuk=$build/tuk
module=$build/tuksfx
[ -x "$tuk" ] && [ -x "$module" ] || { echo "FAIL: tuk or tuksfx not built"; exit 1; }
if [ "$(stat -c %s "$module")" -gt $((524272 + 7)) ]; then
  echo "skip: this build's tuksfx is larger than the archive search window"; exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/vx_shortcuts.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home TMPDIR=$work/tmp XDG_CONFIG_HOME=$work/home/.config
export XDG_DATA_HOME=$work/home/.local/share LC_ALL=C
mkdir -p "$HOME/Desktop" "$TMPDIR" "$work/payload" "$work/elsewhere"
failures=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1"; failures=$((failures + 1)); fi; }

printf '#!/bin/sh\necho app\n' > "$work/payload/app.sh"
chmod +x "$work/payload/app.sh"
dest=$work/dest
menu=$XDG_DATA_HOME/applications
# Already there: a text of the user's under one shortcut's name, a link under
# another's, and a desktop entry of an earlier install under a third.
echo "my notes" > "$HOME/Desktop/Notes.desktop"
echo "not to be touched" > "$work/elsewhere/target.txt"
ln -s "$work/elsewhere/target.txt" "$HOME/Desktop/Linked.desktop"
printf '[Desktop Entry]\nName=Earlier install\n' > "$HOME/Desktop/Old.desktop"
cat > "$work/script.txt" <<EOF
Path=$dest
Silent=1
Shortcut=P, app.sh, ../../../../elsewhere/menu, , Climbs
Shortcut=P, app.sh, /abs, , Absolute
Shortcut=D, app.sh, , , Notes
Shortcut=D, app.sh, , , Linked
Shortcut=D, app.sh, , , Old
Shortcut=D, app.sh a\\b, , , Escaped
EOF
# Control characters in a shortcut's name and description (ESC, BEL, TAB,
# DEL, and the C1 control CSI in UTF-8): none reaches the file name or the
# Name= and Comment= values; each becomes '_'.
printf 'Shortcut=D, app.sh, , Says\033[31mhi\007\tand\177\302\233x, Bad\033[2Jname\302\233\n' >> "$work/script.txt"
(cd "$work/payload" && "$tuk" a -0 --script="$work/script.txt" --sfx="$module" "$work/s.sfx" app.sh > /dev/null)
chmod +x "$work/s.sfx"
"$work/s.sfx" /s > "$work/run.log" 2>&1 < /dev/null
check "the installer runs" "[ $? = 0 ] && [ -x $dest/app.sh ]"
check "a sub-folder climbing out makes nothing" \
  "[ -z \"\$(ls -A $work/elsewhere | grep -v target.txt)\" ] && [ ! -e /abs ] && ! find $HOME -name 'Climbs*' | grep -q ."
check "a user's file under a shortcut's name is kept" "[ \"\$(cat $HOME/Desktop/Notes.desktop)\" = 'my notes' ]"
check "a link under a shortcut's name is not written through" \
  "[ -L $HOME/Desktop/Linked.desktop ] && [ \"\$(cat $work/elsewhere/target.txt)\" = 'not to be touched' ]"
check "an earlier desktop entry is replaced by the new one" \
  "grep -qx 'Exec=\"$dest/app.sh\"' $HOME/Desktop/Old.desktop && ! grep -q 'Earlier install' $HOME/Desktop/Old.desktop"
# a\b as an argument: "a\\b" for the argument rules, each backslash doubled
# again for the string rules.
expected='Exec="'$dest'/app.sh" "a\\\\b"'
check "Exec escapes a backslash as four" "grep -qxF -- '$expected' $HOME/Desktop/Escaped.desktop"
check "control characters in a shortcut's name become '_'" \
  "[ -f '$HOME/Desktop/Bad_[2Jname_.desktop' ] && [ \"\$(ls $HOME/Desktop | grep -c Bad)\" = 1 ]"
check "Name= and Comment= hold no control character" \
  "grep -qxF 'Name=Bad_[2Jname_' '$HOME/Desktop/Bad_[2Jname_.desktop' && \
   grep -qxF 'Comment=Says_[31mhi__and__x' '$HOME/Desktop/Bad_[2Jname_.desktop' && \
   ! LC_ALL=C grep -q \"\$(printf '[\\001-\\010\\013-\\037\\177]')\" $HOME/Desktop/*.desktop"
[ "$failures" = 0 ] || { cat "$work/run.log"; ls -la "$HOME/Desktop"; cat "$HOME/Desktop/Escaped.desktop" 2>/dev/null; }
exit $((failures > 0))
