#!/usr/bin/env python3
"""The text cache as a file manager meets it: a folder searched twice.

One kestrel_bench_host process loads the module once and reads field 0 of
every PDF named (2049-byte buffer, running offset), then all of them again;
the cache folder is a fresh temporary one each run (XDG_CACHE_HOME). The same
process then reads the same texts from plain files in the same host loop.
A second process shape runs with `textCache no` in its xpdfrc, so the first
pass with and without the cache compare. Runs are interleaved (the order turns
each round) and the best of the rounds counts.

    bench/cache-bench.py [--rounds N] [--build DIR] [--keep DIR] [PDF ...]

Without PDFs it reads /tmp/kestrel-corpus/*.pdf. --keep DIR leaves the texts
(DIR/texts) and the last run's cache (DIR/cache) for a look afterwards.
"""
import argparse
import glob
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
LINE = re.compile(r"^(pass|plain) (\d+) files (\d+) ended (\d+) failed (\d+) values (\d+) bytes (\d+) "
                  r"wall ([\d.]+) cpu ([\d.]+) hash (\w+)$")
WRITER = re.compile(r"^pass\+writer (\d+) cpu ([\d.]+)$")


def run_host(build, home, cache, pdfs, options):
    env = dict(os.environ, HOME=home, XDG_CACHE_HOME=cache)
    command = [os.path.join(build, "bench", "kestrel_bench_host")] + options + [
        os.path.join(build, "Kestrel.wdx")] + pdfs
    out = subprocess.run(command, env=env, check=True, capture_output=True, text=True).stdout
    result = {}
    for line in out.splitlines():
        m = LINE.match(line)
        if m:
            result[(m.group(1), int(m.group(2)))] = {
                "files": int(m.group(3)), "ended": int(m.group(4)), "values": int(m.group(6)),
                "bytes": int(m.group(7)), "wall": float(m.group(8)), "cpu": float(m.group(9)), "hash": m.group(10)}
        m = WRITER.match(line)
        if m:
            result[("writer", int(m.group(1)))] = {"cpu": float(m.group(2))}
    return result


def database_figures(cache):
    folder = os.path.join(cache, "kestrel")
    sizes = {name: os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder)} \
        if os.path.isdir(folder) else {}
    return sizes


