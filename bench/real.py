#!/usr/bin/env python3
"""The real-world benchmark's runs and report (bench/real.sh sets it up).

For every PDF of the corpus, interleaved and repeated, four programs:
  floor-sys   kestrel_bench --phase floor, built against the system's Poppler
  floor-bund  kestrel_bench --phase floor, built against the bundled Poppler
              (with the per-document font cache)
  engine      kestrel_bench --phase engine: the module's extraction device
              over the bundled library in one thread, the text counted
              instead of handed to a host (where the module's time goes)
  kestrel     kestrel_bench_host (built next to the bundled kestrel_bench): the
              module through its exports, in a program without a PDF library
  mutool      mutool draw -F txt -o /dev/null
Each run is a process of its own; the best (least CPU) of the repetitions
counts. CPU times come from the kernel's accounting of the reaped process
(wait4), to the microsecond. The two floors are compared with each other by
the CPU time of their page loop (what the phase reports: what the font cache
changes). Everything else is compared by the CPU time of whole processes
(start-up, opening, the whole text), the fair terms with a program that
reports nothing else: Kestrel against mutool, Kestrel against the cached
floor's process, Kestrel (two threads, the hand-off) against the engine.
"""
import argparse
import csv
import os
import re
import subprocess
import sys
import tempfile
import time

TEX = re.compile(r"pdfTeX|pdfeTeX|XeTeX|xdvipdfmx|LuaTeX|LuaMetaTeX", re.I)


def measure(cmd, timeout):
    """Runs cmd; its CPU time (user and system, from the kernel's accounting
    of the reaped process), wall time, exit status and the phase's own
    figures, if any."""
    nan = float("nan")
    with tempfile.TemporaryFile() as out:
        start = time.monotonic()
        proc = subprocess.Popen(cmd, stdout=out, stderr=subprocess.DEVNULL)
        while True:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() - start > timeout:
                proc.kill()
                os.wait4(proc.pid, 0)
                return {"cpu": nan, "wall": nan, "status": "timeout", "loop": nan, "code": None}
            time.sleep(0.001)
        wall = time.monotonic() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        text = out.read().decode("utf-8", "replace")
    cpu = usage.ru_utime + usage.ru_stime
    loop = nan
    code = None
    for line in text.splitlines():
        if line.startswith("@result "):
            fields = dict(item.split("=", 1) for item in line[8:].split() if "=" in item)
            loop = float(fields.get("cpu", "nan"))
            code = int(fields.get("code", "0"))
    return {"cpu": cpu, "wall": wall, "status": proc.returncode, "loop": loop, "code": code}


