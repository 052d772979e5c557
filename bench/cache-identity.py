#!/usr/bin/env python3
"""The values a host receives, with and without the text cache, byte for byte.

For each buffer size, every file's values (each value whole, in order, then
the end code) are written down by kestrel_bench_host in four processes:

  cold    the cache off (`textCache no` in the xpdfrc)
  store   the cache on, a fresh cache folder: the text is read and stored
  served  the cache on, the same folder: the text comes from the cache
  across  the cache on, served from a cache filled at a 2049-byte buffer

and the four are compared file by file. That `served` and `across` were
served is checked, not assumed: they run under strace, and a file served from
the cache is opened once (its identity), where a read opens it three times
(identity, the document, identity again before storing).

    bench/cache-identity.py [--build DIR] [--sizes 260,100,16] [PATH ...]

PATHs are PDFs or folders (every file in them). Without any: the real-world
corpus (/tmp/kestrel-corpus), fuzz/corpus/module, tests/data, samples, and the
PDFs the tests save under $KESTREL_SAVE_TEST_PDFS if it names a folder.
"""
import argparse
import collections
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def gather(paths):
    files = []
    for path in paths:
        if os.path.isdir(path):
            for folder, _, names in os.walk(path):
                files += [os.path.join(folder, n) for n in sorted(names) if not n.endswith((".tsv", ".txt", ".md"))]
        elif os.path.isfile(path):
            files.append(path)
    return [os.path.abspath(f) for f in files]


def parse_dump(path):
    """file name -> the bytes of its records (values and end code); the number of values."""
    records = collections.OrderedDict()
    values = 0
    with open(path, "rb") as f:
        data = f.read()
    at = 0
    while at < len(data):
        end = data.index(b"\n", at)
        assert data[at:at + 2] == b"F ", (path, at)
        name = data[at + 2:end].decode("utf-8", "surrogateescape")
        start = at = end + 1
        while True:
            end = data.index(b"\n", at)
            line = data[at:end]
            if line.startswith(b"V "):
                at = end + 1 + int(line[2:]) + 1
                values += 1
            else:
                assert line.startswith(b"E "), (path, at)
                at = end + 1
                break
        records.setdefault(name, []).append(data[start:at])
    return records, values


def opens_per_file(trace, files):
    counts = collections.Counter()
    pattern = re.compile(r'open(?:at)?\((?:AT_FDCWD, )?"((?:[^"\\]|\\.)*)"')
    wanted = set(files)
    with open(trace, errors="replace") as f:
        for line in f:
            m = pattern.search(line)
            if m and m.group(1) in wanted and "= -1" not in line:
                counts[m.group(1)] += 1
    return counts


def held_count(cache):
    database = os.path.join(cache, "kestrel", "text-cache-1.db")
    with sqlite3.connect(f"file:{database}?mode=ro", uri=True) as connection:
        return connection.execute("SELECT count(*) FROM texts").fetchone()[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--sizes", default="260,100,16")
    parser.add_argument("paths", nargs="*")
    args = parser.parse_args()
    paths = args.paths or ["/tmp/kestrel-corpus", os.path.join(ROOT, "fuzz/corpus/module"),
                           os.path.join(ROOT, "tests/data"), os.path.join(ROOT, "samples")] + (
        [os.environ["KESTREL_SAVE_TEST_PDFS"]] if os.path.isdir(os.environ.get("KESTREL_SAVE_TEST_PDFS", "")) else [])
    files = gather(paths)
    # Names go to strace's output quoted; keep to those it prints plainly.
    files = [f for f in files if re.fullmatch(r'[ !#-\[\]-~]*', f)]
    if not files:
        sys.exit("no files")
    host = os.path.join(args.build, "bench", "kestrel_bench_host")
    module = os.path.join(args.build, "Kestrel.wdx")
    work = tempfile.mkdtemp(prefix="kestrel-cache-identity.")
    home_on, home_off = os.path.join(work, "home-on"), os.path.join(work, "home-off")
    os.makedirs(home_on)
    os.makedirs(home_off)
    with open(os.path.join(home_off, "xpdfrc"), "w") as f:
        f.write("textCache no\n")

    def run(home, cache, size, dump, trace=None):
        env = dict(os.environ, HOME=home, XDG_CACHE_HOME=cache)
        command = [host, "--buffer", str(size), "--dump", dump, module] + files
        if trace:
            command = ["strace", "-f", "-qq", "-e", "trace=open,openat", "-o", trace] + command
        subprocess.run(command, env=env, check=True, stdout=subprocess.DEVNULL)
        records, values = parse_dump(dump + ".1")
        counts[size] = values
        return records

    counts = {}
    wide_cache = os.path.join(work, "cache-2049")
    run(home_on, wide_cache, 2049, os.path.join(work, "wide"))
    failures = 0
    print(f"{len(files)} files")
    for size in [int(s) for s in args.sizes.split(",")]:
        cache = os.path.join(work, f"cache-{size}")
        runs = {"cold": run(home_off, os.path.join(work, "unused"), size, os.path.join(work, f"cold-{size}")),
                "store": run(home_on, cache, size, os.path.join(work, f"store-{size}"))}
        served_trace, across_trace = os.path.join(work, f"served-{size}.trace"), os.path.join(work, f"across-{size}.trace")
        runs["served"] = run(home_on, cache, size, os.path.join(work, f"served-{size}"), served_trace)
        runs["across"] = run(home_on, wide_cache, size, os.path.join(work, f"across-{size}"), across_trace)
        ended = [f for f in files if runs["cold"][f][-1].endswith(b"E -3\n")]
        values = counts[size]
        held = held_count(cache)
        differing = [f for f in files if len({bytes(b"".join(runs[k][f])) for k in runs}) != 1]
        served = {name: sum(1 for f, n in opens_per_file(trace, files).items() if n == 1)
                  for name, trace in (("served", served_trace), ("across", across_trace))}
        print(f"buffer {size}: {len(files)} files, {len(ended)} read to the end, {values} values; "
              f"held by the cache: {held}; served from it: {served['served']} (same size), {served['across']} (filled at 2049); "
              f"differing: {len(differing)}")
        for f in differing:
            print(f"  differs: {f}")
        failures += len(differing)
    shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
