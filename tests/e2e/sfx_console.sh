#!/usr/bin/env bash
# What the Linux installer shows on a terminal (a pseudo-terminal from
# `script`): the welcome before the licence, HTML laid out as text, yes/no
# at the licence, a long licence a page at a time, typed destinations with
# ~ and $VAR, kept files, and a progress line that leaves nothing behind.
source "$(dirname "$0")/lib/installer.sh"

# typed NAME ANSWERS [ARGS...] : runs installer NAME on a pseudo-terminal
# with typed-ahead answers; the screen as it ends up (carriage returns
# applied) in NAME.out, exit code in $rc.
typed() {
  local name=$1 answers=$2
  shift 2
  (cd "$work" && printf "$answers" | script -qec "./$name.sfx $*" /dev/null > "$work/$name.raw" 2>&1); rc=$?
  python3 - "$work/$name.raw" > "$work/$name.out" <<'PY'
import sys
for raw in open(sys.argv[1], 'rb').read().decode('latin-1').split('\n'):
    line = []
    col = 0
    for c in raw:
        if c == '\r':
            col = 0
            continue
        if col < len(line):
            line[col] = c
        else:
            line.append(c)
        col += 1
    print(''.join(line).rstrip())
PY
}

echo "hello" > "$work/payload/readme.txt"

# ---- the welcome, then the licence; HTML as text; yes and no ----
make lic "Title=Demo Setup
Text
{
<p>Welcome to <b>Demo</b>.</p>
<p>It brings:</p><ul><li>a readme</li>
<li>nothing else</li></ul>
}
License=Demo licence
{
Use it &amp; enjoy.</b>
}
Path=./licdest
" readme.txt
typed lic 'yes\n\n\n'
check "yes accepts the licence" "[ $rc = 0 ] && [ -f '$work/licdest/readme.txt' ]"
welcome=$(grep -n '^Welcome to Demo\.$' "$work/lic.out" | cut -d: -f1)
licence=$(grep -n '^Demo licence$' "$work/lic.out" | cut -d: -f1)
check "the welcome comes before the licence" "[ -n '$welcome' ] && [ -n '$licence' ] && [ $welcome -lt $licence ]"
check "paragraphs start at the margin, list items with '- '" \
  "grep -qx 'It brings:' '$work/lic.out' && grep -qx -- '- a readme' '$work/lic.out' && grep -qx -- '- nothing else' '$work/lic.out'"
check "entities in the licence" "grep -qx 'Use it & enjoy.' '$work/lic.out'"
rm -rf "$work/licdest"
typed lic 'no\n'
check "no declines the licence" "[ $rc = 255 ] && [ ! -e '$work/licdest' ]"

# ---- a long licence, a page at a time ----
{ echo "Path=./longdest"; echo "License=Long"; echo "{"
  for i in $(seq 1 40); do echo "Licence line $i"; done; echo "}"; } > "$work/long.text"
make long "$(cat "$work/long.text")" readme.txt
export LINES=12
typed long '\nq\nyes\n\n\n'
check "a long licence is paged" "[ $rc = 0 ] && [ \$(grep -c -- '^-- more' '$work/long.out') = 2 ]"
check "q goes to the question" "grep -qx 'Licence line 20' '$work/long.out' && ! grep -qx 'Licence line 40' '$work/long.out'"
unset LINES

# ---- typed destinations: ~, $VAR, relative; remembered as full paths ----
make dest "Path=DestApp
SavePath
" readme.txt
export APPS=$work/apps
for case in "~/typed/a|$HOME/typed/a" "\$APPS/b|$work/apps/b" "\${APPS}c|$work/appsc" "rel/d|$work/rel/d"; do
  answer=${case%%|*} want=${case#*|}
  typed dest "$answer\n\n"
  check "destination '$answer' means $want" "[ $rc = 0 ] && [ -f '$want/readme.txt' ]"
  check "and is remembered so" "grep -q \"%DestApp	$want\$\" '$XDG_CONFIG_HOME/vexlor-sfx/destinations'"
done

# ---- a kept file says so ----
mkdir -p "$work/keepdest"; echo old > "$work/keepdest/readme.txt"
echo new > "$work/payload/other.txt"
make keep "Path=./keepdest
" readme.txt other.txt
(cd "$work" && ./keep.sfx < /dev/null > "$work/keep.out" 2>&1); rc=$?
check "a kept file: Skipping NAME (exists), not Extracting" \
  "[ $rc = 0 ] && grep -qx 'Skipping readme.txt (exists)' '$work/keep.out' && ! grep -q 'Extracting readme.txt' '$work/keep.out' && grep -qx 'Extracting other.txt' '$work/keep.out' && [ \"\$(cat '$work/keepdest/readme.txt')\" = old ]"
typed keep '\n\nn\ny\n'
check "answered no on a terminal: the same" "[ $rc = 0 ] && grep -q 'Skipping readme.txt (exists)$' '$work/keep.out' && grep -q 'Extracting other.txt$' '$work/keep.out'"

# ---- the progress line is erased completely ----
head -c 30000000 /dev/urandom > "$work/payload/big.bin"
make big "Path=./bigdest
" big.bin readme.txt
rm -f "$work/payload/big.bin"
typed big '\n\n'
check "big file installed" "[ $rc = 0 ] && [ -f '$work/bigdest/big.bin' ]"
check "a progress line was drawn" "grep -q '\\[#' '$work/big.raw'"
check "nothing of it stays on the screen" "! grep -q '%\\|\\[[#.]' '$work/big.out'"

finish
