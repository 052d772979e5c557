#!/usr/bin/env python3
"""Findability: are the words a page shows found as a person types them?

Documents mode (the default) makes small documents from bench/findability/
(LaTeX sources, and two pages of decomposed text written here) and, for each
document and program, counts the typed words found as an exact substring of
the program's text. The words are the document's text as a person types it
(bench/findability/NAME.words, taken in NFC): every word of two letters or
more, once, a hyphenated word whole, after an apostrophe only what follows.

  Kestrel in UTF-8, and in Latin1 over the words Latin1 can hold (the module
  reads $HOME/xpdfrc: each run gets a HOME of its own with textEncoding set);
  the peers installed: mutool (mupdf-tools) and pdfminer (python3-pdfminer).

Corpus mode (--corpus) reads the real-world corpus of bench/make-corpus.sh:
words that hold fi, fl, ff, ffi or ffl, spelled out against written with a
ligature code point (U+FB00-U+FB06), and how often the commonest Persian and
Arabic words are found in the Arabic-script documents.

  bench/findability.py [--kestrel [NAME=]PATH ...] [--only a,b] [--missed]
  bench/findability.py --corpus [DIR] [--kestrel [NAME=]PATH ...]
  (--peers a,b chooses the peers)

A benchmark, not a test: it reports, it checks nothing.
"""
import argparse
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES = os.path.join(HERE, "findability")
SOURCE_DIR = os.path.dirname(HERE)
TIMEOUT = 600

# What each way of making a document needs, and the Debian package that has it.
NEEDS = {
    "pdflatex": [("program", "pdflatex", "texlive-latex-base"),
                 ("tex", "geometry.sty", "texlive-latex-base")],
    "xelatex": [("program", "xelatex", "texlive-xetex"),
                ("tex", "fontspec.sty", "texlive-latex-recommended"),
                ("tex", "geometry.sty", "texlive-latex-base")],
    "lualatex": [("program", "lualatex", "texlive-luatex"),
                 ("tex", "fontspec.sty", "texlive-latex-recommended"),
                 ("tex", "geometry.sty", "texlive-latex-base")],
    "writer": [],
}

# name: (how it is made, what else it needs)
DOCUMENTS = {
    "ot1-french": ("pdflatex", []),
    "ot1-german": ("pdflatex", []),
    "ot1-czech": ("pdflatex", []),
    "ot1-hungarian": ("pdflatex", []),
    "ot1-portuguese": ("pdflatex", []),
    "lig-pdftex-ot1": ("pdflatex", []),
    "lig-xelatex-lm": ("xelatex", [("font", "Latin Modern Roman", "fonts-lmodern")]),
    "lig-lualatex-dejavu": ("lualatex", [("font", "DejaVu Serif", "fonts-dejavu-core")]),
    "decomposed-zero-advance": ("writer", []),
    "decomposed-full-advance": ("writer", []),
    "arabic-amiri": ("xelatex", [("tex", "polyglossia.sty", "texlive-latex-recommended"),
                                 ("tex", "bidi.sty", "texlive-lang-arabic"),
                                 ("font", "Amiri", "fonts-hosny-amiri")]),
    "persian-amiri": ("xelatex", [("tex", "xepersian.sty", "texlive-lang-arabic"),
                                  ("font", "Amiri", "fonts-hosny-amiri")]),
    "persian-nazli": ("xelatex", [("tex", "xepersian.sty", "texlive-lang-arabic"),
                                  ("font", "Nazli", "fonts-farsiweb")]),
    "hebrew-frankruehl": ("xelatex", [("tex", "polyglossia.sty", "texlive-latex-recommended"),
                                      ("tex", "bidi.sty", "texlive-lang-arabic"),
                                      ("font", "Frank Ruehl CLM", "culmus")]),
}

# The words file of a document, where it is not NAME.words.
WORDS_OF = {
    "lig-pdftex-ot1": "lig", "lig-xelatex-lm": "lig", "lig-lualatex-dejavu": "lig",
    "decomposed-zero-advance": "decomposed", "decomposed-full-advance": "decomposed",
    "arabic-amiri": "arabic", "persian-amiri": "persian", "persian-nazli": "persian",
    "hebrew-frankruehl": "hebrew",
}


