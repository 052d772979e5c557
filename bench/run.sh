#!/bin/sh
# Configures and builds the benchmark (Release, own build directory), then runs
# it over the generated documents and any PDFs given as arguments (or, when no
# PDF is given, up to five PDFs found under /usr/share/doc as real-world references).
#   bench/run.sh [kestrel_bench options] [file.pdf ...]
set -e
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build_dir=${KESTREL_BENCH_BUILD:-$source_dir/build-bench}
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DKESTREL_BENCH=ON -DKESTREL_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j2 --target kestrel_bench kestrel_bench_host kestrel_module >/dev/null
# Without PDFs among the arguments (options alone are fine), the real-world
# references: whatever PDFs the system's documentation holds.
have_pdf=no
for a in "$@"; do
  case $a in *.pdf | *.PDF) have_pdf=yes ;; esac
done
if [ $have_pdf = no ]; then
  set -- "$@" $(find /usr/share/doc -name '*.pdf' -size -20M 2>/dev/null | sort | head -n 5)
fi
exec "$build_dir/bench/kestrel_bench" "$@"
