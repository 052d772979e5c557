#!/bin/bash
# Compares the text two builds make, input by input: the saved layout fuzz
# inputs through kestrel_layout_replay (a digest of each input's output) and
# PDFs through `kestrel text` (the text, each value's repeated start taken
# once) and `kestrel info` (the descriptive fields). An optimisation must
# leave every line the same. The division of the text into values (`kestrel
# text -p`) is compared too and reported, but a difference there fails
# nothing: it changes whenever the packing of values does.
#
#   bench/compare-builds.sh [--diagnostics-may-differ] OLD_BUILD NEW_BUILD [PDF_DIR...]
#
# Both builds need -DKESTREL_FUZZ=ON (for kestrel_layout_replay) and the host
# program. Inputs: fuzz/corpus and fuzz/reproducers, the scratch corpus of
# fuzz/run.sh ($KESTREL_FUZZ_WORK, default /tmp/kestrel-fuzz) when present,
# the bench's generated documents (/tmp/kestrel-bench) when present, the PDFs
# under samples/, tests/data and /usr/share/doc, and those under each PDF_DIR
# (e.g. the real-world corpus of bench/make-corpus.sh, or the fixtures the
# tests wrote with KESTREL_SAVE_TEST_PDFS set).
#
# The library's diagnostics (error output) are compared too. Between builds
# of different libraries they may differ where the text does not (a font
# built once per document complains once), so --diagnostics-may-differ
# reports such differences without failing.
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
diagnostics_fail=1
if [ "${1:-}" = --diagnostics-may-differ ]; then
  diagnostics_fail=0
  shift
fi
OLD=${1:?old build directory}
NEW=${2:?new build directory}
shift 2
EXTRA=("$@")
WORK=${KESTREL_FUZZ_WORK:-/tmp/kestrel-fuzz}
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

layoutInputs() {
  for d in "$ROOT/fuzz/corpus/layout" "$ROOT/fuzz/reproducers/layout" "$WORK/layout"; do
    [ -d "$d" ] && find "$d" -maxdepth 1 -type f ! -name '*.md' | sort
  done
}
pdfInputs() {
  for d in "$ROOT/fuzz/corpus/module" "$ROOT/fuzz/reproducers/module" "$WORK/module"; do
    [ -d "$d" ] && find "$d" -maxdepth 1 -type f ! -name '*.md' | sort
  done
  find /tmp/kestrel-bench "$ROOT/samples" "$ROOT/tests/data" /usr/share/doc -name '*.pdf' -type f 2>/dev/null | sort
  for d in "${EXTRA[@]}"; do
    find "$d" -iname '*.pdf' -type f | sort
  done
}

layoutInputs >"$OUT/layout.list"
pdfInputs >"$OUT/pdf.list"
failed=0
for side in OLD NEW; do
  build=${!side}
  # The replay's timing is the only part that may differ.
  xargs -d '\n' -r "$build/fuzz/kestrel_layout_replay" <"$OUT/layout.list" | sed 's/, [0-9.]* s$//' >"$OUT/$side.layout"
  # One process per PDF: a file the module rejects must not hide the others.
  # Output and error output digested apart: their interleaving may vary.
  while read -r pdf; do
    printf '== %s\n' "$pdf"
    "$build/kestrel" --module "$build/Kestrel.wdx" text "$pdf" 2>"$OUT/stderr" | sha1sum
    printf '== %s\n' "$pdf" >>"$OUT/$side.diagnostics"
    sha1sum <"$OUT/stderr" >>"$OUT/$side.diagnostics"
    printf '== %s\n' "$pdf" >>"$OUT/$side.values"
    "$build/kestrel" --module "$build/Kestrel.wdx" text -p "$pdf" 2>/dev/null | sha1sum >>"$OUT/$side.values"
    "$build/kestrel" --module "$build/Kestrel.wdx" info "$pdf" 2>/dev/null | sha1sum
  done <"$OUT/pdf.list" >"$OUT/$side.pdf"
done

for kind in layout pdf diagnostics values; do
  list=$kind
  [ $kind = diagnostics ] || [ $kind = values ] && list=pdf
  count=$(wc -l <"$OUT/$list.list")
  if cmp -s "$OUT/OLD.$kind" "$OUT/NEW.$kind"; then
    echo "$kind: $count inputs, identical output"
  else
    if [ $kind = layout ]; then
      echo "$kind: $count inputs, OUTPUT DIFFERS:"
      diff "$OUT/OLD.$kind" "$OUT/NEW.$kind" | head -20
    else
      # Blocks of "== file" and digests, the same files on both sides.
      paste -d '\t' "$OUT/OLD.$kind" "$OUT/NEW.$kind" |
        awk -F'\t' '/^== / { name = substr($1, 4); next } $1 != $2 { print name }' | sort -u >"$OUT/differing"
      echo "$kind: $count inputs, OUTPUT DIFFERS for $(wc -l <"$OUT/differing"):"
      sed 's/^/  /' "$OUT/differing" | head -20
    fi
    if [ $kind = values ]; then
      echo "  (the values' boundaries only; the text is compared above)"
    elif [ $kind != diagnostics ] || [ $diagnostics_fail = 1 ]; then
      failed=1
    fi
  fi
done
exit $failed