def have(kind, name):
    if kind == "program":
        return shutil.which(name) is not None
    if kind == "tex":
        if not shutil.which("kpsewhich"):
            return False
        out = subprocess.run(["kpsewhich", name], capture_output=True, text=True)
        return out.returncode == 0 and out.stdout.strip() != ""
    out = subprocess.run(["fc-list", name], capture_output=True, text=True) if shutil.which("fc-list") else None
    return out is not None and out.stdout.strip() != ""


def missing_for(name):
    engine, extra = DOCUMENTS[name]
    return ["%s %s (Debian: %s)" % (kind, what, package)
            for kind, what, package in NEEDS[engine] + extra if not have(kind, what)]


# ---------------------------------------------------------------------------
# Decomposed text, written directly: Courier (every glyph 600 units wide, so
# the positions are exact) with a ToUnicode map that gives each mark glyph as
# its combining mark, U+0300-U+036F. The glyph drawn for a mark is only a
# likeness (the font has no hook above or horn); the text comes from the map.

DECOMPOSED_TEXT = [
    "Crème brûlée, déjà vu, garçon, Noël et Hélène à la forêt.",
    "Příliš žluťoučký kůň úpěl ďábelské ódy.",
    "Zażółć gęślą jaźń, łódź płynie po rzece.",
    "Tiếng Việt có nhiều dấu: người Hà Nội nói chuyện ở phố cổ.",
]

MARK_GLYPHS = {
    0x0300: "grave", 0x0301: "acute", 0x0302: "circumflex", 0x0303: "tilde",
    0x0304: "macron", 0x0306: "breve", 0x0307: "dotaccent", 0x0308: "dieresis",
    0x0309: "quoteright", 0x030A: "ring", 0x030B: "hungarumlaut", 0x030C: "caron",
    0x031B: "quoteright", 0x0323: "period", 0x0327: "cedilla", 0x0328: "ogonek",
}
OTHER_GLYPHS = {0x0141: "Lslash", 0x0142: "lslash"}
CELL = 600  # Courier's advance, in thousandths of the font size


def decomposed_pdf(path, full_advance):
    """One page of DECOMPOSED_TEXT in NFD. With full_advance false a mark is
    drawn where its letter ends and advances nothing (a combining glyph with
    zero width); with full_advance true the pen goes back over the letter and
    the mark, a glyph as wide as the letter, takes the pen to the letter's
    end again."""
    extra = sorted(MARK_GLYPHS) + sorted(OTHER_GLYPHS)
    code_of = {cp: 0x80 + i for i, cp in enumerate(extra)}
    differences = " ".join("%d /%s" % (code_of[cp], MARK_GLYPHS.get(cp) or OTHER_GLYPHS[cp]) for cp in extra)
    widths = [CELL] * (0x80 - 32) + [
        (0 if (cp in MARK_GLYPHS and not full_advance) else CELL) for cp in extra]

    def pdf_string(codes):
        out = "("
        for c in codes:
            ch = chr(c)
            out += "\\" + ch if ch in "()\\" else (ch if 32 <= c < 127 else "\\%03o" % c)
        return out + ")"

    lines = []
    y = 720
    for line in DECOMPOSED_TEXT:
        parts, run = [], []
        for ch in unicodedata.normalize("NFD", line):
            cp = ord(ch)
            if cp in MARK_GLYPHS:
                if run:
                    parts.append(pdf_string(run))
                    run = []
                if full_advance:
                    parts.append(str(CELL))  # back over the letter
                parts.append(pdf_string([code_of[cp]]))
            elif cp in code_of:
                run.append(code_of[cp])
            elif 32 <= cp < 127:
                run.append(cp)
            else:
                raise ValueError("no glyph for U+%04X" % cp)
        if run:
            parts.append(pdf_string(run))
        lines.append("BT /F1 12 Tf 72 %d Td [%s] TJ ET" % (y, " ".join(parts)))
        y -= 24
    content = "\n".join(lines).encode("latin-1")

    cmap_entries = ["<%02X> <%04X>" % (c, c) for c in range(32, 127)]
    cmap_entries += ["<%02X> <%04X>" % (code_of[cp], cp) for cp in extra]
    cmap = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
            "1 begincodespacerange <00> <FF> endcodespacerange\n")
    for start in range(0, len(cmap_entries), 100):
        chunk = cmap_entries[start:start + 100]
        cmap += "%d beginbfchar\n%s\nendbfchar\n" % (len(chunk), "\n".join(chunk))
    cmap += "endcmap CMapName currentdict /CMap defineresource pop end end\n"
    cmap = cmap.encode("ascii")

    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
        b"/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        ("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /FirstChar 32 /LastChar %d "
         "/Widths [%s] /Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding "
         "/Differences [%s] >> /ToUnicode 6 0 R >>"
         % (31 + len(widths), " ".join(map(str, widths)), differences)).encode("ascii"),
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Length %d >>\nstream\n" % len(cmap) + cmap + b"\nendstream",
    ]
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


