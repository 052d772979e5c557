#!/bin/bash
# The real-world benchmark: the library's floor with the system's Poppler and
# with the bundled one (whose font cache is the difference), Kestrel through
# its exports, and mutool as the peer, over the corpus of bench/make-corpus.sh,
# interleaved, best of three. See bench/README.md.
#
#   bench/real.sh [--repeat N] [--only NAME,...] [CORPUS_DIR]
#
# CORPUS_DIR defaults to /tmp/kestrel-corpus and is made when it has no
# corpus.tsv. Two Release builds: $KESTREL_BENCH_BUILD (default build-bench,
# bundled library) and $KESTREL_BENCH_SYSTEM_BUILD (default
# build-bench-system, -DKESTREL_POPPLER=system), configured here when they
# do not exist yet. mutool comes from Debian's mupdf-tools, installed here
# when missing; nothing else uses it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
bundled=${KESTREL_BENCH_BUILD:-$source_dir/build-bench}
system=${KESTREL_BENCH_SYSTEM_BUILD:-$source_dir/build-bench-system}

options=()
corpus=/tmp/kestrel-corpus
while [ $# -gt 0 ]; do
  case $1 in
    --repeat | --only | --timeout) options+=("$1" "$2"); shift 2 ;;
    -h | --help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "real.sh: unknown option $1" >&2; exit 2 ;;
    *) corpus=$1; shift ;;
  esac
done

command -v mutool >/dev/null 2>&1 || apt-get install -y -q mupdf-tools >/dev/null
[ -s "$corpus/corpus.tsv" ] || "$here/make-corpus.sh" "$corpus"

# A build directory that exists already keeps its settings (it may hold
# tests too), but it must link the library its side names.
for side in bundled system; do
  build=${!side}
  if [ -f "$build/CMakeCache.txt" ]; then
    have=$(sed -n 's/^KESTREL_POPPLER:[A-Z]*=//p' "$build/CMakeCache.txt")
    if [ "$have" != $side ]; then
      echo "real.sh: $build links the ${have:-?} library, not the $side one" >&2
      exit 2
    fi
    cmake -S "$source_dir" -B "$build" -DKESTREL_BENCH=ON >/dev/null
  else
    cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTREL_POPPLER=$side -DKESTREL_BENCH=ON \
      -DKESTREL_TESTS=OFF >/dev/null
  fi
  nice -n 10 cmake --build "$build" -j2 --target kestrel_bench kestrel_bench_host kestrel_module >/dev/null
done

exec python3 "$here/real.py" --system-bench "$system/bench/kestrel_bench" --bundled-bench "$bundled/bench/kestrel_bench" \
  --module "$bundled/Kestrel.wdx" --mutool "$(command -v mutool)" --corpus "$corpus" "${options[@]}"
