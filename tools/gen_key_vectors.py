#!/usr/bin/env python3
"""Writes tests/crypto/key_vectors.inc: expected keys and vectors of the
password-based key derivation, computed independently of the C++ code.

keepInput true is plain SHA-1 over the stream of round inputs (hashlib).
keepInput false hashes the same stream, except that every whole 64-byte block
that an update takes straight from the password buffer is replaced, after it
has been hashed, by its message schedule words W[64..79] (little-endian), and
later rounds hash the buffer as it then is. The schedule of a block does not
depend on the hash state, so this needs no SHA-1 of our own; a literal
pure-Python SHA-1 with the same in-place update checks that shortcut on
shortened derivations before anything is written.

Usage: tools/gen_key_vectors.py > tests/crypto/key_vectors.inc
"""
import hashlib
import struct
import sys

ROUNDS = 0x40000
UNITS = 126


def rol(x, n):
    return ((x << n) | (x >> (32 - n))) & 0xFFFFFFFF


def schedule_tail(block):
    """W[64..79] of a 64-byte block, as 64 bytes of little-endian words."""
    w = list(struct.unpack(">16I", block))
    for t in range(16, 80):
        w.append(rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1))
    return struct.pack("<16I", *w[64:80])


def derive_stream(data, keep, rounds=ROUNDS):
    buf = bytearray(data)
    step = rounds // 16
    h = hashlib.sha1()
    total = 0
    iv = bytearray(16)
    for i in range(rounds):
        n = len(buf)
        j = total % 64
        if not keep and j + n >= 64 and (64 - j) + 64 <= n:
            pos = 64 - j
            h.update(bytes(buf[:pos]))
            while pos + 64 <= n:
                block = bytes(buf[pos:pos + 64])
                h.update(block)
                buf[pos:pos + 64] = schedule_tail(block)
                pos += 64
            h.update(bytes(buf[pos:]))
        else:
            h.update(bytes(buf))
        h.update(bytes([i & 0xFF, (i >> 8) & 0xFF, (i >> 16) & 0xFF]))
        total += n + 3
        if i % step == 0:
            iv[i // step] = h.copy().digest()[19]  # low byte of word 4
    d = h.digest()
    key = b"".join(d[4 * k:4 * k + 4][::-1] for k in range(4))
    return bytes(key), bytes(iv)


class LiteralSha1:
    """SHA-1 written out as the C++ update works, in-place transform included."""

    def __init__(self):
        self.state = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0]
        self.count = 0
        self.block = bytearray(64)

    def copy(self):
        c = LiteralSha1()
        c.state, c.count, c.block = list(self.state), self.count, bytearray(self.block)
        return c

    def transform(self, buf, off, keep):
        src = bytes(buf[off:off + 64])
        w = list(struct.unpack(">16I", src))
        for t in range(16, 80):
            w.append(rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1))
        a, b, c, d, e = self.state
        for t in range(80):
            if t < 20:
                f, k = (b & c) | (~b & d), 0x5A827999
            elif t < 40:
                f, k = b ^ c ^ d, 0x6ED9EBA1
            elif t < 60:
                f, k = (b & c) | (b & d) | (c & d), 0x8F1BBCDC
            else:
                f, k = b ^ c ^ d, 0xCA62C1D6
            a, b, c, d, e = (rol(a, 5) + f + e + k + w[t]) & 0xFFFFFFFF, a, rol(b, 30), c, d
        self.state = [(x + y) & 0xFFFFFFFF for x, y in zip(self.state, [a, b, c, d, e])]
        if not keep:
            buf[off:off + 64] = struct.pack("<16I", *w[64:80])

    def update(self, data, keep):
        j = (self.count >> 3) & 63
        self.count += 8 * len(data)
        i = 0
        if j + len(data) >= 64:
            i = 64 - j
            self.block[j:64] = data[:i]
            self.transform(self.block, 0, keep)
            while i + 64 <= len(data):
                self.transform(data, i, keep)
                i += 64
            j = 0
        self.block[j:j + len(data) - i] = data[i:]

    def final(self, keep):
        length = struct.pack(">Q", self.count)
        self.update(bytearray(b"\x80"), keep)
        while (self.count & 0x1F8) != 0x1C0:
            self.update(bytearray(b"\x00"), keep)
        self.update(bytearray(length), keep)
        return list(self.state)