# ---------------------------------------------------------------------------

def make_document(name, out_dir):
    """Makes NAME.pdf in out_dir unless it is newer than every source; returns
    its path, or None with the reason printed."""
    engine, _ = DOCUMENTS[name]
    pdf = os.path.join(out_dir, name + ".pdf")
    sources = [os.path.join(SOURCES, f) for f in os.listdir(SOURCES) if f.endswith(".tex")]
    sources.append(os.path.abspath(__file__))
    if os.path.exists(pdf) and os.path.getmtime(pdf) > max(map(os.path.getmtime, sources)):
        return pdf
    if engine == "writer":
        decomposed_pdf(pdf, full_advance=name.endswith("full-advance"))
        return pdf
    env = dict(os.environ, TEXINPUTS=SOURCES + ":")
    run = subprocess.run([engine, "-interaction=nonstopmode", "-halt-on-error",
                          "-output-directory", out_dir, os.path.join(SOURCES, name + ".tex")],
                         cwd=out_dir, env=env, capture_output=True, text=True, errors="replace",
                         timeout=TIMEOUT)
    if run.returncode != 0 or not os.path.exists(pdf):
        print("%s: %s failed, see %s" % (name, engine, os.path.join(out_dir, name + ".log")),
              file=sys.stderr)
        return None
    return pdf


def typed_words(name):
    """The document's words as typed: NFC, each once, in their order."""
    path = os.path.join(SOURCES, WORDS_OF.get(name, name) + ".words")
    with open(path, encoding="utf-8") as f:
        words = unicodedata.normalize("NFC", f.read()).split()
    return list(dict.fromkeys(words))


class Kestrel:
    """The host program of one build; a HOME per text encoding so that the
    module's settings file says which."""

    def __init__(self, label, program, home_root):
        self.label = label
        self.program = program
        self.homes = {}
        for encoding in ("UTF-8", "Latin1"):
            home = os.path.join(home_root, "%s-%s" % (re.sub(r"\W", "_", label), encoding))
            os.makedirs(home, exist_ok=True)
            with open(os.path.join(home, "xpdfrc"), "w") as f:
                f.write("textEncoding %s\n" % encoding)
            self.homes[encoding] = home

    def text(self, pdf, encoding):
        env = dict(os.environ, HOME=self.homes[encoding])
        run = subprocess.run([self.program, "text", pdf], env=env, capture_output=True, timeout=TIMEOUT)
        if run.returncode != 0:
            print("findability: %s text %s: %s" % (self.label, os.path.basename(pdf),
                                                  run.stderr.decode("utf-8", "replace").strip()),
                  file=sys.stderr)
        return run.stdout.decode("utf-8" if encoding == "UTF-8" else "latin-1", "replace")


# Other extractors run as peers: (column, command before the file, program,
# Debian package).
PEERS = [
    ("mutool", ["mutool", "draw", "-q", "-F", "txt", "-o", "-"], "mutool", "mupdf-tools"),
    ("pdfminer", ["pdf2txt"], "pdf2txt", "python3-pdfminer"),
]


