#!/bin/bash
# Compares the text two builds make, input by input: the saved layout fuzz
# inputs through kestrel_layout_replay (a digest of each input's output) and
# PDFs through `kestrel text -p` (text and piece boundaries). An optimisation
# must leave every line the same.
#
#   bench/compare-builds.sh OLD_BUILD NEW_BUILD
#
# Both builds need -DKESTREL_FUZZ=ON (for kestrel_layout_replay) and the host
# program. Inputs: fuzz/corpus and fuzz/reproducers, the scratch corpus of
# fuzz/run.sh ($KESTREL_FUZZ_WORK, default /tmp/kestrel-fuzz) when present,
# the bench's generated documents (/tmp/kestrel-bench) when present, and the
# PDFs under samples/ and /usr/share/doc.
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OLD=${1:?old build directory}
NEW=${2:?new build directory}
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
  find /tmp/kestrel-bench "$ROOT/samples" /usr/share/doc -name '*.pdf' -type f 2>/dev/null | sort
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
    "$build/kestrel" --module "$build/Kestrel.wdx" text -p "$pdf" 2>"$OUT/stderr" | sha1sum
    sha1sum <"$OUT/stderr"
  done <"$OUT/pdf.list" >"$OUT/$side.pdf"
done

for kind in layout pdf; do
  count=$(wc -l <"$OUT/$kind.list")
  if cmp -s "$OUT/OLD.$kind" "$OUT/NEW.$kind"; then
    echo "$kind: $count inputs, identical output"
  else
    echo "$kind: $count inputs, OUTPUT DIFFERS:"
    diff "$OUT/OLD.$kind" "$OUT/NEW.$kind" | head -20
    failed=1
  fi
done
exit $failed
