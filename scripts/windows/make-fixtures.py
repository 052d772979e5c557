#!/usr/bin/env python3
"""Writes the small PDF files scripts/test-windows.sh feeds to both builds.

make-fixtures.py DIR
"""
import os
import sys


def pdf_string(data):
    out = b"("
    for c in data:
        if c in b"()\\":
            out += b"\\" + bytes([c])
        elif c < 32 or c > 126:
            out += b"\\%03o" % c
        else:
            out += bytes([c])
    return out + b")"


def utf16(text):
    return b"\xfe\xff" + text.encode("utf-16-be")


def build(pages, info=None, version=b"1.4", junk=b""):
    """pages: list of lists of (x, y, size, bytes); info: dict of name -> bytes."""
    objects = []

    def add(body):
        objects.append(body)
        return len(objects)

    font = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    pages_id = len(objects) + 1
    objects.append(None)  # the page tree, filled in below
    kids = []
    for lines in pages:
        stream = b"BT\n"
        for x, y, size, text in lines:
            stream += b"/F1 %d Tf 1 0 0 1 %d %d Tm %s Tj\n" % (size, x, y, pdf_string(text))
        stream += b"ET\n"
        content = add(b"<< /Length %d >>\nstream\n%sendstream" % (len(stream), stream))
        kids.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] "
                        b"/Resources << /Font << /F1 %d 0 R >> >> /Contents %d 0 R >>"
                        % (pages_id, font, content)))
    objects[pages_id - 1] = (b"<< /Type /Pages /Kids [%s] /Count %d >>"
                             % (b" ".join(b"%d 0 R" % k for k in kids), len(kids)))
    catalog = add(b"<< /Type /Catalog /Pages %d 0 R >>" % pages_id)
    info_id = None
    if info is not None:
        info_id = add(b"<< " + b" ".join(b"/" + k + b" " + pdf_string(v) for k, v in info.items()) + b" >>")

    out = junk + b"%PDF-" + version + b"\n%\xe2\xe3\xcf\xd3\n"
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out) - len(junk))
        out += b"%d 0 obj\n%s\nendobj\n" % (i, body)
    xref = len(out) - len(junk)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    trailer = b"<< /Size %d /Root %d 0 R" % (len(objects) + 1, catalog)
    if info_id:
        trailer += b" /Info %d 0 R" % info_id
    out += b"trailer\n" + trailer + b" >>\nstartxref\n%d\n%%%%EOF\n" % xref
    return out


def main():
    target = sys.argv[1]
    os.makedirs(target, exist_ok=True)

    def write(name, data):
        with open(os.path.join(target, name), "wb") as f:
            f.write(data)

    info = {
        b"Title": utf16("Résumé"),
        b"Subject": b"Three pages, one line each",
        b"Keywords": b"caf\xe9, na\xefve, \xc6sop",  # PDFDocEncoding bytes
        b"Author": utf16("Jos\u00e9 \u00c5ngstr\u00f6m \u20ac"),
        b"Creator": b"make-fixtures",
        b"Producer": utf16("Kestrel \u4e2d"),  # not in Latin1: dropped
        b"CreationDate": b"D:20050601193244+02'00'",
        b"ModDate": b"D:20050601193244-05'00'",
    }
    write("three-pages.pdf", build([
        [(72, 700, 12, b"First page line")],
        [(72, 700, 12, b"Second page text, caf\xe9")],
        [(72, 700, 12, b"Third page words")],
    ], info))

    long_title = ("Long title " * 30)[:300].encode()
    long_line = ("abcdefghij" * 30).encode()
    write("long.pdf", build([[(20, 700, 3, long_line), (20, 600, 12, b"Short line after")]],
                            {b"Title": long_title, b"CreationDate": b"D:20050601193244Z",
                             b"ModDate": b"D:20050601193244"}))
    write("no-info.pdf", build([[(72, 700, 12, b"No information dictionary")]], None, b"1.7"))
    write("junk-header.pdf", build([[(72, 700, 12, b"After junk")]], {b"Title": b"Junk first"},
                                   b"1.4", junk=b"This is junk before the header.\n" * 3))
    write("two-columns.pdf", build([[
        (72, 700, 10, b"Left column, line one"), (72, 688, 10, b"Left column, line two"),
        (320, 700, 10, b"Right column, line one"), (320, 688, 10, b"Right column, line two"),
    ], []], {b"Title": b"Columns"}))
    # Calendar fields no file time can hold.
    write("bad-dates.pdf", build([[(72, 700, 12, b"Dates")]],
                                 {b"CreationDate": b"D:20050230120000Z", b"ModDate": b"D:16000101000000Z"}))
    write("edge-dates.pdf", build([[(72, 700, 12, b"Dates")]],
                                  {b"CreationDate": b"D:16010101000000Z", b"ModDate": b"D:20000229235959+05'30'"}))
    # Enough text that a retrieval is still running a moment after it began.
    big_line = b"The quick brown fox jumps over the lazy dog near the river bank, again and again. "
    write("big.pdf", build([[(20, 760 - 12 * k, 7, big_line + b"%d/%d" % (p, k)) for k in range(60)]
                            for p in range(40)], {b"Title": b"Big"}))
    # Many pages, little text on each: what the library keeps per page shows,
    # and a retrieval is quick.
    write("many-pages.pdf", build([[(72, 700, 12, b"Page %d" % p)] for p in range(1, 201)],
                                  {b"Title": b"Many pages"}))
    write("not-a-pdf.pdf", b"This is plain text, not a PDF document.\n")
    write("empty.pdf", b"")


if __name__ == "__main__":
    main()