def peer_extractors(names):
    """(column, function from a PDF to its text) for each peer named that is
    installed."""
    names = names.split(",")
    for name in names:
        if name not in [peer[0] for peer in PEERS]:
            sys.exit("findability: no peer %s (there are: %s)" % (name, ", ".join(p[0] for p in PEERS)))
    extractors = []
    for label, command, program, package in PEERS:
        if label not in names:
            continue
        if not shutil.which(program):
            print("findability: %s missing (Debian: %s), its column is left out" % (program, package),
                  file=sys.stderr)
            continue

        def extract(pdf, command=command):
            run = subprocess.run(command + [pdf], capture_output=True, timeout=TIMEOUT)
            return run.stdout.decode("utf-8", "replace")
        extractors.append((label, extract))
    return extractors


# Ligatures (Latin, Armenian), Hebrew and Arabic presentation forms: what
# --normalized spells out through their compatibility mappings.
PRESENTATION_RANGES = re.compile("[\uFB00-\uFB4F\uFB50-\uFDFF\uFE70-\uFEFF]+")


def normalized(text):
    """The text in NFC with ligatures and presentation forms spelled out: the
    ceiling of normalization alone, without marks joining their letters."""
    text = PRESENTATION_RANGES.sub(lambda m: unicodedata.normalize("NFKC", m.group()), text)
    return unicodedata.normalize("NFC", text)


def fits_latin1(word):
    try:
        word.encode("latin-1")
        return True
    except UnicodeEncodeError:
        return False


def kestrel_builds(args, home_root):
    programs = args.kestrel or [os.path.join(SOURCE_DIR, "build", "kestrel")]
    builds = []
    for given in programs:
        label, _, path = given.rpartition("=")
        if not label:  # the worktree's name tells builds apart: /work/wt/NAME/build/kestrel
            label = "Kestrel" if len(programs) == 1 else os.path.basename(os.path.dirname(os.path.dirname(path)))
        if not os.access(path, os.X_OK):
            sys.exit("findability: no kestrel program at %s (build it, or name one with --kestrel)" % path)
        builds.append(Kestrel(label, path, home_root))
    return builds


def table(header, rows):
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(str(cell) for cell in row) + " |")


def run_documents(args, builds):
    names = args.only.split(",") if args.only else list(DOCUMENTS)
    for name in names:
        if name not in DOCUMENTS:
            sys.exit("findability: no document %s (there are: %s)" % (name, ", ".join(DOCUMENTS)))
    os.makedirs(args.dir, exist_ok=True)

    columns = []
    for build in builds:
        columns.append((build.label + " UTF-8", lambda pdf, b=build: b.text(pdf, "UTF-8"), False))
        columns.append((build.label + " Latin1", lambda pdf, b=build: b.text(pdf, "Latin1"), True))
        if args.normalized:
            columns.append((build.label + " UTF-8 normalized",
                            lambda pdf, b=build: normalized(b.text(pdf, "UTF-8")), False))
    columns += [(label, extract, False) for label, extract in peer_extractors(args.peers or "mutool,pdfminer")]

    rows, totals, missed = [], [[0, 0] for _ in columns], []
    for name in names:
        lacking = missing_for(name)
        if lacking:
            print("findability: %s left out, missing: %s" % (name, "; ".join(lacking)), file=sys.stderr)
            continue
        pdf = make_document(name, args.dir)
        if not pdf:
            continue
        words = typed_words(name)
        row = [name, len(words)]
        for i, (label, extract, latin1_only) in enumerate(columns):
            counted = [w for w in words if fits_latin1(w)] if latin1_only else words
            if not counted:
                row.append("n/a")
                continue
            text = extract(pdf)
            lost = [w for w in counted if w not in text]
            found = len(counted) - len(lost)
            row.append("%d/%d" % (found, len(counted)))
            totals[i][0] += found
            totals[i][1] += len(counted)
            if lost:
                missed.append("%s, %s: %s" % (name, label, " ".join(lost)))
        rows.append(row)
    rows.append(["all", sum(r[1] for r in rows)] +
                ["%d/%d (%.0f %%)" % (f, n, 100.0 * f / n) if n else "n/a" for f, n in totals])
    table(["document", "words"] + [c[0] for c in columns], rows)
    if args.missed and missed:
        print("\nWords not found:")
        for line in missed:
            print("- " + line)


# ---------------------------------------------------------------------------
# Corpus mode

