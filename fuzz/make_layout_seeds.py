#!/usr/bin/env python3
"""Writes the layout fuzz target's seed inputs into fuzz/corpus/layout.

The encoding mirrors fuzz/LayoutFuzzInput.cc: one opcode byte per step,
numbers as a selector byte (0-31 a table of special values, 32-223 a 16-bit
integer times 1, 0.01, 0.1 or 10, 224-255 eight raw bytes)."""
import os
import struct
import sys

SPECIAL = {0: 0, 1: 1, 12: 5, 72: 6, 612: 7, 792: 8, 1e9: 9, -1e9: 10, 4e6: 11, 1e30: 12, -1e30: 13,
           1e300: 14, -1e300: 15, 'tiny': 16, 'denorm': 17, 'max': 18, 'inf': 20, '-inf': 21, 'nan': 22}


def num(v):
    if v in SPECIAL and not isinstance(v, bool):
        return bytes([SPECIAL[v]])
    if isinstance(v, int) and -32768 <= v <= 32767:
        return bytes([32]) + struct.pack('>h', v)
    if isinstance(v, float) and v * 10 == int(v * 10) and -3276 <= v <= 3276:
        return bytes([34]) + struct.pack('>h', int(round(v * 10)))
    raw = struct.unpack('>Q', struct.pack('>d', float(v)))[0]
    return bytes([224]) + struct.pack('>II', raw >> 32, raw & 0xffffffff)


def page(x1=0, y1=0, x2=612, y2=792, rotate=0):
    return num(x1) + num(y1) + num(x2) + num(y2) + bytes([rotate])


def font(index, size):
    return bytes([3, index]) + num(size)


def grid(lines, per_line, x0, y0, step, advance, gap_every=5):
    return bytes([7, (lines - 1) % 32, (per_line - 1) % 64]) + num(x0) + num(y0) + num(step) + num(advance) + \
        bytes([(gap_every - 2) % 8])


def run(text, x, y, advance):
    return bytes([6, len(text) - 1]) + num(x) + num(y) + num(advance) + bytes(text)


def turn(quarter, scale, e=0, f=0):
    return bytes([2, quarter]) + num(scale) + num(e) + num(f)


def char(x, y, dx, dy, code, us, space=False):
    lengths = {0: 0, 1: 1, 2: 4, 3: 5, 4: 6, -1: 7}
    out = bytes([5]) + num(x) + num(y) + num(dx) + num(dy)
    out += bytes([1]) if space else bytes([0]) + struct.pack('>H', code)
    out += bytes([lengths[len(us)] if len(us) <= 4 else 7])
    for u in (us + [0, 0, 0, 0])[:4]:
        out += bytes([240]) + struct.pack('>I', u)
    return out


def settings(encoding, eol=0, breaks=True, tiny=False):
    return bytes([10, encoding | (eol << 2) | (0x10 if breaks else 0) | (0x20 if tiny else 0)])


SEEDS = {
    'two-columns': page() + font(1, 12) + grid(20, 40, 72, 700, -14, 6) + grid(20, 40, 330, 700, -14, 6),
    'paragraphs': page() + font(3, 10) + grid(8, 60, 72, 700, -12, 5) + font(3, 18) + grid(2, 30, 72, 560, -22, 9),
    'rotations': page() + font(2, 12) + b''.join(turn(q, 1.0, 300, 400) + run(b'word word', 300, 400, 7)
                                                 for q in range(4)),
    'any-angle': page() + font(1, 12) + turn(200, 1.0, 100, 100) + run(b'slanted text', 100, 100, 7),
    'type3': page() + font(4, 1000) + run(b'mmm mm', 72, 700, 10) + font(5, 10) + run(b'BBB', 72, 600, 10) +
    font(6, 100) + run(b'!!!', 72, 500, 10) + font(7, 1) + run(b'xx', 72, 400, 10),
    'huge-fonts': page() + font(1, 1e300) + grid(5, 10, 72, 700, -40, 6) + font(1, 1e30) + grid(3, 5, 300, 300, -1, 1),
    'zero-font': page() + font(1, 0) + grid(4, 20, 72, 700, -14, 6),
    'nan-geometry': page() + font(1, 12) + char('nan', 100, 6, 0, 65, [65]) + char(100, 'inf', 6, 0, 66, [66]) +
    char(100, 100, 'nan', 0, 67, [67]) + char(100, 100, 'inf', '-inf', 68, [68]) + char(50, 50, 6, 0, 32, [32], True),
    'big-page': page(0, 0, 1e9, 1e9) + font(1, 12) + grid(10, 10, 5e8, 5e8, 1e6, 1e5),
    'far-outside': page() + font(1, 12) + grid(3, 10, 1e9, -1e9, 14, 6) + grid(3, 10, 72, 700, -14, 6),
    'rtl-mix': page() + font(1, 12) + run(bytes([201, 202, 203, 0, 97, 98, 99, 0, 210, 211]), 72, 700, 6),
    'multi-char': page() + font(1, 12) + char(72, 700, 12, 0, 1, [0x66, 0x69]) + char(84, 700, 18, 0, 2,
                                                                                      [0x66, 0x66, 0x69]) +
    char(102, 700, 6, 0, 3, [0x10FFFF, 0xD800, 0xFFFFFFFF, 0x202B]),
    'backwards': page() + font(1, 12) + run(b'abcdef', 300, 700, -6) + run(b'ghij', 72, 650, 6),
    'pages': page() + font(1, 12) + grid(3, 20, 72, 700, -14, 6) + bytes([8]) + page(0, 0, 300, 300, 1) +
    font(2, 9) + grid(3, 20, 20, 250, -11, 5) + bytes([8]) + page('nan', 0, 'inf', 100, 3) + grid(1, 5, 1, 1, 1, 1),
    'settings': settings(1, 1, False) + page() + font(1, 12) + grid(3, 20, 72, 700, -14, 6) + settings(2, 2) +
    settings(3, 0, True, True) + font(1, 1) + grid(2, 20, 72, 500, -2, 0.5),
    'rotated-page': page(0, 0, 612, 792, 1) + font(1, 12) + grid(5, 30, 72, 700, -14, 6),
    'hyphens': page() + font(3, 11) + grid(12, 50, 72, 700, -13, 5.5, 9),
    'spacing': page() + font(1, 12) + bytes([4]) + num(2) + num(10) + num(50) + grid(3, 20, 72, 700, -14, 6) +
    bytes([4]) + num('nan') + num('inf') + num(-100) + grid(3, 20, 72, 500, -14, 6),
    'ctm': page() + bytes([0]) + num(0) + num(1) + num(-1) + num(0) + num(300) + num(300) + bytes([1]) +
    font(1, 12) + grid(4, 20, 0, 0, -14, 6) + bytes([0]) + num(1e300) + num(0) + num(0) + num(1e300) + num(0) +
    num(0) + bytes([1]) + grid(2, 5, 0, 0, 1, 1),
    'null-calls': page() + bytes([9, 0, 9, 1, 9, 2, 9, 3, 9, 4]) + font(0, 12) + grid(2, 10, 72, 700, -14, 6) +
    bytes([9, 3, 9, 4, 9, 2]),
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), 'corpus', 'layout')
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, 'seed-' + name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
