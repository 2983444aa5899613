#!/usr/bin/env bash
# The replace question on a terminal (a pseudo-terminal from `script`) in
# tuk x and in the Linux installer: the same keys, and each answer does the
# same in both. Three files exist already at the destination; the answers
# are typed ahead.
source "$(dirname "$0")/lib/installer.sh"

for f in a.txt b.txt c.txt; do echo "new $f" > "$work/payload/$f"; done
make same "Path=./dest
" a.txt b.txt c.txt
(cd "$work/payload" && "$tuk" a -0 "$work/same.tuk" a.txt b.txt c.txt > /dev/null) || fail "packing same.tuk"

# run PROGRAM ANSWERS: a fresh destination holding old copies of the three
# files; PROGRAM runs there on a pseudo-terminal. Screen in $work/run.out,
# exit code in $rc, the files' first words in $state ("old new old ...").
run() {
  rm -rf "$work/dest" && mkdir -p "$work/dest"
  for f in a.txt b.txt c.txt; do echo "old $f" > "$work/dest/$f"; done
  local command
  case $1 in
    tuk) command="cd '$work/dest' && '$tuk' x '$work/same.tuk'" ;;
    sfx) command="cd '$work' && ./same.sfx"; answers="\n\n$2" ;;  # destination, install
  esac
  [ "$1" = tuk ] && answers=$2
  printf "$answers" | script -qec "$command" /dev/null > "$work/run.out" 2>&1; rc=$?
  state=$(for f in a.txt b.txt c.txt; do cut -d' ' -f1 "$work/dest/$f" 2>/dev/null || echo none; done | paste -sd' ')
  [ -e "$work/dest/renamed.txt" ] && state="$state renamed"
  questions=$(grep -o '\[y\]es, \[n\]o, \[a\]ll, ne\[v\]er, \[r\]ename, \[c\]ancel: ' "$work/run.out" | wc -l)
}

# Nothing extracted at all (every file kept) ends with 1, as any run that
# extracts nothing.
#   answers | exit code | files after | times the keys were shown
while IFS='|' read -r answers want_rc want_state want_questions; do
  for program in tuk sfx; do
    run $program "$answers"
    check "$program, answers '$answers': exit code $want_rc (got $rc)" "[ $rc = $want_rc ]"
    check "$program, answers '$answers': files $want_state (got $state)" "[ '$state' = '$want_state' ]"
    check "$program, answers '$answers': the keys $want_questions times (got $questions)" "[ $questions = $want_questions ]"
  done
done <<'EOF'
y\nn\ny\n|0|new old new|3
a\n|0|new new new|1
v\n|1|old old old|1
n\nv\n|1|old old old|2
e\nv\n|1|old old old|2
n\nYES\nall\n|0|old new new|3
never\n|1|old old old|1
r\nrenamed.txt\nn\nn\n|0|old old old renamed|3
r\n\nn\nn\nn\n|1|old old old|4
c\n|255|old old old|1
EOF

finish
