#!/usr/bin/env bash
# What the Linux installer says, as a Linux user reads it: no Windows
# wording, the system's reason on every "Cannot ..." line, a closing line,
# the licence lines, Setup naming a document (xdg-open or a reason, exit
# 10), the program folder of relative Path values, a terminal shortcut, and
# exit codes as --help tells them.
source "$(dirname "$0")/lib/installer.sh"

run() { # NAME ARGS...: no terminal; output in NAME.out, exit code in $rc
  local name=$1
  shift
  (cd "$work" && "./$name.sfx" "$@" < /dev/null > "$work/$name.out" 2>&1); rc=$?
}
typed() { # NAME ANSWERS ARGS...: typed-ahead answers on a pseudo-terminal
  local name=$1 answers=$2
  shift 2
  (cd "$work" && printf "$answers" | script -qec "./$name.sfx $*" /dev/null > "$work/$name.out" 2>&1); rc=$?
}

mkdir -p "$work/payload/docs"
echo "hello" > "$work/payload/readme.txt"
echo "guide" > "$work/payload/docs/guide.txt"
printf '#!/bin/sh\necho tool\n' > "$work/payload/tool.sh"
chmod +x "$work/payload/tool.sh"

# ---- no Windows wording; reasons on the "Cannot" lines ----
make files "Path=$work/dest
" readme.txt docs
mkdir -p "$work/dest"
echo x > "$work/dest/docs"  # a file where a folder goes
run files /s
check "a file that cannot be created: exit 9, the reason on its line" \
  "[ $rc = 9 ] && grep -qx 'Cannot create $work/dest/docs/guide.txt: Not a directory' '$work/files.out'"
check "the summary speaks neither of Windows nor of an information window" \
  "grep -q 'could not be created' '$work/files.out' && ! grep -qi 'windows\|information window\|reboot' '$work/files.out'"
check "each message is one line" "! grep -qx 'Please.*' '$work/files.out'"
rm -rf "$work/dest"
printf 'x' > "$work/plainfile"
run files /s --target "$work/plainfile/sub"
check "a destination that cannot be made: exit 1 (as --help says), one line with the reason" \
  "[ $rc = 1 ] && [ \$(wc -l < '$work/files.out') = 1 ] && grep -q 'folder is not accessible: Not a directory$' '$work/files.out'"

# ---- the closing line ----
run files /s
check "a finished install ends with one line: where, how many, how long" \
  "[ $rc = 0 ] && tail -1 '$work/files.out' | grep -qx 'Done: 3 files and folders installed in $work/dest, in [0-9.]* s.'"
run files /s
check "a second run keeps the files and says so in the closing line" \
  "[ $rc = 0 ] && tail -1 '$work/files.out' | grep -q ', 2 existing kept, in '"
run files /s --quiet
check "--quiet leaves the closing line out" "[ $rc = 0 ] && [ ! -s '$work/files.out' ]"
rm -rf "$work/dest"

# ---- the licence: declined at the terminal, or no terminal ----
make lic "Path=$work/dest
License=Terms
{
Be nice.
}
" readme.txt
typed lic 'no\n'
check "a declined licence: one line, exit 255, nothing installed" \
  "[ $rc = 255 ] && grep -q 'The licence was declined: nothing was installed.' '$work/lic.out' && [ ! -e '$work/dest' ]"
run lic
check "without a terminal the licence message names /s" \
  "[ $rc = 255 ] && grep -q 'or with /s to accept it' '$work/lic.out' && [ ! -e '$work/dest' ]"

# ---- Setup naming a document ----
make doc "Path=$work/dest
Setup=readme.txt
" readme.txt
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "opened $*" > "%s/opened"\n' "$work" > "$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
(cd "$work" && PATH="$work/bin:$PATH" ./doc.sfx /s < /dev/null > "$work/doc.out" 2>&1); rc=$?
check "a document for Setup is opened with xdg-open" \
  "[ $rc = 0 ] && grep -qx 'opened $work/dest/readme.txt' '$work/opened'"
rm -rf "$work/dest"
(cd "$work" && PATH=/nonexistent /bin/sh -c './doc.sfx /s' < /dev/null > "$work/doc.out" 2>&1); rc=$?
check "without xdg-open: exit 10 and a line that says why" \
  "[ $rc = 10 ] && grep -q '^Cannot start .*readme.txt: it is not a program, and xdg-open (which opens documents) is not installed$' '$work/doc.out'"
rm -rf "$work/dest"

# ---- relative Path: /opt for root, ~/.local/opt for others ----
make rel "Path=RelApp
" readme.txt
(cd "$work" && unset VEXLOR_SFX_PROGRAMS && printf '\nc\n' | script -qec ./rel.sfx /dev/null > "$work/rel.out" 2>&1)
if [ "$(id -u)" = 0 ]; then folder=/opt/RelApp; else folder=$HOME/.local/opt/RelApp; fi
check "a relative Path is offered below the program folder ($folder), nothing made on Cancel" \
  "grep -q 'Destination folder \[$folder\]' '$work/rel.out' && [ ! -e '$folder' ]"
run rel /s
check "VEXLOR_SFX_PROGRAMS names the program folder" "[ $rc = 0 ] && [ -f '$VEXLOR_SFX_PROGRAMS/RelApp/readme.txt' ]"

# ---- a shortcut that asks for a terminal ----
make term "Path=$work/dest
Shortcut=P:terminal, tool.sh, , A console tool, Tool
Shortcut=P, readme.txt, , Notes, Notes
" tool.sh readme.txt
run term /s
entry="$XDG_DATA_HOME/applications/Tool.desktop"
check "Shortcut=P:terminal makes a desktop entry with Terminal=true" \
  "[ $rc = 0 ] && grep -qx 'Terminal=true' '$entry' && grep -q '^Exec=.*tool.sh' '$entry'"
check "a shortcut without it has no Terminal line" "! grep -q '^Terminal' '$XDG_DATA_HOME/applications/Notes.desktop'"
rm -rf "$work/dest"

# ---- exit codes as --help tells them ----
cp "$module" "$work/bare.sfx"
for args in "/s" "" "--list" "--check"; do
  run bare $args
  check "a module without an archive ('$args'): exit 6, one line" \
    "[ $rc = 6 ] && [ \$(wc -l < '$work/bare.out') = 1 ] && grep -q 'unknown format or damaged' '$work/bare.out'"
done
run files --help
for code in 0 1 2 3 5 6 7 8 9 10 255; do
  check "--help tells exit code $code" "tr '\n' ' ' < '$work/files.out' | grep -Eq '(codes:|;) $code '"
done

finish
