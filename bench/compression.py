#!/usr/bin/env python3
"""What packing the cache's texts costs and saves: zlib at levels 1 and 6
against zstd at levels 1 to 3, each text packed on its own as the cache packs
it. zlib through python3's zlib module (the same zlib 1.2.13 the module
links), zstd through Debian's zstd command in its benchmark mode (in memory,
each file its own frame); the checksum the cache adds (CRC-32) beside them.

    bench/compression.py [--rounds N] TEXT_FOLDER

The texts: bench/cache-bench.py --keep DIR leaves them in DIR/texts, exactly
as a host joined the values.
"""
import argparse
import glob
import os
import re
import subprocess
import time
import zlib


def best_time(work, rounds):
    best = None
    for _ in range(rounds):
        t0 = time.process_time()
        work()
        t = time.process_time() - t0
        best = t if best is None or t < best else best
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("folder")
    args = parser.parse_args()
    files = sorted(glob.glob(os.path.join(args.folder, "*")))
    texts = [open(f, "rb").read() for f in files]
    total = sum(len(t) for t in texts)
    mb = total / 1e6
    print(f"{len(texts)} texts, {total} bytes")
    print()
    print("| packing | packed bytes | ratio | pack MB/s | unpack MB/s |")
    print("|---|---|---|---|---|")
    for level in (1, 6):
        packed = [zlib.compress(t, level) for t in texts]
        pack = best_time(lambda: [zlib.compress(t, level) for t in texts], args.rounds)
        unpack = best_time(lambda: [zlib.decompress(p) for p in packed], args.rounds)
        size = sum(len(p) for p in packed)
        print(f"| zlib {level} | {size} | {total / size:.2f} | {mb / pack:.0f} | {mb / unpack:.0f} |")
    # zstd's own benchmark prints its progress and results, then "N#" for
    # the level: "... : IN -> OUT (xRATIO), C MB/s, D MB/s".
    out = subprocess.run(["zstd", "-b1", "-e3", "-i3"] + files, capture_output=True, text=True)
    result = None
    for line in re.split(r"[\r\n]", out.stdout + out.stderr):
        m = re.search(r":\s*(\d+) ->\s*(\d+) \(x([\d.]+)\),\s*([\d.]+) MB/s,\s*([\d.]+) MB/s", line)
        if m:
            result = m
        level = re.match(r"\s*(\d+)#\s*$", line)
        if level and result:
            size = int(result.group(2))
            print(f"| zstd {level.group(1)} | {size} | {total / size:.2f} | {float(result.group(4)):.0f} | "
                  f"{float(result.group(5)):.0f} |")
            result = None
    crc = best_time(lambda: [zlib.crc32(t) for t in texts], args.rounds)
    adler = best_time(lambda: [zlib.adler32(t) for t in texts], args.rounds)
    print()
    print(f"CRC-32 over the texts: {mb / crc:.0f} MB/s; Adler-32 (inside every zlib unpack): {mb / adler:.0f} MB/s")


if __name__ == "__main__":
    main()