LIGATURE_CODE_POINTS = re.compile("[\uFB00-\uFB06]")
SPELLED_LIGATURE = re.compile("ff|fi|fl")
WORD = re.compile(r"\w+")
ARABIC_SCRIPT_WORDS = ["است", "فارسی", "متن", "کتاب", "این", "زبان", "في", "من", "على", "العربية"]
PRESENTATION_FORMS = re.compile("[\uFB50-\uFDFF\uFE70-\uFEFF]")


def run_corpus(args, builds):
    listing = os.path.join(args.corpus, "corpus.tsv")
    if not os.path.exists(listing):
        sys.exit("findability: no %s (make it with bench/make-corpus.sh %s)" % (listing, args.corpus))
    with open(listing, newline="") as f:
        documents = list(csv.DictReader(f, delimiter="\t"))
    if args.only:
        wanted = args.only.split(",")
        documents = [d for d in documents if any(w in d["file"] for w in wanted)]

    extractors = [(b.label, lambda pdf, b=b: b.text(pdf, "UTF-8")) for b in builds]
    if args.normalized:
        extractors += [(b.label + " normalized", lambda pdf, b=b: normalized(b.text(pdf, "UTF-8")))
                       for b in builds]
    extractors += peer_extractors(args.peers or "mutool")

    ligature_rows, arabic_rows = [], []
    totals = {label: [0, 0] for label, _ in extractors}
    for document in documents:
        pdf = os.path.join(args.corpus, document["file"])
        arabic = document["script"] == "Arabic"
        cells, coded_any = [], False
        for label, extract in extractors:
            text = extract(pdf)
            spelled = coded = 0
            for word in WORD.findall(text):
                if LIGATURE_CODE_POINTS.search(word):
                    coded += 1
                elif SPELLED_LIGATURE.search(word):
                    spelled += 1
            totals[label][0] += spelled
            totals[label][1] += coded
            coded_any = coded_any or coded > 0
            cells.append("%d / %d" % (spelled, coded))
            if arabic:
                forms = [c for c in PRESENTATION_FORMS.findall(text) if unicodedata.decomposition(c)]
                arabic_rows.append([document["file"], label, len(forms)] +
                                   [text.count(w) for w in ARABIC_SCRIPT_WORDS])
        if coded_any:
            ligature_rows.append([document["file"]] + cells)
    ligature_rows.append(["all %d documents" % len(documents)] +
                         ["%d / %d" % tuple(totals[label]) for label, _ in extractors])

    print("Words with fi, fl, ff, ffi or ffl, spelled out / with a ligature code point "
          "(documents with any of the latter, and all):\n")
    table(["document"] + [label for label, _ in extractors], ligature_rows)
    if arabic_rows:
        print("\nArabic-script documents: presentation forms that stand for letters (ornate parentheses and "
              "the like have no letters to give) and how often each word is found:\n")
        table(["document", "program", "letters as presentation forms"] + ARABIC_SCRIPT_WORDS, arabic_rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--kestrel", action="append", metavar="[NAME=]PATH",
                        help="a kestrel host program, the module beside it (default: build/kestrel); "
                             "may be given more than once")
    parser.add_argument("--only", help="only these documents (names, or parts of corpus file names), "
                                       "comma-separated")
    parser.add_argument("--dir", default="/tmp/kestrel-findability",
                        help="where the documents are made (default /tmp/kestrel-findability)")
    parser.add_argument("--peers", metavar="a,b",
                        help="the peers to run, of %s (default: all of them on the documents, "
                             "mutool alone on the corpus)" % ", ".join(p[0] for p in PEERS))
    parser.add_argument("--normalized", action="store_true",
                        help="also each build's UTF-8 text put in NFC with ligatures and presentation "
                             "forms spelled out here (what normalization alone would give)")
    parser.add_argument("--missed", action="store_true", help="list the words not found")
    parser.add_argument("--corpus", nargs="?", const="/tmp/kestrel-corpus", metavar="DIR",
                        help="the real-world corpus mode (default DIR /tmp/kestrel-corpus)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="kestrel-findability-") as home_root:
        builds = kestrel_builds(args, home_root)
        if args.corpus:
            run_corpus(args, builds)
        else:
            run_documents(args, builds)


if __name__ == "__main__":
    main()
