#!/bin/bash
# Builds the real-world benchmark corpus from Debian 12 packages that ship
# PDFs: the listed packages are downloaded with apt-get (cached), only the
# listed PDFs are extracted, and more are made from them: damaged ones (a real
# PDF cut short, one with its objects moved) and encrypted ones (qpdf,
# installed when missing).
# No PDF is kept in the repository.
#
#   bench/make-corpus.sh DIR
#
# DIR receives the PDFs and corpus.tsv: file, package, pages, producer and
# script of every PDF. The downloaded packages are kept in
# $KESTREL_CORPUS_CACHE (default /var/cache/kestrel-corpus); a second run
# downloads nothing.
set -euo pipefail

dir=${1:?usage: bench/make-corpus.sh DIR}
cache=${KESTREL_CORPUS_CACHE:-/var/cache/kestrel-corpus}

# package, path inside the package (a .pdf.gz is unpacked), writing system.
# Producers: pdfTeX and Texinfo (R, Octave, gnuplot, Asymptote), XeTeX through
# xdvipdfmx (DocBook by dblatex, Sphinx, Persian), LuaTeX and ConTeXt, Apache
# FOP, groff's gropdf, Ghostscript, LibreOffice, Acrobat Distiller, cairo.
list='
r-doc-pdf             usr/share/R/doc/manual/R-FAQ.pdf                                   Latin
r-doc-pdf             usr/share/R/doc/manual/R-admin.pdf                                 Latin
r-doc-pdf             usr/share/R/doc/manual/R-data.pdf                                  Latin
r-doc-pdf             usr/share/R/doc/manual/R-exts.pdf                                  Latin
r-doc-pdf             usr/share/R/doc/manual/R-intro.pdf                                 Latin
r-doc-pdf             usr/share/R/doc/manual/R-ints.pdf                                  Latin
r-doc-pdf             usr/share/R/doc/manual/R-lang.pdf                                  Latin
r-doc-pdf             usr/share/R/doc/manual/refman.pdf                                  Latin
octave-doc            usr/share/doc/octave/octave.pdf                                    Latin
octave-doc            usr/share/doc/octave/liboctave.pdf                                 Latin
octave-doc            usr/share/doc/octave/refcard-a4.pdf                                Latin
gnuplot-doc           usr/share/doc/gnuplot/gnuplot.pdf                                  Latin
asymptote-doc         usr/share/doc/asymptote/asymptote.pdf                              Latin
asymptote-doc         usr/share/doc/asymptote/asy-latex.pdf                              Latin
asymptote-doc         usr/share/doc/asymptote/CAD.pdf                                    Latin
asymptote-doc         usr/share/doc/asymptote/examples/pixel.pdf                         none
developers-reference  usr/share/developers-reference/developers-reference.pdf            Latin
maint-guide           usr/share/doc/maint-guide/maint-guide.en.pdf                       Latin
maint-guide-ja        usr/share/doc/maint-guide-ja/maint-guide.ja.pdf                    Japanese
maint-guide-ru        usr/share/doc/maint-guide-ru/maint-guide.ru.pdf                    Cyrillic
maint-guide-zh-cn     usr/share/doc/maint-guide-zh-cn/maint-guide.zh-cn.pdf              Chinese
debmake-doc           usr/share/doc/debmake-doc/debmake-doc.en.pdf                       Latin
debmake-doc           usr/share/doc/debmake-doc/debmake-doc.de.pdf                       Latin
debmake-doc           usr/share/doc/debmake-doc/debmake-doc.ja.pdf                       Japanese
debmake-doc           usr/share/doc/debmake-doc/debmake-doc.ru.pdf                       Cyrillic
debmake-doc           usr/share/doc/debmake-doc/debmake-doc.zh-cn.pdf                    Chinese
debmake-doc           usr/share/doc/debmake-doc/debmake-doc.zh-tw.pdf                    Chinese
debian-reference-en   usr/share/debian-reference/debian-reference.en.pdf                 Latin
debian-reference-ja   usr/share/debian-reference/debian-reference.ja.pdf                 Japanese
debian-policy         usr/share/doc/debian-policy/policy.pdf.gz                          Latin
debian-policy         usr/share/doc/debian-policy/fhs/fhs-3.0.pdf.gz                     Latin
texlive-luatex        usr/share/doc/texlive-doc/luatex/luaotfload/luaotfload-latex.pdf   Latin
texlive-luatex        usr/share/doc/texlive-doc/luatex/luakeys/luakeys.pdf               Latin
texlive-luatex        usr/share/doc/texlive-doc/luatex/lua-widow-control/lua-widow-control.pdf Latin
texlive-luatex        usr/share/doc/texlive-doc/luatex/luatexko/luatexko-doc.pdf         Korean
texlive-luatex        usr/share/doc/texlive-doc/optex/base/optex-doc.pdf                 Latin
texlive-lang-arabic   usr/share/doc/texlive-doc/latex/lshort-persian/lshort.pdf          Arabic
texlive-lang-arabic   usr/share/doc/texlive-doc/lualatex/arabluatex/arabluatex.pdf       Arabic
texlive-lang-arabic   usr/share/doc/texlive-doc/latex/arabi/user_guide.pdf               Arabic
texlive-lang-arabic   usr/share/doc/texlive-doc/xelatex/xepersian/xepersian.pdf          Arabic
texlive-lang-arabic   usr/share/doc/texlive-doc/xelatex/arabic-book/arabic-book.pdf      Arabic
groff                 usr/share/doc/groff-base/examples/mom/mom-pdf.pdf.gz               Latin
groff                 usr/share/doc/groff-base/examples/mom/sample_docs.pdf.gz           Latin
groff                 usr/share/doc/groff-base/examples/mom/slide-demo.pdf.gz            Latin
groff                 usr/share/doc/groff-base/examples/mom/mon_premier_doc.pdf.gz       Latin
groff                 usr/share/doc/groff-base/pdf/automake.pdf.gz                       Latin
groff                 usr/share/doc/groff-base/pdf/pdfmark.pdf.gz                        Latin
gutenprint-doc        usr/share/doc/gutenprint-doc/gutenprint-users-manual.pdf           Latin
fonts-sil-ezra        usr/share/doc/fonts-sil-ezra/Unicode-Ezra-Chart17short.pdf.gz      Hebrew
fonts-sil-scheherazade usr/share/doc/fonts-sil-scheherazade/documentation/Scheherazade-features.pdf.gz Arabic
fonts-sil-andika      usr/share/doc/fonts-sil-andika/documentation/pdf/features.pdf.gz   Latin
fonts-sil-andika      usr/share/doc/fonts-sil-andika/documentation/pdf/charset.pdf.gz    Latin
'