def held_names(cache):
    database = os.path.join(cache, "kestrel", "text-cache-1.db")
    with sqlite3.connect(f"file:{database}?mode=ro", uri=True) as connection:
        return sorted(bytes(name).decode() for (name,) in connection.execute("SELECT name FROM texts"))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build-bench"))
    parser.add_argument("--keep", help="leave the texts and the last cache here")
    parser.add_argument("pdfs", nargs="*")
    args = parser.parse_args()
    pdfs = args.pdfs or sorted(glob.glob("/tmp/kestrel-corpus/*.pdf"))
    if not pdfs:
        sys.exit("no PDFs (make the corpus with bench/make-corpus.sh)")

    work = args.keep or tempfile.mkdtemp(prefix="kestrel-cache-bench.")
    os.makedirs(work, exist_ok=True)
    texts = os.path.join(work, "texts")
    home_on = os.path.join(work, "home-on")
    home_off = os.path.join(work, "home-off")
    for folder in (texts, home_on, home_off):
        os.makedirs(folder, exist_ok=True)
    with open(os.path.join(home_off, "xpdfrc"), "w") as f:
        f.write("textCache no\n")

    # The plain files: the texts exactly as the host joined them, made by the
    # module with the cache off.
    scratch = os.path.join(work, "scratch-cache")
    run_host(args.build, home_off, scratch, pdfs, ["--save-texts", texts])

    best = {}
    noise = {}
    last_cache = None
    held = None
    for round_number in range(args.rounds):
        shapes = ["on", "off", "held"] if round_number % 2 == 0 else ["held", "off", "on"]
        if held is None:
            shapes = ["on", "off", "held"]
        for shape in shapes:
            cache = os.path.join(work, "cache")
            shutil.rmtree(cache, ignore_errors=True)
            os.makedirs(cache)
            home = home_off if shape == "off" else home_on
            options = ["--passes", "2", "--pause", "1000", "--plain-texts", texts]
            result = run_host(args.build, home, cache, held if shape == "held" else pdfs, options)
            if shape == "on":
                last_cache = database_figures(cache)
                held = held_names(cache)
            for (what, number), figures in result.items():
                key = (shape, what, number)
                noise.setdefault(key, []).append(figures["cpu"])
                if key not in best or figures["cpu"] < best[key]["cpu"]:
                    best[key] = figures
            print(f"round {round_number + 1} cache {shape}: " + ", ".join(
                f"{what} {number} {f['cpu']:.3f} s CPU" + (f" ({f['wall']:.3f} s wall)" if "wall" in f else "")
                for (what, number), f in sorted(result.items())), flush=True)

    def row(label, key):
        f = best[key]
        spread = noise[key]
        wall = f" | {f['wall']:.3f}" if "wall" in f else " | "
        print(f"| {label} | {f['cpu']:.3f}{wall} | {min(spread):.3f}-{max(spread):.3f} |")

    print()
    first = best[("on", "pass", 1)]
    print(f"{first['files']} PDFs, {first['ended']} read to their end, {first['values']} values, "
          f"{first['bytes']} text bytes; best of {args.rounds} (CPU of the process, all threads)")
    print()
    print("| run | CPU s | wall s | CPU s over the rounds |")
    print("|---|---|---|---|")
    row("cache on, pass 1 (extract and store)", ("on", "pass", 1))
    row("cache on, pass 1 and the writer's rest (1 s pause)", ("on", "writer", 1))
    row("cache on, pass 2 (served)", ("on", "pass", 2))
    row("plain files, after the cache-on passes", ("on", "plain", 1))
    row(f"only the {len(held)} PDFs the cache holds: pass 1", ("held", "pass", 1))
    row(f"only the {len(held)} PDFs the cache holds: pass 2 (served)", ("held", "pass", 2))
    row(f"only the {len(held)} PDFs the cache holds: plain files", ("held", "plain", 1))
    row("cache off, pass 1", ("off", "pass", 1))
    row("cache off, pass 2", ("off", "pass", 2))
    row("plain files, after the cache-off passes", ("off", "plain", 1))
    print()
    p1, p2 = best[("on", "pass", 1)], best[("on", "pass", 2)]
    plain = min(best[("on", "plain", 1)]["cpu"], best[("off", "plain", 1)]["cpu"])
    off1 = best[("off", "pass", 1)]
    print(f"pass 2 / pass 1: {p2['cpu'] / p1['cpu']:.4f} CPU (1/{p1['cpu'] / p2['cpu']:.0f}), "
          f"{p2['wall'] / p1['wall']:.4f} wall (1/{p1['wall'] / p2['wall']:.0f}); target <= 1/20")
    print(f"pass 2 / plain files: {p2['cpu'] / plain:.2f} CPU; target <= 3")
    h2, hplain = best[("held", "pass", 2)], best[("held", "plain", 1)]
    print(f"held only: pass 2 / plain files: {h2['cpu'] / hplain['cpu']:.2f} CPU, {h2['wall'] / hplain['wall']:.2f} wall")
    print(f"pass 1 on / off: {p1['cpu'] / off1['cpu']:.3f} CPU, {p1['wall'] / off1['wall']:.3f} wall "
          f"(the first search's cost of storing)")
    same = {f["hash"] for (shape, what, number), f in best.items() if what in ("pass", "plain") and shape != "held"}
    print(f"text digests of every pass and the plain files: {'all equal' if len(same) == 1 else same}")
    text_bytes = sum(os.path.getsize(p) for p in glob.glob(os.path.join(texts, "*.txt")))
    print(f"texts {text_bytes} bytes; database after the corpus: " +
          ", ".join(f"{name} {size}" for name, size in sorted(last_cache.items())))
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