def derive_literal(data, keep, rounds):
    buf = bytearray(data)
    step = rounds // 16
    h = LiteralSha1()
    iv = bytearray(16)
    for i in range(rounds):
        h.update(buf, keep)
        h.update(bytearray([i & 0xFF, (i >> 8) & 0xFF, (i >> 16) & 0xFF]), keep)
        if i % step == 0:
            iv[i // step] = h.copy().final(keep)[4] & 0xFF
    words = h.final(keep)
    key = b"".join(struct.pack("<I", words[k]) for k in range(4))
    return bytes(key), bytes(iv)


def hash_input(password, salt):
    units = password.encode("utf-16-le")[:2 * UNITS]
    return units + (salt or b"")


def c_string(text):
    out = []
    for ch in text:
        if ch in '\\"':
            out.append("\\" + ch)
        elif 0x20 <= ord(ch) < 0x7F:
            out.append(ch)
        elif ord(ch) < 0x10000:
            out.append("\\u%04x" % ord(ch))
        else:
            out.append("\\U%08x" % ord(ch))
    return 'u"' + "".join(out) + '"'


SALTS = [bytes.fromhex("0102030405060708"), bytes.fromhex("f0e1d2c3b4a59687")]

CASES = [
    # (password, salt, keepInput values)
    ("password", SALTS[0], (True, False)),
    ("password", None, (True, False)),
    ("password", SALTS[1], (True,)),
    ("p\u00e4ssw\u00f6rd\u20ac", SALTS[0], (True, False)),
    ("\u043f\u0430\u0440\u043e\u043b\u044c", SALTS[1], (True,)),
    ("\u5bc6\u7801\u30c6\u30b9\u30c8", None, (True,)),
    ("key\U0001F511", SALTS[0], (True,)),
    ("A" * 28, SALTS[0], (True, False)),
    ("0123456789abcdefghijklmnopqrstuvwxyz"[:29], SALTS[0], (True, False)),
    ("0123456789abcdefghijklmnopqrstuvwxyz"[:29], None, (True, False)),
    (("Correct horse battery staple " * 3)[:60], SALTS[1], (True, False)),
    (("Correct horse battery staple " * 3)[:60], None, (True, False)),
    ("\u0436" * 40, SALTS[0], (True, False)),
    ("".join(chr(0x21 + (i * 7) % 94) for i in range(126)), SALTS[0], (True, False)),
    ("".join(chr(0x21 + (i * 7) % 94) for i in range(127)), SALTS[0], (True, False)),
    ("".join(chr(0x21 + (i * 7) % 94) for i in range(126)), None, (False,)),
    ("b" * 125 + "\U0001F511", SALTS[1], (True,)),  # cut inside a surrogate pair
]


def self_check():
    for password, salt in [("0123456789abcdefghijklmnopqrstuvwxyz"[:29], SALTS[0]),
                           (("Correct horse battery staple " * 3)[:60], None),
                           ("\u0436" * 40, SALTS[1])]:
        data = hash_input(password, salt)
        for keep in (True, False):
            if derive_stream(data, keep, 1024) != derive_literal(data, keep, 1024):
                sys.exit("self-check failed for %r keepInput=%s" % (password, keep))
        if derive_stream(data, True, 1024) == derive_stream(data, False, 1024):
            sys.exit("self-check: overwrite had no effect for %r" % password)


def main():
    self_check()
    print("// Generated by tools/gen_key_vectors.py; do not edit.")
    print("// {password (UTF-16), salt (hex, empty: none), keepInput, key (hex), iv (hex)}")
    for password, salt, keeps in CASES:
        for keep in keeps:
            key, iv = derive_stream(hash_input(password, salt), keep)
            print('{%s, "%s", %s, "%s", "%s"},' % (c_string(password), salt.hex() if salt else "",
                                                  "true" if keep else "false", key.hex(), iv.hex()))


if __name__ == "__main__":
    main()
