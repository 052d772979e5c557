#!/usr/bin/env python3
"""The real-world benchmark's runs and report (bench/real.sh sets it up).

For every PDF of the corpus, interleaved and repeated, four programs:
  floor-sys   kestrel_bench --phase floor, built against the system's Poppler
  floor-bund  kestrel_bench --phase floor, built against the bundled Poppler
              (with the per-document font cache)
  engine      kestrel_bench --phase engine: the module's extraction device
              over the bundled library in one thread, the text counted
              instead of handed to a host (where the module's time goes)
  kestrel     kestrel_bench --phase host: the module through its exports
  mutool      mutool draw -F txt -o /dev/null
Each run is a process of its own; the best (least CPU) of the repetitions
counts. Floors are compared by the CPU time of their page loop (what the
phase reports); the engine, Kestrel and mutool by the CPU time of the whole process
(start-up, opening and the whole text), which is the fair comparison with a
program that reports nothing else.
"""
import argparse
import csv
import os
import re
import subprocess
import sys
import time

TEX = re.compile(r"pdfTeX|pdfeTeX|XeTeX|xdvipdfmx|LuaTeX|LuaMetaTeX", re.I)


def measure(cmd, timeout):
    """Runs cmd; its CPU time (user and system, from the reaped children's
    totals), wall time, exit status and the phase's own figures, if any."""
    before = os.times()
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        out, _ = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        nan = float("nan")
        return {"cpu": nan, "wall": nan, "status": "timeout", "loop": nan, "code": None}
    wall = time.monotonic() - start
    after = os.times()
    cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
    loop = float("nan")
    code = None
    for line in out.decode("utf-8", "replace").splitlines():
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

    tools = {
        "floor-sys": lambda p: [args.system_bench, "--phase", "floor", p],
        "floor-bund": lambda p: [args.bundled_bench, "--phase", "floor", p],
        "engine": lambda p: [args.bundled_bench, "--phase", "engine", p],
        "kestrel": lambda p: [args.bundled_bench, "--phase", "host", p, "--module", args.module],
        "mutool": lambda p: [args.mutool, "draw", "-q", "-F", "txt", "-o", "/dev/null", p],
    }
    names = list(tools)
    best = {d["file"]: {t: None for t in names} for d in docs}
    for round_ in range(args.repeat):
        for i, d in enumerate(docs):
            path = os.path.join(args.corpus, d["file"])
            # The order of the four turns with the round and the document, so
            # that no program always runs right after another.
            shift = (round_ + i) % len(names)
            for t in names[shift:] + names[:shift]:
                m = measure(tools[t](path), args.timeout)
                key = "loop" if t.startswith("floor") else "cpu"
                if better(m, best[d["file"]][t], key):
                    best[d["file"]][t] = m
        print(f"round {round_ + 1} of {args.repeat} done", file=sys.stderr)

    def val(d, t):
        m = best[d["file"]][t]
        return m["loop"] if t.startswith("floor") else m["cpu"]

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

    print("| document | pages | producer | floor sys s | floor cached s | cached/sys | engine s | Kestrel s "
          "| mutool s | Kestrel/mutool | notes |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    totals = {t: 0.0 for t in names}
    tex = {t: 0.0 for t in names}
    for d in docs:
        v = {t: val(d, t) for t in names}
        for t in names:
            if v[t] == v[t]:
                totals[t] += v[t]
                if TEX.search(d["producer"]):
                    tex[t] += v[t]
        ratio = v["floor-bund"] / v["floor-sys"] if v["floor-sys"] > 0 else float("nan")
        km = v["kestrel"] / v["mutool"] if v["mutool"] > 0 else float("nan")
        print(f"| {d['file']} | {d['pages']} | {d['producer'][:28]} | {v['floor-sys']:.3f} | {v['floor-bund']:.3f} "
              f"| {ratio:.2f} | {v['engine']:.3f} | {v['kestrel']:.3f} | {v['mutool']:.3f} | {km:.2f} | {note(d)} |")
    pages = sum(int(d["pages"]) for d in docs if d["pages"].isdigit())
    for label, s in (("total", totals), ("TeX-made", tex)):
        print(f"| **{label}** | {pages if label == 'total' else ''} | | {s['floor-sys']:.2f} | {s['floor-bund']:.2f} "
              f"| **{s['floor-bund'] / s['floor-sys']:.2f}** | {s['engine']:.2f} | {s['kestrel']:.2f} | {s['mutool']:.2f} "
              f"| **{s['kestrel'] / s['mutool']:.2f}** | |")
    print()
    tex_ratio = tex["floor-bund"] / tex["floor-sys"]
    print(f"target cached floor <= 0.5x system floor on the TeX-made documents: {tex_ratio:.2f} "
          f"({'met' if tex_ratio <= 0.5 else 'missed'})")
    print(f"target Kestrel total ahead of mutool: {totals['kestrel']:.2f} s against {totals['mutool']:.2f} s "
          f"({'met' if totals['kestrel'] < totals['mutool'] else 'missed'}); the engine alone {totals['engine']:.2f} s")


if __name__ == "__main__":
    main()