say() { echo "make-corpus: $*" >&2; }

need() {  # need COMMAND PACKAGE
  command -v "$1" >/dev/null 2>&1 && return 0
  say "installing $2"
  apt-get install -y -q "$2" >/dev/null
}
need qpdf qpdf
need python3 python3-minimal

mkdir -p "$dir" "$cache"
dir=$(cd "$dir" && pwd)

# Download every package once.
packages=$(awk 'NF { print $1 }' <<<"$list" | sort -u)
missing=()
for p in $packages; do
  ls "$cache/${p}"_*.deb >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "downloading ${missing[*]}"
  (cd "$cache" && apt-get download -q "${missing[@]}" >&2) || {
    say "apt-get download failed (run 'apt-get update' first?)"
    exit 1
  }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One pass over each package, taking only the listed files.
names=()
for pkg in $packages; do
  entries=$(awk -v p="$pkg" '$1 == p { print $2 }' <<<"$list")
  wanted=()
  for path in $entries; do
    [ -s "$dir/$pkg--$(basename "${path%.gz}")" ] || wanted+=("./$path")
  done
  [ ${#wanted[@]} -gt 0 ] || continue
  deb=$(ls "$cache/${pkg}"_*.deb | head -n 1)
  rm -rf "$work/x"
  mkdir -p "$work/x"
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work/x" "${wanted[@]}"
  for path in "${wanted[@]}"; do
    name="$pkg--$(basename "${path%.gz}")"
    case $path in
      *.gz) gunzip -c "$work/x/$path" >"$dir/$name" ;;
      *) cp "$work/x/$path" "$dir/$name" ;;
    esac
  done
