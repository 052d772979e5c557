#!/usr/bin/env bash
# Installs what is missing, builds the PDF library (once, into
# /var/cache/kestrel-deps: a few minutes), the module and the kestrel program,
# then shows the information fields and the full text of the PDFs given, or of
# the bundled sample.
#   ./run.sh [PDF...]
set -euo pipefail
cd "$(dirname "$0")"
. scripts/install-deps.sh
kestrel_install_deps
scripts/build-deps.sh linux-release

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKESTREL_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target kestrel

files=("$@")
[ ${#files[@]} -eq 0 ] && files=(samples/sample.pdf)

status=0
echo "== kestrel info"
build/kestrel info -- "${files[@]}" || status=$?
echo
echo "== kestrel text"
build/kestrel text -- "${files[@]}" || status=$?
exit "$status"
