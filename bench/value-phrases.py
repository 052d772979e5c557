#!/usr/bin/env python3
"""How much of a document's text a host finds searching value by value.

    bench/value-phrases.py [--module PATH] [--capacity N] [--overlaps 0,16,...] PDF...

Loads the module as a file manager does (ctypes), reads field 0 of each PDF
with a buffer of N bytes (default 2049, a Linux host's) and a running offset,
and joins the values, taking each value's repeated start once (the rule of
hostapi/ValueOverlap.h, for UTF-8 text). Then, for every run of three words
the joined text holds (words separated by one space), it checks whether one
value holds that run at its place. Printed per document and in total: the
values (calls), the text's bytes, the bytes the values repeat, and the share
of three-word phrases inside one value.

With --known, the phrases are instead the three-word runs of each PDF's
source text, NAME.txt beside NAME.pdf (UTF-8, one paragraph a line), for
documents generated with known text: printed are the share the joined text
holds and, of those, the share inside one value (wherever it lies).

With --overlaps it also packs the joined text again with each overlap length
given (in bytes, the module's packing and cut), so that the share of phrases
found can be set against the bytes repeated; the module's own values must
agree with the packing at its own overlap (checked).
"""
import argparse
import bisect
import ctypes
import os
import re
import sys

HOST_MAX_PATH = 260
MAX_OVERLAP = 64


def value_limit(capacity):
    return capacity - 1 if capacity < HOST_MAX_PATH else HOST_MAX_PATH - 1


def value_overlap(limit, most=MAX_OVERLAP):
    return 0 if limit < 8 else min(limit // 4, most)


def continues(byte):
    return byte & 0xC0 == 0x80


def repeated_length(previous, overlap):
    n = min(overlap, len(previous))
    skipped = 0
    while skipped < 3 and n > 0 and continues(previous[len(previous) - n]):
        n -= 1
        skipped += 1
    return n


def fitting_length(text, pos, room):
    """The module's UTF-8 cut: whole characters of text[pos:] in `room` bytes."""
    left = len(text) - pos
    if left <= room:
        return left
    if room <= 0:
        return 0
    n = room
    while n > 0 and room - n < 3 and continues(text[pos + n]):
        n -= 1
    return room if continues(text[pos + n]) else n


def pack(text, limit, overlap):
    """Value spans (start, end) in `text` as the module packs it."""
    spans = []
    pos = 0
    previous = b""
    while pos < len(text):
        n = repeated_length(previous, overlap) if spans else 0
        k = fitting_length(text, pos, limit - n)
        if k == 0:
            break
        spans.append((pos - n, pos + k))
        previous = text[pos - n:pos + k]
        pos += k
    return spans


def read_values(get_value, path, capacity):
    buffer = ctypes.create_string_buffer(capacity)
    name = path.encode()
    values = []
    offset = 0
    while True:
        code = get_value(name, 0, offset, buffer, capacity, 0)
        if code != 9:
            break
        value = buffer.value
        values.append(value)
        offset += len(value)
    get_value(name, 0, -1, buffer, capacity, 0)
    return values, code


def join(values, overlap):
    text = bytearray()
    spans = []
    for i, value in enumerate(values):
        n = repeated_length(values[i - 1], overlap) if i else 0
        spans.append((len(text) - n, len(text) - n + len(value)))
        text += value[n:]
    return bytes(text), spans


PHRASE = re.compile(rb"(?=((?<![^ \t\r\n\f])[^ \t\r\n\f]+ [^ \t\r\n\f]+ [^ \t\r\n\f]+(?![^ \t\r\n\f])))")


def phrases(text):
    return [(m.start(1), m.end(1)) for m in PHRASE.finditer(text)]


def found(phrase_spans, value_spans):
    ends = [end for _, end in value_spans]
    hits = 0
    for a, b in phrase_spans:
        k = bisect.bisect_left(ends, b)
        if k < len(value_spans) and value_spans[k][0] <= a:
            hits += 1
    return hits


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--module", default=os.path.join(here, "..", "build", "Kestrel.wdx"))
    parser.add_argument("--capacity", type=int, default=2049)
    parser.add_argument("--overlaps", default="")
    parser.add_argument("--known", action="store_true")
    parser.add_argument("--no-overlap", action="store_true", help="a module whose values do not overlap")
    parser.add_argument("pdfs", nargs="+")
    args = parser.parse_args()

    module = ctypes.CDLL(os.path.abspath(args.module))
    get_value = module.ContentGetValue
    get_value.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    get_value.restype = ctypes.c_int
    limit = value_limit(args.capacity)
    own_overlap = 0 if args.no_overlap else value_overlap(limit)
    overlaps = [int(x) for x in args.overlaps.split(",") if x]

    total = {"values": 0, "bytes": 0, "repeated": 0, "phrases": 0, "found": 0}
    sweep = {o: [0, 0, 0, 0] for o in overlaps}  # overlap: phrases found, bytes repeated, values, phrases
    print("%-50s %8s %10s %9s %9s %8s" % ("document", "values", "bytes", "repeated", "phrases", "found"))
    for path in args.pdfs:
        values, code = read_values(get_value, path, args.capacity)
        if code != -3:
            print("%-50s ended with %d" % (os.path.basename(path)[:50], code))
            continue
        text, spans = join(values, own_overlap)
        repeated = sum(len(v) for v in values) - len(text)
        if args.known:
            with open(os.path.splitext(path)[0] + ".txt", "rb") as source:
                lines = source.read().split(b"\n")
            known = [b" ".join(w[i:i + 3]) for w in (line.split() for line in lines) for i in range(len(w) - 2)]
            held = [k for k in known if k in text]
            joined_values = b"\0".join(values)
            hits = sum(1 for k in held if k in joined_values)
            total["known"] = total.get("known", 0) + len(known)
            runs = held
        else:
            runs = phrases(text)
            hits = found(runs, spans)
        if not args.no_overlap and spans != pack(text, limit, own_overlap):
            print("%s: the module's values differ from the packing at its own overlap" % path, file=sys.stderr)
            return 1
        print("%-50s %8d %10d %9d %9d %7.2f%%" % (os.path.basename(path)[:50], len(values), len(text), repeated,
                                                 len(runs), 100.0 * hits / max(1, len(runs))))
        for key, n in (("values", len(values)), ("bytes", len(text)), ("repeated", repeated),
                       ("phrases", len(runs)), ("found", hits)):
            total[key] += n
        for o in overlaps:
            packed = pack(text, limit, o)
            in_text = phrases(text) if args.known else runs
            sweep[o][0] += found(in_text, packed)
            sweep[o][3] += len(in_text)
            sweep[o][1] += sum(end - start for start, end in packed) - len(text)
            sweep[o][2] += len(packed)
    print("%-50s %8d %10d %9d %9d %7.2f%%" % ("total", total["values"], total["bytes"], total["repeated"],
                                             total["phrases"], 100.0 * total["found"] / max(1, total["phrases"])))
    if args.known:
        print("known phrases %d, held by the joined text %.2f%%" % (total["known"],
                                                                  100.0 * total["phrases"] / max(1, total["known"])))
    if overlaps:
        print("\noverlap  phrases found  bytes repeated  values   (values of %d bytes)" % limit)
        for o in overlaps:
            f, r, v, n = sweep[o]
            print("%7d  %12.2f%%  %13.1f%%  %7d" % (o, 100.0 * f / max(1, n),
                                                   100.0 * r / max(1, total["bytes"]), v))
    return 0


if __name__ == "__main__":
    sys.exit(main())