done
while read -r pkg path script; do
  [ -n "$pkg" ] || continue
  names+=("$pkg--$(basename "${path%.gz}")	$pkg	$script")
done <<<"$list"

# A damaged file: the R introduction cut at 55 % (its cross-reference table and
# the later pages are gone; the library rebuilds the table from what is left).
src="$dir/r-doc-pdf--R-intro.pdf"
damaged="$dir/damaged--R-intro-truncated.pdf"
head -c $(($(stat -c %s "$src") * 55 / 100)) "$src" >"$damaged"
names+=("$(basename "$damaged")	r-doc-pdf	Latin")
# And one the library can still read: a line of junk after the header of the
# LibreOffice manual moves every object away from where its table says (the
# library finds that out and rebuilds the table while it reads).
shifted="$dir/damaged--gutenprint-users-manual-shifted.pdf"
src="$dir/gutenprint-doc--gutenprint-users-manual.pdf"
{
  head -n 1 "$src"
  printf '%% %s\n' "$(printf 'x%.0s' $(seq 97))"
  tail -n +2 "$src"
} >"$shifted"
names+=("$(basename "$shifted")	gutenprint-doc	Latin")

# Encrypted files: AES-256 with an owner password only (opens, text decrypted),
# and RC4-128 with a user password (the module must refuse it).
enc_owner="$dir/encrypted--R-lang-owner-password.pdf"
enc_user="$dir/encrypted--R-data-user-password.pdf"
[ -s "$enc_owner" ] || qpdf --encrypt "" owner-secret 256 -- "$dir/r-doc-pdf--R-lang.pdf" "$enc_owner"
[ -s "$enc_user" ] || qpdf --allow-weak-crypto --encrypt user-secret owner-secret 128 --use-aes=n -- \
  "$dir/r-doc-pdf--R-data.pdf" "$enc_user"
names+=("$(basename "$enc_owner")	r-doc-pdf	Latin" "$(basename "$enc_user")	r-doc-pdf	Latin")

# The record: pages and producer as qpdf reads them ("?" where it cannot).
producer() {
  qpdf --json=2 --json-key=qpdf --password="${2:-}" "$1" 2>/dev/null | python3 -c '
import json, sys
try:
    objs = json.load(sys.stdin)["qpdf"][1]
    info = objs.get("trailer", {}).get("value", {}).get("/Info")
    value = objs.get("obj:" + info, {}).get("value", {}).get("/Producer", "?") if isinstance(info, str) else "?"
except Exception:
    value = "?"
print(value[2:] if value.startswith(("u:", "b:")) else value)' | tr '\t\n' '  ' | sed 's/ *$//'
}
{
  printf 'file\tpackage\tpages\tproducer\tscript\n'
  total=0
  for entry in "${names[@]}"; do
    IFS=$'\t' read -r name pkg script <<<"$entry"
    password=
    [ "$name" = "$(basename "$enc_user")" ] && password=user-secret
    pages=$(qpdf --show-npages --password="$password" "$dir/$name" 2>/dev/null || true)
    printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$pkg" "${pages:-?}" "$(producer "$dir/$name" "$password")" "$script"
  done
} >"$dir/corpus.tsv"
count=$(($(wc -l <"$dir/corpus.tsv") - 1))
pages=$(awk -F'\t' 'NR > 1 && $3 ~ /^[0-9]+$/ { s += $3 } END { print s }' "$dir/corpus.tsv")
say "$count PDFs, $pages pages in $dir (corpus.tsv lists them)"
