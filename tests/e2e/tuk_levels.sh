#!/usr/bin/env bash
# tuk a at every level, with and without filters, plain and solid: tuk t and
# tuk x reproduce an executable, a 24-bit bitmap, 8- and 16-bit wave files,
# fixed-width records, text and noise. Filters make the filtered kinds
# smaller, PPMd at -5 makes text smaller than -3, noise is stored, a solid
# archive lists its files by extension then name, and bad PPMd options are
# usage errors. Usage: tuk_levels.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
tuk="$build/tuk"
work=$(mktemp -d "${TMPDIR:-/tmp}/tuk_levels.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir -p src/media src/code
cp "$build/tuksfx" src/code/tool.bin
python3 - <<'EOF'
import math, random, struct
random.seed(7)
# 24-bit bitmap, 200 x 150, smooth colours with a little noise.
w, h = 200, 150
row = (w * 3 + 3) & ~3
pixels = bytearray()
for y in range(h):
    line = bytearray()
    for x in range(w):
        line += bytes(((x + y + random.randrange(3)) & 255, (2 * x + random.randrange(3)) & 255,
                       (3 * y + random.randrange(3)) & 255))
    pixels += line + bytes(row - len(line))
header = b'BM' + struct.pack('<IHHI', 54 + len(pixels), 0, 0, 54)
info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open('src/media/picture.bmp', 'wb').write(header + info + pixels)

def wave(name, bits, channels, frames):
    data = bytearray()
    for i in range(frames):
        for c in range(channels):
            v = math.sin(i * (0.01 + 0.003 * c)) * 0.6 + random.uniform(-0.01, 0.01)
            if bits == 16:
                data += struct.pack('<h', int(v * 32000))
            else:
                data.append(int(128 + v * 120))
    fmt = struct.pack('<HHIIHH', 1, channels, 22050, 22050 * channels * bits // 8, channels * bits // 8, bits)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data
    open(name, 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
wave('src/media/stereo16.wav', 16, 2, 60000)
wave('src/media/mono8.wav', 8, 1, 80000)

# Records of 12 bytes: a counter, a slowly rising value, flags.
rec = bytearray()
for i in range(20000):
    rec += struct.pack('<IIHBB', i, 1000 + i * 3 + random.randrange(4), 7, i & 3, 0)
open('src/code/table.dat', 'wb').write(rec)

words = ['archive', 'stream', 'window', 'table', 'model', 'order', 'the', 'of', 'and', 'entry', 'block']
text = []
for i in range(30000):
    text.append(random.choice(words))
    if random.random() < 0.1:
        text.append('\n')
open('src/notes.txt', 'w').write(' '.join(text))
open('src/Readme.TXT', 'w').write('Read me first.\n' * 40)
open('src/noise.bin', 'wb').write(bytes(random.randrange(256) for _ in range(50000)))
EOF

fail() { echo "FAIL: $*" >&2; exit 1; }
size() { stat -c %s "$1"; }
# The packed size of one entry in tuk l (column 2).
packed_of() { "$tuk" l "$1" | NAME="$2" awk '$NF == ENVIRON["NAME"] { print $2 }'; }

check() {  # archive options...
  local name=$1
  shift
  "$tuk" a "$@" "$name" src > /dev/null
  "$tuk" t "$name" > /dev/null || fail "tuk t $name ($*)"
  rm -rf out
  mkdir out
  (cd out && "$tuk" x "../$name" > /dev/null) || fail "tuk x $name ($*)"
  diff -r src out/src > /dev/null || fail "contents differ after $name ($*)"
}

for level in 1 2 3 4 5; do
  check "l$level.tuk" -$level
  check "l${level}n.tuk" -$level --no-filters
  check "l${level}s.tuk" -$level --solid
  check "l${level}sn.tuk" -$level --solid --no-filters
done
check "o2.tuk" -5 --ppm-order 2 --ppm-mem 1
check "o64.tuk" -4 --ppm-order=64 --ppm-mem=8 --solid

# Filters pay where they are meant to.
for f in picture.bmp stereo16.wav mono8.wav; do
  with=$(packed_of l3.tuk "src/media/$f")
  without=$(packed_of l3n.tuk "src/media/$f")
  [ -n "$with" ] && [ "$with" -lt "$without" ] || fail "$f: $with bytes with filters, $without without"
done
for f in tool.bin table.dat; do
  with=$(packed_of l3.tuk "src/code/$f")
  without=$(packed_of l3n.tuk "src/code/$f")
  [ -n "$with" ] && [ "$with" -lt "$without" ] || fail "$f: $with bytes with filters, $without without"
done
[ "$(size l3s.tuk)" -lt "$(size l3sn.tuk)" ] || fail "solid: filters do not shrink the archive"

# PPMd at -5 beats LZ at -3 on text; the model order changes the result.
text3=$(packed_of l3.tuk 'src/notes.txt')
text5=$(packed_of l5.tuk 'src/notes.txt')
[ "$text5" -lt "$text3" ] || fail "notes.txt: $text5 bytes at -5, $text3 at -3"
[ "$(packed_of o2.tuk 'src/notes.txt')" != "$text5" ] || fail "--ppm-order 2 made no difference"

# Noise is stored (method m0) outside a solid stream.
# (The listing goes to a file first: grep -q stops reading early, which
# would fail the pipe.)
"$tuk" l l5.tuk > list5.txt
grep -q ' m0/[0-9]* .* src/noise\.bin$' list5.txt || fail "noise.bin is not stored"

# Solid order: files by extension (case ignored), then name; folders last.
"$tuk" l l3s.tuk | awk '$NF ~ /^src/ { print $NF }' > order.txt
cat > expected.txt <<'EOF'
src/code/tool.bin
src/noise.bin
src/media/picture.bmp
src/code/table.dat
src/Readme.TXT
src/notes.txt
src/media/mono8.wav
src/media/stereo16.wav
src/code
src/media
src
EOF
diff expected.txt order.txt || fail "solid order"

# Bad PPMd options are usage errors (7).
for bad in "--ppm-order 1" "--ppm-order 65" "--ppm-order x" "--ppm-mem 0" "--ppm-mem 257" "--ppm-mem=" "--ppm-order"; do
  set +e
  # shellcheck disable=SC2086
  "$tuk" a -5 $bad bad.tuk src > /dev/null 2>&1
  code=$?
  set -e
  [ "$code" = 7 ] || fail "tuk a $bad ended with $code"
done
[ ! -e bad.tuk ] || fail "an archive was written despite a bad option"
echo "tuk levels: all checks passed"
