#!/bin/sh
# Builds the fuzz targets (clang, libFuzzer, ASan + UBSan) and runs each for
# SECONDS seconds (default 60), one after the other.
#
#   fuzz/run.sh [SECONDS] [TARGET...]     targets: layout module cache (default: all)
#
# Inputs found on the way go to a scratch corpus ($KESTREL_FUZZ_WORK, default
# /tmp/kestrel-fuzz/<target>), seeded from fuzz/corpus/<target>; the repository's
# corpus stays small. A crash, leak, timeout or memory blow-up writes its input
# to fuzz/reproducers/<target>/ and makes the script fail; layout_tests replays
# the layout and module targets' reproducers (FuzzReplayTest, ModuleReplayTest),
# textcache_tests the cache target's (CacheReplayTest).
set -eu
SECONDS_EACH=${1:-60}
[ $# -gt 0 ] && shift
TARGETS=${*:-layout module cache}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${KESTREL_FUZZ_BUILD:-$ROOT/build-fuzz}
WORK=${KESTREL_FUZZ_WORK:-/tmp/kestrel-fuzz}
JOBS=${KESTREL_FUZZ_JOBS:-2}
# Seconds one input may take before it counts as a hang; CI machines are
# shared and slow, so CI allows more.
TIMEOUT=${KESTREL_FUZZ_TIMEOUT:-30}

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTREL_FUZZ=ON -DKESTREL_TESTS=OFF -DKESTREL_SANITIZE=address >/dev/null
for t in $TARGETS; do
  cmake --build "$BUILD" -j"$JOBS" --target "${t}_fuzzer" >/dev/null
done

status=0
for t in $TARGETS; do
  mkdir -p "$WORK/$t" "$ROOT/fuzz/reproducers/$t"
  echo "== $t: ${SECONDS_EACH}s"
  case $t in
    layout) extra=-max_len=8192 ;;
    *) extra=-max_len=65536 ;;
  esac
  # Poppler's own diagnostics on broken files would drown the fuzzer's output.
  if ! ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1} \
    "$BUILD/fuzz/${t}_fuzzer" -max_total_time="$SECONDS_EACH" -timeout="$TIMEOUT" -rss_limit_mb=2560 \
      $extra -print_final_stats=1 -close_fd_mask=2 \
      -artifact_prefix="$ROOT/fuzz/reproducers/$t/" "$WORK/$t" "$ROOT/fuzz/corpus/$t"; then
    echo "== $t: FAILED, reproducer in fuzz/reproducers/$t/" >&2
    status=1
  fi
done
exit $status
