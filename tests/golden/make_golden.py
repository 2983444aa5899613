#!/usr/bin/env python3
"""Golden archives: a small input tree that exercises every method and
filter, and the archives our writer makes of it.

  make_golden.py inputs DIR          writes the input tree into DIR
  make_golden.py pack TUK DIR OUT    packs DIR with TUK into OUT/<name>.tuk
  make_golden.py list                the golden names with their tuk options

The tree is computed (no randomness from the system), every file's mode is
set, and packing runs with SOURCE_DATE_EPOCH, so the same writer gives the
same bytes. The archives in this folder were made with `pack`; the test
(tests/e2e/golden.sh) packs again and compares byte for byte, and extracts
the kept archives and compares with the tree. After an intended change of
the writer's output: python3 tests/golden/make_golden.py update TUK
"""
import math
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
EPOCH = "1700000000"
PASSWORD = "golden pass"

# name -> tuk options; encrypted archives hold a random salt, so only their
# extraction is pinned (writer=False).
GOLDENS = [
    ("store", ["-0"], True),
    ("lz1", ["-1"], True),
    ("lz3", ["-3"], True),
    ("lz3-solid", ["-3", "--solid"], True),
    ("lz3-nofilters", ["-3", "--no-filters"], True),
    ("lz5", ["-5"], True),
    ("lz5-solid", ["-5", "--solid"], True),
    ("comment", ["-3", "--script=@SCRIPT@"], True),
    ("aes", ["-3", "-p", PASSWORD], False),
    ("aes-headers", ["-3", "-p", PASSWORD, "--encrypt-headers"], False),
]

SCRIPT = "Title=Golden\nPath=golden\nSilent=1\nOverwrite=1\n"


class Lcg:
    """A fixed 32-bit generator: the same bytes on every system."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.state >> 8

    def below(self, n):
        return self.next() % n


def text(size):
    words = ("the archive holds every file of the tree with its name time and "
             "attributes an installer reads its script from the comment and runs "
             "setup after the files are written compression finds repeated strings "
             "and codes them with short prefix codes").split()
    r, out, line = Lcg(7), [], []
    while sum(len(x) + 1 for x in out) < size:
        line.append(words[r.below(len(words))])
        if len(line) >= 8 + r.below(6):
            out.append(" ".join(line).capitalize() + ".")
            line = []
    return ("\n".join(out) + "\n").encode()[:size]


def records(count):
    # 16-byte records whose fields grow slowly: a column delta shrinks them.
    out = bytearray()
    r = Lcg(11)
    a = b = 0
    for i in range(count):
        a += 3 + r.below(2)
        b += r.below(5)
        out += struct.pack("<IIHHI", a, i * 7, b & 0xFFFF, 0x55AA, 0xC0DE0000 + (i & 0xFF))
    return bytes(out)


def bitmap(width, height):
    row = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(height):
        line = bytearray()
        for x in range(width):
            line += bytes(((x * 5 + y) & 0xFF, (y * 7) & 0xFF, (x * y) & 0xFF))
        pixels += line + bytes(row - len(line))
    header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + bytes(pixels)


def wave(samples):
    data = b"".join(struct.pack("<h", int(12000 * math.sin(i / 9.0)) + (i % 7)) for i in range(samples))
    fmt = struct.pack("<HHIIHH", 1, 1, 22050, 44100, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def elf(size):
    # An x86-64 ELF header followed by code-like bytes with many near calls.
    head = bytearray(64)
    head[0:4] = b"\x7fELF"
    head[4], head[5], head[6] = 2, 1, 1
    struct.pack_into("<HH", head, 16, 2, 62)
    r, body = Lcg(23), bytearray()
    while len(head) + len(body) < size:
        body += bytes((0x48, 0x89, 0xC7 + r.below(8)))
        body += b"\xe8" + struct.pack("<i", 0x400 * r.below(64) - len(body))
        body += bytes(r.below(256) for _ in range(r.below(6)))
    return bytes(head + body)[:size]


def noise(size):
    r = Lcg(99)
    return bytes(r.next() & 0xFF for _ in range(size))


FILES = {
    "docs/readme.txt": lambda: text(12000),
    "docs/notes.txt": lambda: text(3000)[::-1],
    "data/records.bin": lambda: records(1024),
    "data/noise.bin": lambda: noise(2048),
    "media/image.bmp": lambda: bitmap(48, 32),
    "media/sound.wav": lambda: wave(5000),
    "bin/prog": lambda: elf(16384),
    "empty.txt": lambda: b"",
}
FOLDERS = ["docs", "data", "media", "bin", "empty"]


def write_inputs(root):
    os.makedirs(root, exist_ok=True)
    for folder in FOLDERS:
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    for name, make in FILES.items():
        path = os.path.join(root, name)
        with open(path, "wb") as f:
            f.write(make())
        os.chmod(path, 0o755 if name.startswith("bin/") else 0o644)
    for folder in FOLDERS:
        os.chmod(os.path.join(root, folder), 0o755)
    with open(os.path.join(root, "..", "golden-script.txt"), "w") as f:
        f.write(SCRIPT)


def pack(tuk, root, out):
    os.makedirs(out, exist_ok=True)
    env = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH, TZ="UTC")
    env.pop("TUK_PASSWORD", None)
    script = os.path.abspath(os.path.join(root, "..", "golden-script.txt"))
    for name, options, _ in GOLDENS:
        archive = os.path.abspath(os.path.join(out, name + ".tuk"))
        if os.path.exists(archive):
            os.remove(archive)
        opts = [o.replace("@SCRIPT@", script) for o in options]
        subprocess.run([tuk, "a", *opts, archive, *sorted(FOLDERS), "empty.txt"], cwd=root, env=env,
                       check=True, stdout=subprocess.DEVNULL)


def main(argv):
    if len(argv) >= 2 and argv[1] == "inputs":
        write_inputs(argv[2])
    elif len(argv) >= 2 and argv[1] == "pack":
        pack(argv[2], argv[3], argv[4])
    elif len(argv) >= 2 and argv[1] == "list":
        for name, options, writer in GOLDENS:
            print(name, "writer" if writer else "reader", PASSWORD if "-p" in options else "-")
    elif len(argv) >= 2 and argv[1] == "update":
        with tempfile.TemporaryDirectory() as work:
            write_inputs(os.path.join(work, "tree"))
            pack(os.path.abspath(argv[2]), os.path.join(work, "tree"), HERE)
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
