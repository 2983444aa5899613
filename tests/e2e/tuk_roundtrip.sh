#!/usr/bin/env bash
# tuk a -0 then tuk x reproduces a 100 MB tree byte for byte, with
# modification times (to 100 ns) and permission bits; tuk l and tuk t agree
# with it. Usage: tuk_roundtrip.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
tuk="$build/tuk"
work=$(mktemp -d "${TMPDIR:-/tmp}/tuk_roundtrip.XXXXXX")
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
umask 022

# The tree: 100 MB in a few large files and many small ones, deep folders,
# empty files and folders, names with spaces and outside ASCII.
mkdir -p src/big "src/deep/a/b/c/d/e/f/g/h" src/many src/empty-dir "src/with space" src/ünï
head -c 40000000 /dev/urandom > src/big/one.bin
head -c 30000000 /dev/urandom > src/big/two.bin
head -c 20000000 /dev/urandom > "src/with space/three part.bin"
for i in $(seq 1 400); do head -c $((i * 125)) /dev/urandom > "src/many/f$i.dat"; done
: > src/empty.txt
echo deep > src/deep/a/b/c/d/e/f/g/h/leaf.txt
echo "😀 astral" > "src/ünï/😀.txt"
chmod 600 src/big/two.bin
chmod 750 src/deep/a/b
chmod 444 src/empty.txt
chmod 755 src/many/f1.dat
# Times with a 100-ns part, folders last (their contents changed them).
n=0
while IFS= read -r -d '' f; do
  n=$((n + 1))
  touch -h -d "2019-0$((n % 9 + 1))-1$((n % 9)) 1$((n % 10)):2$((n % 10)):3$((n % 10)).$((1000000 + n * 7))00" "$f"
done < <(find src -depth -print0)

"$tuk" a -0 t.tuk src > add.log
mkdir out
(cd out && "$tuk" x ../t.tuk > ../extract.log)

# Content, then times and permissions of every file and folder.
diff -r src out/src
snapshot() { (cd "$1" && find . -printf '%P %m %TY-%Tm-%Td %TT\n' | sed 's/\(\.[0-9]\{7\}\)[0-9]*/\1/' | sort); }
diff <(snapshot src) <(snapshot out/src)

# tuk l lists every entry once, with the sizes on disk.
"$tuk" l t.tuk > list.log
entries=$(find src | wc -l)
listed=$(grep -c ' src' list.log || true)
[ "$listed" -eq "$entries" ] || { echo "l lists $listed entries, the tree has $entries"; exit 1; }
total=$(tail -n 1 list.log | awk '{print $1}')
bytes=$(find src -type f -printf '%s\n' | awk '{s += $1} END {print s}')
[ "$total" -eq "$bytes" ] || { echo "l total $total, files hold $bytes"; exit 1; }

# tuk t decodes the same entries and writes nothing.
mkdir tdir
(cd tdir && "$tuk" t ../t.tuk > ../test.log)
[ -z "$(ls -A tdir)" ] || { echo "t wrote files"; exit 1; }
cut -c94- list.log | sed '1d;$d' | sort > listed-names
sed -n 's/^Testing //p' test.log | sort > tested-names
diff listed-names tested-names
echo "round trip of $(du -sb src | cut -f1) bytes in $entries entries: ok"
