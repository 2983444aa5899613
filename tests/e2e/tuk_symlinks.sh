#!/usr/bin/env bash
# tuk a stores symbolic links as links (by default, and with --symlinks): a
# tree with relative links comes back with the same links, tuk l shows them
# as links, links that lead out of the destination are not made (9); -L and
# --follow follow them, as does a Windows installer. Usage: tuk_symlinks.sh BUILD_DIR
set -u
build=$(cd "${1:?build folder}" && pwd)
tuk=$build/tuk
work=$(mktemp -d "${TMPDIR:-/tmp}/vx_symlinks.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"
cd "$work"
fail=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then echo "FAIL: $1: expected [$2], got [$3]"; fail=1; fi
}

mkdir -p tree/dir/sub
echo file > tree/dir/file.txt
echo deep > tree/dir/sub/deep.txt
#   link (below tree) | text
links='to_file|dir/file.txt
to_dir|dir
dir/sub/up|../file.txt
dir/sub/here|.
dangling|dir/none'
while IFS='|' read -r link text; do ln -s "$text" "tree/$link"; done <<< "$links"

# The round trip: every link comes back as a link with its text, and
# nothing is stored twice through the link to a folder.
check "a --symlinks" 0 "$("$tuk" a --symlinks roundtrip.tuk tree > /dev/null 2>&1; echo $?)"
mkdir out
check "x" 0 "$("$tuk" x roundtrip.tuk -C out > /dev/null 2>&1; echo $?)"
while IFS='|' read -r link text; do
  check "link $link" "$text" "$(readlink "out/tree/$link")"
done <<< "$links"
check "files" "file deep" "$(cat out/tree/dir/file.txt out/tree/dir/sub/deep.txt | tr '\n' ' ' | sed 's/ $//')"
check "nothing walked through to_dir" "" "$(find out/tree -path '*to_dir/*')"
check "reading through the links" "file" "$(cat out/tree/dir/sub/up)"

# tuk l shows a link as one, with its text.
"$tuk" l roundtrip.tuk > list.log
grep -q ' lrwxrwxrwx .* tree/to_file -> dir/file.txt$' list.log || { echo "FAIL: l shows the link"; fail=1; }
grep -q ' -rw.* tree/dir/file.txt$' list.log || { echo "FAIL: l shows the file"; fail=1; }

# Links are stored as links without an option, as with --symlinks.
check "a stores links by default" 0 "$("$tuk" a default.tuk tree > /dev/null 2>&1; echo $?)"
"$tuk" l default.tuk > default.log
check "the same entries as --symlinks" "$(awk '{ print $6, $NF }' list.log)" "$(awk '{ print $6, $NF }' default.log)"

# Links are followed with -L or --follow (the dangling one is skipped with a
# warning, as before).
check "a --follow" 1 "$("$tuk" a --follow followed.tuk tree > /dev/null 2>&1; echo $?)"
check "a -L" 1 "$("$tuk" a -L --new followed.tuk tree > /dev/null 2> err.log; echo $?)"
mkdir followed
"$tuk" x followed.tuk -C followed > /dev/null 2>&1
check "followed link is a file" "file" "$( [ -L followed/tree/to_file ] || cat followed/tree/to_file)"
# A folder is stored once, under its own name: a link to it is skipped.
check "the folder under its own name" "deep" "$(cat followed/tree/dir/sub/deep.txt)"
check "the link to it skipped" "" "$( [ -e followed/tree/to_dir ] && echo stored)"
grep -qxF "tuk: skipped tree/to_dir: the folder is stored already" err.log || { echo "FAIL: to_dir"; cat err.log; fail=1; }

# Folders joined by links in many ways (each of 22 holds two links to the
# next, 4 million paths to the last): each folder is stored once, a folder
# reached again is skipped with a warning, links followed or stored.
mkdir -p graph/d0
for i in $(seq 0 21); do
  mkdir -p "graph/d$((i + 1))"
  ln -s "../d$((i + 1))" "graph/d$i/a"
  ln -s "../d$((i + 1))" "graph/d$i/b"
done
echo leaf > graph/d22/leaf.txt
check "a graph of links" 1 "$(timeout 60 "$tuk" a -L -0 graph.tuk graph/d0 > /dev/null 2> err.log; echo $?)"
check "each folder reached again skipped" 22 "$(grep -c ': the folder is stored already$' err.log)"
check "the leaf stored once" 1 "$("$tuk" l graph.tuk | grep -c 'leaf.txt$')"
check "a folder named twice" 1 "$(timeout 60 "$tuk" a twice.tuk graph/d22 graph/d22 > /dev/null 2> err.log; echo $?)"
grep -qxF "tuk: skipped graph/d22: the folder is stored already" err.log || { echo "FAIL: named twice"; cat err.log; fail=1; }
check "stored once" 1 "$("$tuk" l twice.tuk | grep -c 'leaf.txt$')"

# A Windows installer cannot make links: --sfx=windows (or a module named
# .exe) follows them, and says so; --symlinks still stores them.
head -c 3000 /dev/urandom > module.exe
check "--sfx with a Windows module" 1 "$("$tuk" a --sfx=module.exe win.exe tree > /dev/null 2> err.log; echo $?)"
check "it says the links were followed" 1 \
  "$(grep -c '^tuk: [0-9]* links were followed: a Windows installer cannot make links, so it holds what they lead to$' err.log)"
check "no link stored" 0 "$("$tuk" l win.exe | grep -c ' lrwx')"
check "--symlinks stores them for it" 5 "$("$tuk" a --new --symlinks --sfx=module.exe win.exe tree > /dev/null 2>&1; "$tuk" l win.exe | grep -c ' lrwx')"

# Links that would lead out of the destination are not made; the rest is.
mkdir -p esc/inner
echo kept > esc/inner/kept.txt
#   link | text
escapes='absolute|/etc/passwd
climbs|../outside
inner/climbs|../../outside
back_out|inner/../..'
while IFS='|' read -r link text; do ln -s "$text" "esc/$link"; done <<< "$escapes"
(cd esc && "$tuk" a --symlinks ../esc.tuk . > /dev/null 2>&1)
mkdir escout
check "x of escaping links" 9 "$("$tuk" x esc.tuk -C escout > /dev/null 2> err.log; echo $?)"
while IFS='|' read -r link text; do
  check "$link not made" "" "$( [ -e "escout/$link" ] || [ -L "escout/$link" ] && echo made)"
  grep -qxF "Cannot create $work/escout/$link -> $text" err.log || { echo "FAIL: message for $link"; fail=1; }
done <<< "$escapes"
check "the rest extracted" kept "$(cat escout/inner/kept.txt)"

exit $fail
