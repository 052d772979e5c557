#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite: plain
# Release, Release against the system's shared PDF library, AddressSanitizer +
# UndefinedBehaviorSanitizer, ThreadSanitizer (the tests with threads: plug-in,
# information fields, full text), a minute of each fuzz target (clang,
# libFuzzer, ASan + UBSan), and the Windows modules under wine. The PDF library
# each build links is built first, once per flavour, into /var/cache/kestrel-deps
# (scripts/build-deps.sh). Any failure or sanitizer report makes it exit non-zero.
#   ./test.sh
set -euo pipefail
cd "$(dirname "$0")"
. scripts/install-deps.sh
kestrel_install_deps clang libclang-rt-14-dev

jobs="$(nproc)"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan-suppressions.txt"

failed=()

build() {  # build DIR TYPE SANITIZER [TARGET...]; $poppler: bundled or system
  local dir=$1 type=$2 sanitize=$3
  shift 3
  local poppler=${poppler:-bundled} compilers=()
  # The sanitizer builds are clang's, as is the library they link.
  [ -n "$sanitize" ] && compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  if [ "$poppler" = bundled ]; then
    case $sanitize in
      address) scripts/build-deps.sh linux-asan ;;
      thread) scripts/build-deps.sh linux-tsan ;;
      *) scripts/build-deps.sh linux-release ;;
    esac || return 1
  fi
  echo "==== configure $dir (${sanitize:-plain} $type, $poppler library)"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DKESTREL_SANITIZE="$sanitize" -DKESTREL_POPPLER="$poppler" \
    "${compilers[@]}" >/dev/null || return 1
  local targets=()
  local t
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$dir" -j"$jobs" "${targets[@]}"
}

run_tests() {  # run_tests DIR [ctest arguments...]
  local dir=$1
  shift
  echo "==== test $dir"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" "$@")
}

# Each run goes ahead even when an earlier one failed, so one CI log shows all.
{ build build-test-release Release "" && run_tests build-test-release; } || failed+=("plain Release")

# The system's shared library, as distribution packages build the module.
{ poppler=system build build-test-system Release "" && run_tests build-test-system; } ||
  failed+=("Release, system library")

{ build build-test-asan RelWithDebInfo address && run_tests build-test-asan; } || failed+=("ASan+UBSan")

# Unbuilt test programs show up as *_NOT_BUILT entries; leave those out.
{ build build-test-tsan RelWithDebInfo thread platform_tests settings_tests textcache_tests docinfo_tests fulltext_tests plugin_tests \
    host_tests support_tests &&
  run_tests build-test-tsan -E '_NOT_BUILT$'; } || failed+=("TSan")

# Each fuzz target for a bounded time from its committed corpus; a finding
# is written to fuzz/reproducers/<target>/ and fails the run. KESTREL_FUZZ_SECONDS
# sets the time per target (0 leaves the fuzzers out).
fuzz_seconds="${KESTREL_FUZZ_SECONDS:-60}"
if [ "$fuzz_seconds" != 0 ]; then
  { echo "==== fuzz targets, ${fuzz_seconds} s each" &&
    KESTREL_FUZZ_BUILD="$PWD/build-test-fuzz" KESTREL_FUZZ_WORK="$(mktemp -d)" KESTREL_FUZZ_JOBS="$jobs" KESTREL_FUZZ_TIMEOUT=120 \
      sh fuzz/run.sh "$fuzz_seconds"; } || failed+=("fuzz targets")
fi

# The Windows modules, cross-built with mingw-w64 and checked under wine and
# wine64 against the Linux build's answers. Poppler and its dependencies are
# built once per architecture into /var/cache/kestrel-deps and reused;
# KESTREL_SKIP_WINDOWS=1 leaves this run out.
if [ "${KESTREL_SKIP_WINDOWS:-0}" != 1 ]; then
  { echo "==== Windows modules under wine" &&
    bash scripts/build-windows.sh --wine &&
    { bash scripts/test-windows.sh --linux-build build-test-release ||
      { echo "==== Windows checks again (a wine start-up can fail once)" &&
        bash scripts/test-windows.sh --linux-build build-test-release; }; }; } || failed+=("Windows under wine")
fi

if [ ${#failed[@]} -ne 0 ]; then
  printf '==== FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "==== all test runs passed"