def better(new, old, key):
    """Whether run `new` beats `old` (a NaN never does; anything beats none)."""
    if old is None:
        return True
    return new[key] == new[key] and not old[key] <= new[key]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--system-bench", required=True)
    ap.add_argument("--bundled-bench", required=True)
    ap.add_argument("--module", required=True)
    ap.add_argument("--mutool", default="mutool")
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--timeout", type=int, default=300)
    ap.add_argument("--only", default="", help="comma-separated substrings of file names")
    args = ap.parse_args()

    with open(os.path.join(args.corpus, "corpus.tsv"), newline="") as f:
        docs = list(csv.DictReader(f, delimiter="\t"))
    if args.only:
        keys = args.only.split(",")
        docs = [d for d in docs if any(k in d["file"] for k in keys)]

    host_bench = os.path.join(os.path.dirname(args.bundled_bench), "kestrel_bench_host")
    tools = {
        "floor-sys": lambda p: [args.system_bench, "--phase", "floor", p],
        "floor-bund": lambda p: [args.bundled_bench, "--phase", "floor", p],
        "engine": lambda p: [args.bundled_bench, "--phase", "engine", p],
        "kestrel": lambda p: [host_bench, p, args.module],
        "mutool": lambda p: [args.mutool, "draw", "-q", "-F", "txt", "-o", "/dev/null", p],
    }
    names = list(tools)
    # The cached floor's whole process, kept apart from its best page loop.
    columns = names + ["floor-process"]
    best = {d["file"]: {t: None for t in columns} for d in docs}
    for round_ in range(args.repeat):
        for i, d in enumerate(docs):
            path = os.path.join(args.corpus, d["file"])
            # The order of the programs turns with the round and the document,
            # so that no program always runs right after another.
            shift = (round_ + i) % len(names)
            for t in names[shift:] + names[:shift]:
                m = measure(tools[t](path), args.timeout)
                key = "loop" if t.startswith("floor") else "cpu"
                if better(m, best[d["file"]][t], key):
                    best[d["file"]][t] = m
                if t == "floor-bund" and better(m, best[d["file"]]["floor-process"], "cpu"):
                    best[d["file"]]["floor-process"] = m
        print(f"round {round_ + 1} of {args.repeat} done", file=sys.stderr)

    def val(d, t):
        m = best[d["file"]][t]
        return m["loop"] if t in ("floor-sys", "floor-bund") else m["cpu"]

    def note(d):
        notes = []
        for t in names:
            m = best[d["file"]][t]
            if m["status"] == "timeout":
                notes.append(t + " timed out")
            elif t == "mutool" and m["status"] != 0:
                notes.append(f"mutool exit {m['status']}")
            elif t == "kestrel" and m.get("code") not in (None, -3):
                notes.append(f"kestrel code {m['code']}")
            elif t in ("floor-sys", "floor-bund", "engine") and m.get("code") not in (None, 0):
                notes.append(t + " failed to open")
        return "; ".join(notes)

    def ratio(a, b):
        return a / b if b > 0 else float("nan")

    print("| document | pages | producer | floor sys s | floor cached s | cached/sys | floor process s | engine s "
          "| Kestrel s | mutool s | Kestrel/floor | host/engine | Kestrel/mutool | notes |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    totals = {t: 0.0 for t in columns}
    tex = {t: 0.0 for t in columns}
    over_floor = []
    host_engine = []
    for d in docs:
        v = {t: val(d, t) for t in columns}
        for t in columns:
            if v[t] == v[t]:
                totals[t] += v[t]
                if TEX.search(d["producer"]):
                    tex[t] += v[t]
        kf = ratio(v["kestrel"], v["floor-process"])
        he = ratio(v["kestrel"], v["engine"])
        if d["pages"].isdigit() and int(d["pages"]) >= 50 and not note(d):
            over_floor.append((kf, d["file"]))
            host_engine.append((he, d["file"]))
        print(f"| {d['file']} | {d['pages']} | {d['producer'][:28]} | {v['floor-sys']:.3f} | {v['floor-bund']:.3f} "
              f"| {ratio(v['floor-bund'], v['floor-sys']):.2f} | {v['floor-process']:.3f} | {v['engine']:.3f} "
              f"| {v['kestrel']:.3f} | {v['mutool']:.3f} | {kf:.2f} | {he:.2f} "
              f"| {ratio(v['kestrel'], v['mutool']):.2f} | {note(d)} |")
    pages = sum(int(d["pages"]) for d in docs if d["pages"].isdigit())
    for label, s in (("total", totals), ("TeX-made", tex)):
        print(f"| **{label}** | {pages if label == 'total' else ''} | | {s['floor-sys']:.2f} | {s['floor-bund']:.2f} "
              f"| **{ratio(s['floor-bund'], s['floor-sys']):.2f}** | {s['floor-process']:.2f} | {s['engine']:.2f} "
              f"| {s['kestrel']:.2f} | {s['mutool']:.2f} | {ratio(s['kestrel'], s['floor-process']):.2f} "
              f"| {ratio(s['kestrel'], s['engine']):.2f} | **{ratio(s['kestrel'], s['mutool']):.2f}** | |")
    print()

    def verdict(ok):
        return "met" if ok else "missed"

    tex_ratio = ratio(tex["floor-bund"], tex["floor-sys"])
    print(f"target cached floor <= 0.5x system floor on the TeX-made documents: {tex_ratio:.2f} "
          f"({verdict(tex_ratio <= 0.5)})")
    km = ratio(totals["kestrel"], totals["mutool"])
    print(f"target Kestrel total <= 0.8x mutool's: {totals['kestrel']:.2f} s against {totals['mutool']:.2f} s, "
          f"{km:.2f}x ({verdict(km <= 0.8)}); the engine alone {totals['engine']:.2f} s")
    if over_floor:
        worst = sorted(over_floor, reverse=True)
        misses = [f"{f} {r:.2f}" for r, f in worst if not r <= 1.3]
        print(f"target Kestrel/floor <= 1.3 on every document of 50 pages or more: "
              f"{min(over_floor)[0]:.2f}-{worst[0][0]:.2f} ({verdict(not misses)})"
              + (": " + ", ".join(misses) if misses else ""))
        he_total = ratio(totals["kestrel"], totals["engine"])
        he_worst = max(host_engine)
        print(f"target host/engine <= 1.1: {he_total:.2f} in total, at most {he_worst[0]:.2f} per document "
              f"of 50 pages or more ({he_worst[1]}) ({verdict(he_total <= 1.1 and he_worst[0] <= 1.1)})")


if __name__ == "__main__":
    main()
