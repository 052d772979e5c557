#!/usr/bin/env bash
# Builds the static libraries the module links in, zlib, FreeType and Poppler
# 22.12, utf8proc (Unicode data: normalization, character classes), SQLite
# (an embedded database) and zstd (compression), from Debian 12's source packages (Debian's patches,
# its security fixes included) with the project's own patches
# (patches/<package>/*.patch, in name order) applied on top.
#
#   scripts/build-deps.sh [--force] FLAVOUR...      build what is missing or stale
#   scripts/build-deps.sh --check FLAVOUR...        exit 1 when one is missing or stale
#   scripts/build-deps.sh --prefix FLAVOUR          print the flavour's prefix
#
# Flavours:
#   linux-release   GCC, -O2, position-independent, hidden visibility (the module, run.sh, the bench)
#   linux-asan      clang, ASan + UBSan and libFuzzer coverage (the ASan tests and the fuzz targets)
#   linux-tsan      clang, ThreadSanitizer
#   win-i686        mingw-w64, 32-bit, SSE2 doubles
#   win-x86_64      mingw-w64, 64-bit
#
# Each flavour goes to $KESTREL_DEPS_CACHE/<flavour>/prefix (default
# /var/cache/kestrel-deps), keyed by the Debian source versions, the compiler,
# the flags and the contents of patches/. A matching key is reused at once; a
# change of sources, compiler or flags rebuilds the flavour from scratch; a
# change of patches only recompiles the files the patches change (the patched
# source tree and the build tree stay in the cache). utf8proc, SQLite and zstd
# are steps of their own, each with its own key and stamp (.kestrel-deps-utf8proc,
# .kestrel-deps-sqlite, .kestrel-deps-zstd): they are added to a prefix whose zlib, FreeType and
# Poppler are current without touching them, and rebuilt alone when only
# their key changes. SQLite's amalgamation (sqlite3.c, sqlite3.h) is generated
# once from its patched source (tclsh) and compiled by each flavour into
# lib/libsqlite3.a. --force rebuilds anyway.
# Missing packages are installed with apt-get (root or sudo needed then).
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
cache="${KESTREL_DEPS_CACHE:-/var/cache/kestrel-deps}"
jobs="${KESTREL_DEPS_JOBS:-2}"
mode=build
force=0
flavours=()

usage() { sed -n '2,/^[^#]/{/^#/p}' "$0" | sed 's/^# \{0,1\}//'; }

while [ $# -gt 0 ]; do
  case "$1" in
    --force) force=1; shift ;;
    --check) mode=check; shift ;;
    --prefix) mode=prefix; shift ;;
    -h | --help) usage; exit 0 ;;
    linux-release | linux-asan | linux-tsan | win-i686 | win-x86_64) flavours+=("$1"); shift ;;
    *) echo "build-deps: unknown flavour or option '$1'" >&2; usage >&2; exit 2 ;;
  esac
done
[ ${#flavours[@]} -gt 0 ] || { usage >&2; exit 2; }

if [ $mode = prefix ]; then
  echo "$cache/${flavours[0]}/prefix"
  exit 0
fi

# Versions the dependencies were checked with; apt's newest source of the
# same upstream release is taken when the exact one is gone from the mirror.
poppler_upstream=22.12.0
freetype_upstream=2.12.1
zlib_upstream=1.2.13
utf8proc_upstream=2.8.0
sqlite_upstream=3.40.1
zstd_upstream=1.5.4
# Built together, under one key; utf8proc and SQLite have a step and a key of their own.
packages=(zlib freetype poppler)

say() { echo "==== $*" >&2; }

# ---- what each flavour is built with

# Sets cc, cxx, ar, cflags, ldflags, cmake_platform (extra CMake arguments),
# zlib_env (extra environment for zlib's configure), font_config, data_dir,
# compiler_packages.
flavour_settings() {
  local flavour=$1
  cmake_platform=()
  zlib_env=()
  case "$flavour" in
    linux-*)
      ar="ar"
      font_config=generic
      # poppler-data's CMaps and encodings, as Debian's own Poppler finds them.
      data_dir=/usr/share/poppler
      # Exceptions on, though Poppler's own CMake files turn them off: the
      # library's allocation functions throw std::bad_alloc (patch 0100), and
      # the unwinding must release the locks and objects it passes.
      local base="-fPIC -fvisibility=hidden -fvisibility-inlines-hidden -ffunction-sections -fdata-sections -fexceptions"
      ;;
    win-*)
      # The compilers come from the toolchain file.
      ;;
  esac
  case "$flavour" in
    linux-release)
      cc=gcc cxx=g++
      # Without speculative devirtualisation GCC emits no inline methods of
      # classes a file merely includes, so nothing of the library's own text
      # output device ends up in the module.
      cflags="-O2 $base -fno-devirtualize-speculatively"
      ldflags=
      compiler_packages=(gcc g++)
      cmake_platform=(-DCMAKE_C_COMPILER=$cc -DCMAKE_CXX_COMPILER=$cxx -DCMAKE_POSITION_INDEPENDENT_CODE=ON
        -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags")
      ;;
    linux-asan)
      # The coverage instrumentation lets the fuzz targets see into the
      # library; the test programs link it too (the sanitizer runtime has the
      # hooks' defaults).
      cc=clang cxx=clang++
      cflags="-O1 -gline-tables-only $base -fno-omit-frame-pointer -fsanitize=address,undefined"
      cflags+=" -fno-sanitize-recover=all -fsanitize=fuzzer-no-link"
      cflags+=" -fsanitize-coverage-ignorelist=$cache/$flavour/coverage-ignore.txt"
      ldflags="-fsanitize=address,undefined"
      compiler_packages=(clang libclang-rt-14-dev)
      cmake_platform=(-DCMAKE_C_COMPILER=$cc -DCMAKE_CXX_COMPILER=$cxx -DCMAKE_POSITION_INDEPENDENT_CODE=ON
        -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags")
      ;;
    linux-tsan)
      cc=clang cxx=clang++
      cflags="-O1 -gline-tables-only $base -fno-omit-frame-pointer -fsanitize=thread"
      ldflags="-fsanitize=thread"
      compiler_packages=(clang libclang-rt-14-dev)
      cmake_platform=(-DCMAKE_C_COMPILER=$cc -DCMAKE_CXX_COMPILER=$cxx -DCMAKE_POSITION_INDEPENDENT_CODE=ON
        -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags")
      ;;
    win-i686 | win-x86_64)
      local arch=${flavour#win-}
      local triplet=$arch-w64-mingw32
      cc=$triplet-gcc-posix cxx=$triplet-g++-posix ar=$triplet-ar
      # The toolchain file adds its own flags for CMake projects (SSE2 doubles
      # on i686); zlib's configure takes them from CFLAGS.
      cflags="-O2 -ffunction-sections -fdata-sections -fexceptions $(toolchain_cflags "$flavour")"
      zlib_env=(CHOST=$triplet AR=$triplet-ar RANLIB=$triplet-ranlib)
      ldflags=
      font_config=win32
      # No poppler-data on Windows: a relative placeholder, so no build
      # machine path ends up in the DLL.
      data_dir=poppler-data
      # A copy kept in the cache (build_flavour): the build trees stay there and
      # are configured once, while the clone that first built them may go.
      cmake_platform=(-DCMAKE_TOOLCHAIN_FILE="$cache/$flavour/toolchain-mingw-$arch.cmake" -DENABLE_RELOCATABLE=OFF)
      local deb=${arch//_/-}
      compiler_packages=("gcc-mingw-w64-$deb-posix" "g++-mingw-w64-$deb-posix" "binutils-mingw-w64-$deb")
      ;;
  esac
}

toolchain_cflags() {  # the toolchain file's own flags, on one line
  local arch=${1#win-} extra
  # For every C++ file: the library's objects free their mutexes with them.
  extra="$(sed -n 's/^set(KESTREL_MINGW_CXX_FLAGS "\(.*\)")$/\1/p' "$repo/cmake/toolchain-mingw-$arch.cmake")"
  if [ "$arch" = i686 ]; then echo "-msse2 -mfpmath=sse $extra"; else echo "$extra"; fi
}

# Poppler with every optional part off: the core library only, the internal
# DCT and JPX decoders, no colour management, generic (or win32) font
# configuration; zlib for its encoder and, with patches/poppler/0050, for
# decoding FlateDecode data; FreeType because Splash needs it.
poppler_options() {
  echo -DENABLE_UNSTABLE_API_ABI_HEADERS=ON -DENABLE_UTILS=OFF -DENABLE_CPP=OFF -DENABLE_GLIB=OFF \
    -DENABLE_GOBJECT_INTROSPECTION=OFF -DENABLE_QT5=OFF -DENABLE_QT6=OFF -DENABLE_BOOST=OFF \
    -DENABLE_LIBCURL=OFF -DENABLE_CMS=none -DENABLE_NSS3=OFF -DENABLE_DCTDECODER=unmaintained \
    -DENABLE_LIBOPENJPEG=unmaintained -DENABLE_LIBPNG=OFF -DENABLE_LIBTIFF=OFF -DENABLE_ZLIB=ON \
    -DENABLE_ZLIB_UNCOMPRESS=ON -DRUN_GPERF_IF_PRESENT=OFF \
    -DBUILD_GTK_TESTS=OFF -DBUILD_QT5_TESTS=OFF -DBUILD_QT6_TESTS=OFF \
    -DBUILD_CPP_TESTS=OFF -DBUILD_MANUAL_TESTS=OFF -DWITH_Cairo=OFF -DWITH_NSS3=OFF -DWITH_GLIB=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_Cairo=ON -DCMAKE_DISABLE_FIND_PACKAGE_NSS3=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_Iconv=ON -DCMAKE_DISABLE_FIND_PACKAGE_LCMS2=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON -DCMAKE_DISABLE_FIND_PACKAGE_CURL=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_Fontconfig=ON -DCMAKE_DISABLE_FIND_PACKAGE_Boost=ON
}

# Code the fuzz targets gain nothing from seeing: opening a file encrypted
# with AES-256 derives its key in thousands of AES rounds, which under the
# coverage hooks took seconds per open.
coverage_ignore() {
  echo "src:*/poppler/Decrypt.cc"
}

# SQLite's compile-time options, the same in every flavour: thread-safe (the
# host calls in from several threads); no extension loading (no dlopen: the
# module runs no code but its own); double-quoted names only, never taken for
# strings; no memory statistics (they take a global lock on every
# allocation); none of the deprecated interfaces, the shared cache or URI file
# names (a database name is a plain path); WAL databases synchronised at
# checkpoints only (a power failure may lose the last transactions, never
# the database); LIKE never matches BLOBs; a shallow limit on expression depth
# (the parser recurses on the host's thread).
# On Linux, the results of configure that the amalgamation otherwise lacks:
# without HAVE_USLEEP a busy wait sleeps whole seconds. Not HAVE_MALLOC_USABLE_SIZE:
# Debian's patch 10-665363 turns it off, so the allocator keeps each block's size
# itself, as Debian's own library does. Windows needs none: sleeping and file
# access go to kernel32, and localtime is called under SQLite's own lock.
sqlite_options() {  # sqlite_options FLAVOUR
  local options="-DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION=1 -DSQLITE_DQS=0 -DSQLITE_DEFAULT_MEMSTATUS=0"
  options+=" -DSQLITE_OMIT_DEPRECATED=1 -DSQLITE_OMIT_SHARED_CACHE=1 -DSQLITE_USE_URI=0"
  options+=" -DSQLITE_DEFAULT_WAL_SYNCHRONOUS=1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS=1 -DSQLITE_MAX_EXPR_DEPTH=100"
  case "$1" in
    linux-*)
      options+=" -DHAVE_USLEEP=1 -DHAVE_FDATASYNC=1 -DHAVE_LOCALTIME_R=1 -DHAVE_GMTIME_R=1 -DHAVE_PREAD=1"
      options+=" -DHAVE_PWRITE=1 -DHAVE_STRCHRNUL=1 -DHAVE_ISNAN=1"
      ;;
  esac
  echo "$options"
}

freetype_options() {
  echo -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
}

# ---- packages and sources

. "$(dirname "${BASH_SOURCE[0]}")/install-deps.sh"

# apt-get source needs deb-src entries; derive them from the deb ones.
ensure_deb_src() {
  local known
  known="$(apt-cache showsrc poppler 2>/dev/null || true)"
  if grep -q '^Version:' <<<"$known"; then return 0; fi
  say "adding deb-src entries"
  local list=/etc/apt/sources.list.d/kestrel-deb-src.sources
  local tmp f
  tmp="$(mktemp)"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] && [ "$f" != "$list" ] || continue
    sed -e 's/^Types:.*/Types: deb-src/' "$f" >>"$tmp"
    echo >>"$tmp"
  done
  if [ -s "$tmp" ]; then
    kestrel_as_root install -m 644 "$tmp" "$list"
  fi
  rm -f "$tmp"
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      kestrel_as_root tee /etc/apt/sources.list.d/kestrel-deb-src.list >/dev/null
  fi
  kestrel_as_root apt-get update -q >&2
}

# fetch_source PACKAGE UPSTREAM: unpacks the newest Debian source of that
# upstream release that the mirror still has into $cache/src/PACKAGE/tree.
fetch_source() {
  local pkg=$1 upstream=$2
  local dir="$cache/src/$pkg"
  [ -f "$dir/.version" ] && return 0
  ensure_deb_src
  rm -rf "$dir"
  mkdir -p "$dir"
  local versions v
  versions="$(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p' | sort -u | sort -r -V)"
  for v in $versions; do
    case "$v" in
      *"$upstream"*) ;;
      *) continue ;;
    esac
    say "fetching the source of $pkg $v"
    if (cd "$dir" && apt-get source -q --download-only "$pkg=$v" >&2); then
      local dsc
      dsc="$(ls "$dir"/*.dsc | head -n 1)"
      (cd "$dir" && dpkg-source -x "$dsc" tree >/dev/null)
      rm -f "$dir"/*.tar.* "$dir"/*.dsc
      echo "$pkg $v" >"$dir/.version"
      return 0
    fi
    rm -f "$dir"/*
  done
  echo "error: no source of $pkg $upstream could be fetched" >&2
  return 1
}

sources_present() {
  local p
  for p in "${packages[@]}"; do [ -f "$cache/src/$p/.version" ] || return 1; done
}

# ---- keys

# The project's patches to the PACKAGEs given: names and contents, in the
# order they are applied.
patches_hash() {  # patches_hash PACKAGE...
  local wanted=" $* "
  (cd "$repo" && for f in patches/*/*.patch; do
    [ -f "$f" ] || continue
    case "$wanted" in *" $(basename "$(dirname "$f")") "*) ;; *) continue ;; esac
    echo "$f"
    cat "$f"
  done) | sha256sum | cut -d' ' -f1
}

compiler_id() {
  local c
  for c in "$cc" "$cxx"; do
    if command -v "$c" >/dev/null 2>&1; then "$c" --version | head -n 1; else echo "$c missing"; fi
  done
}

# The lines of a key that every build of the flavour shares: the compiler
# and the flags; then, after the caller's platform line, the toolchain file
# (by content) and the coverage ignore list.
compiler_key() {
  compiler_id
  echo "cflags $cflags"
  echo "ldflags $ldflags"
}
toolchain_key() {
  local flavour=$1
  [ "${flavour#win-}" != "$flavour" ] && md5sum <"$repo/cmake/toolchain-mingw-${flavour#win-}.cmake"
  if [ "$flavour" = linux-asan ]; then echo "coverage-ignore $(coverage_ignore)"; fi
}

# Everything but the patches: a change here rebuilds the flavour from scratch.
config_key() {
  local flavour=$1
  cat "$cache"/src/{zlib,freetype,poppler}/.version 2>/dev/null
  echo "recipe 2 $flavour"
  compiler_key
  # The cache's own path stays out: the toolchain file counts by content, below.
  echo "platform ${cmake_platform[*]//"$cache"/CACHE} $font_config $data_dir"
  toolchain_key "$flavour"
  echo "freetype $(freetype_options)"
  echo "poppler $(poppler_options)"
}

want_key() { config_key "$1"; echo "patches $(patches_hash "${packages[@]}")"; }

is_current() {
  local flavour=$1 stamp="$cache/$1/prefix/.kestrel-deps"
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$(want_key "$flavour")" ]
}

# The key of a library built by its own CMake project as a step of its own:
# its source, the compiler, the flags and its patches, and the options given.
cmake_step_key() {  # cmake_step_key PACKAGE LABEL FLAVOUR [OPTIONS]
  local pkg=$1 label=$2 flavour=$3 options=${4:-}
  cat "$cache/src/$pkg/.version" 2>/dev/null
  echo "$label recipe 1 $flavour"
  compiler_key
  echo "platform ${cmake_platform[*]//"$cache"/CACHE}"
  toolchain_key "$flavour"
  [ -z "$options" ] || echo "options $options"
  echo "patches $(patches_hash "$pkg")"
}

cmake_step_current() {  # cmake_step_current PACKAGE LABEL FLAVOUR [OPTIONS]
  local stamp="$cache/$3/prefix/.kestrel-deps-$2"
  [ -f "$cache/src/$1/.version" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$(cmake_step_key "$@")" ]
}

utf8proc_options() { echo -DUTF8PROC_INSTALL=ON -DUTF8PROC_ENABLE_TESTING=OFF; }
utf8proc_key() { cmake_step_key utf8proc utf8proc "$1"; }
utf8proc_current() { cmake_step_current utf8proc utf8proc "$1"; }

# zstd: the library alone (no programs, no threads, no legacy formats).
zstd_options() {
  echo -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_TESTS=OFF \
    -DZSTD_BUILD_CONTRIB=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF
}
zstd_key() { cmake_step_key libzstd zstd "$1" "$(zstd_options)"; }
zstd_current() { cmake_step_current libzstd zstd "$1" "$(zstd_options)"; }

# SQLite's key: its source, the compiler, the flags, its options and its patches.
sqlite_key() {
  local flavour=$1
  cat "$cache/src/sqlite3/.version" 2>/dev/null
  echo "sqlite recipe 1 $flavour"
  compiler_key
  toolchain_key "$flavour"
  echo "options $(sqlite_options "$flavour")"
  echo "patches $(patches_hash sqlite3)"
}

sqlite_current() {
  local stamp="$cache/$1/prefix/.kestrel-deps-sqlite"
  [ -f "$cache/src/sqlite3/.version" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$(sqlite_key "$1")" ]
}

# ---- building

# apply_patches DIR PACKAGE LABEL: the project's patches to PACKAGE, applied
# to the copy of its source in DIR; LABEL names the build in the messages.
apply_patches() {
  local stage=$1 pkg=$2 label=$3 p
  for p in "$repo"/patches/"$pkg"/*.patch; do
    [ -f "$p" ] || continue
    say "$label: applying patches/$pkg/$(basename "$p")"
    patch -d "$stage" -p1 -s -N --no-backup-if-mismatch <"$p" >&2 ||
      { echo "error: patches/$pkg/$(basename "$p") does not apply" >&2; return 1; }
  done
}

# patched_tree FLAVOUR PACKAGE: the flavour's own source tree of PACKAGE with
# the project's patches applied. Files are copied only when their content
# differs, so a build tree that stays sees only what the patches changed.
patched_tree() {
  local flavour=$1 pkg=$2
  local stage="$cache/$flavour/stage-$pkg" tree="$cache/$flavour/src/$pkg"
  rm -rf "$stage"
  cp -a "$cache/src/$pkg/tree" "$stage"
  apply_patches "$stage" "$pkg" "$flavour"
  mkdir -p "$tree"
  rsync -r -l --checksum --delete "$stage/" "$tree/"
  rm -rf "$stage"
}

# Runs a long build step and shows the build tool's progress: on one line when
# standard error is a terminal, else a line at every tenth. On failure, the
# end of its log.
run_logged() {  # run_logged LOG COMMAND...
  local log=$1
  shift
  local tty=0 status
  [ -t 2 ] && tty=1
  # The pipeline's status is the display's; the command's is taken apart.
  set +o pipefail
  "$@" 2>&1 | tee "$log" | grep --line-buffered -o '^\[[0-9]*/[0-9]*\]' | {
    shown=-1
    while read -r step; do
      step=${step#[} && step=${step%]}
      done=${step%/*} total=${step#*/}
      if [ $tty -eq 1 ]; then
        printf '\r     %s/%s ' "$done" "$total" >&2
      elif [ $((done * 10 / total)) -gt $shown ]; then
        shown=$((done * 10 / total))
        echo "     $done/$total" >&2
      fi
    done
    [ $tty -eq 0 ] || printf '\r' >&2
  }
  status=${PIPESTATUS[0]}
  set -o pipefail
  [ "$status" -eq 0 ] || { tail -n 40 "$log" >&2; return 1; }
}

# The flavour's flags for every target of a CMake project (its own files
# set theirs first; options added to the project come after those and win).
write_flags_cmake() {  # write_flags_cmake DIR
  local flag
  {
    echo "# scripts/build-deps.sh: the flavour's flags for every target"
    for flag in $cflags; do
      case $flag in
        -fvisibility-inlines-hidden) echo "add_compile_options(\$<\$<COMPILE_LANGUAGE:CXX>:$flag>)" ;;
        *) echo "add_compile_options($flag)" ;;
      esac
    done
  } >"$1/flags.cmake"
}

# Sets common_cmake: the arguments every CMake build of the flavour takes.
set_common_cmake() {  # set_common_cmake DIR PREFIX
  common_cmake=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PROJECT_INCLUDE="$1/flags.cmake"
    -DCMAKE_INSTALL_PREFIX="$2" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_PREFIX_PATH="$2"
    -DBUILD_SHARED_LIBS=OFF
    -DZLIB_LIBRARY="$2/lib/libz.a" -DZLIB_INCLUDE_DIR="$2/include"
    "${cmake_platform[@]}")
}

# The flavour's toolchain file (Windows) and coverage ignore list (ASan),
# kept in the cache beside its build trees.
flavour_files() {  # flavour_files FLAVOUR DIR
  local flavour=$1 dir=$2
  if [ "${flavour#win-}" != "$flavour" ]; then
    local toolchain="toolchain-mingw-${flavour#win-}.cmake"
    cmp -s "$repo/cmake/$toolchain" "$dir/$toolchain" || cp "$repo/cmake/$toolchain" "$dir/$toolchain"
  fi
  [ "$flavour" != linux-asan ] || coverage_ignore >"$dir/coverage-ignore.txt"
}

# build_cmake_step FLAVOUR PACKAGE LABEL CMAKE_FOLDER KEY_FUNCTION OPTIONS...: a
# library by its own CMake project (in CMAKE_FOLDER of its source), static,
# into the flavour's prefix, and its stamp.
build_cmake_step() {
  local flavour=$1 pkg=$2 label=$3 folder=$4 keyfn=$5
  shift 5
  local dir="$cache/$flavour"
  local prefix="$dir/prefix" work="$dir/build/$label"
  local stamp="$prefix/.kestrel-deps-$label"
  rm -f "$stamp"
  mkdir -p "$prefix" "$dir/build"
  flavour_files "$flavour" "$dir"
  write_flags_cmake "$dir"
  set_common_cmake "$dir" "$prefix"
  say "$flavour: $label"
  patched_tree "$flavour" "$pkg"
  rm -rf "$work"
  cmake -S "$dir/src/$pkg$folder" -B "$work" "${common_cmake[@]}" "$@" >"$dir/build/$label.log" 2>&1 ||
    { tail -n 40 "$dir/build/$label.log" >&2; return 1; }
  run_logged "$dir/build/$label-build.log" nice -n 10 cmake --build "$work" -j"$jobs"
  cmake --install "$work" >/dev/null
  "$keyfn" "$flavour" >"$stamp"
}

# utf8proc with UTF8PROC_STATIC (its users define it too: on Windows it keeps
# the functions from being imported from a DLL, elsewhere from being exported).
# shellcheck disable=SC2046
build_utf8proc() { build_cmake_step "$1" utf8proc utf8proc "" utf8proc_key $(utf8proc_options); }

# zstd, whose CMake project is in build/cmake.
# shellcheck disable=SC2046
build_zstd() { build_cmake_step "$1" libzstd zstd /build/cmake zstd_key $(zstd_options); }

# sqlite_amalgamation LOG: sets amalgamation, the folder with sqlite3.c and
# sqlite3.h made from SQLite's patched source, making them first when they are missing (or
# --force is given). They
# depend on nothing of a flavour, so every flavour compiles the same; they are
# made in a folder of their own and renamed into place, so a build of another
# flavour at the same time never sees half of them. Made with the build
# machine's compiler (for the parser generator) and tclsh.
sqlite_amalgamation() {
  local log=$1
  local src="$cache/src/sqlite3"
  local out
  out="$src/amalgamation-$(patches_hash sqlite3 | cut -c1-16)"
  amalgamation=$out
  if [ $force -eq 1 ] || [ ! -f "$out/sqlite3.h" ]; then
    say "SQLite: generating sqlite3.c from the patched source"
    local work
    work="$(mktemp -d "$src/make.XXXXXX")"
    : >"$log"
    cp -a "$src/tree" "$work/src" && apply_patches "$work/src" sqlite3 SQLite && mkdir "$work/build" "$work/out" &&
      (cd "$work/build" && CC=gcc CFLAGS=-O2 "$work/src/configure" --disable-tcl --disable-readline &&
        make sqlite3.c && cp sqlite3.c sqlite3.h "$work/out/") >"$log" 2>&1 ||
      { tail -n 40 "$log" >&2; rm -rf "$work"; return 1; }
    # Those of older patches go, and with --force this one; another build may
    # have just put the same in place.
    find "$src" -maxdepth 1 -name 'amalgamation-*' ! -path "$out" -exec rm -rf {} +
    [ $force -eq 0 ] || rm -rf "$out"
    mv -T "$work/out" "$out" 2>/dev/null || true
    rm -rf "$work"
  fi
}

# SQLite, static, into the flavour's prefix: the amalgamation compiled with
# the flavour's compiler and C flags and SQLite's options.
build_sqlite() {
  local flavour=$1
  local dir="$cache/$flavour"
  local prefix="$dir/prefix" work="$dir/build/sqlite3"
  local stamp="$prefix/.kestrel-deps-sqlite"
  rm -f "$stamp"
  mkdir -p "$prefix/lib" "$prefix/include" "$work"
  flavour_files "$flavour" "$dir"
  local amalgamation
  sqlite_amalgamation "$dir/build/sqlite3-amalgamation.log"
  say "$flavour: SQLite (sqlite3.c, a quarter million lines in one file: up to two minutes)"
  # shellcheck disable=SC2046,SC2086
  nice -n 10 "$cc" ${cflags/ -fvisibility-inlines-hidden/} $(sqlite_options "$flavour") \
    -c "$amalgamation/sqlite3.c" -o "$work/sqlite3.o" >"$dir/build/sqlite3.log" 2>&1 ||
    { tail -n 40 "$dir/build/sqlite3.log" >&2; return 1; }
  rm -f "$work/libsqlite3.a"
  "$ar" rcs "$work/libsqlite3.a" "$work/sqlite3.o"
  install -m 644 "$work/libsqlite3.a" "$prefix/lib/libsqlite3.a"
  install -m 644 "$amalgamation/sqlite3.h" "$prefix/include/sqlite3.h"
  sqlite_key "$flavour" >"$stamp"
}

build_flavour() {
  local flavour=$1
  local dir="$cache/$flavour"
  local prefix="$dir/prefix" work="$dir/build"
  local stamp="$prefix/.kestrel-deps"
  local config want
  config="$(config_key "$flavour")"
  want="$(want_key "$flavour")"
  local c_only_flags=${cflags/ -fvisibility-inlines-hidden/}
  if [ $force -eq 1 ] || [ ! -f "$dir/config" ] || [ "$(cat "$dir/config")" != "$config" ]; then
    rm -rf "$dir"
  fi
  mkdir -p "$prefix" "$work"
  rm -f "$stamp"
  flavour_files "$flavour" "$dir"
  local start=$SECONDS
  say "$flavour: building zlib, FreeType and Poppler into $prefix (2 cores: a few minutes)"

  local p
  for p in "${packages[@]}"; do patched_tree "$flavour" "$p"; done

  # No .pc file of the build machine may leak in.
  export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
  export PKG_CONFIG_PATH=

  if [ ! -f "$prefix/lib/libz.a" ] || [ -n "$(find "$dir/src/zlib" -newer "$prefix/lib/libz.a" -print -quit)" ]; then
    say "$flavour: zlib"
    rm -rf "$work/zlib"
    mkdir -p "$work/zlib"
    (cd "$work/zlib" &&
      env "${zlib_env[@]}" CC="$cc" CFLAGS="$c_only_flags" LDFLAGS="$ldflags" \
        "$dir/src/zlib/configure" --static --prefix="$prefix" >/dev/null &&
      nice -n 10 make -j"$jobs" libz.a >/dev/null && make install >/dev/null)
    rm -f "$prefix"/lib/libz.so* "$prefix"/lib/libz.dll*
  fi

  # Poppler's CMake files set CMAKE_CXX_FLAGS and the build types' flags
  # themselves, dropping any given (write_flags_cmake).
  write_flags_cmake "$dir"
  local common_cmake
  set_common_cmake "$dir" "$prefix"
  local common=("${common_cmake[@]}")

  say "$flavour: FreeType"
  # shellcheck disable=SC2046
  [ -f "$work/freetype/build.ninja" ] ||
    cmake -S "$dir/src/freetype" -B "$work/freetype" "${common[@]}" $(freetype_options) >"$work/freetype.log" 2>&1 ||
    { tail -n 40 "$work/freetype.log" >&2; return 1; }
  run_logged "$work/freetype-build.log" nice -n 10 cmake --build "$work/freetype" -j"$jobs"
  cmake --install "$work/freetype" >/dev/null

  say "$flavour: Poppler"
  # shellcheck disable=SC2046
  [ -f "$work/poppler/build.ninja" ] ||
    cmake -S "$dir/src/poppler" -B "$work/poppler" "${common[@]}" \
      -DFREETYPE_LIBRARY="$prefix/lib/libfreetype.a" -DFREETYPE_INCLUDE_DIRS="$prefix/include/freetype2" \
      -DFONT_CONFIGURATION="$font_config" -DPOPPLER_DATADIR="$data_dir" $(poppler_options) \
      >"$work/poppler.log" 2>&1 || { tail -n 40 "$work/poppler.log" >&2; return 1; }
  # The library's own headers warn a lot under GCC 12 (use-after-free); harmless.
  run_logged "$work/poppler-build.log" nice -n 10 cmake --build "$work/poppler" -j"$jobs" --target poppler
  cmake --install "$work/poppler" >/dev/null

  echo "$config" >"$dir/config"
  echo "$want" >"$stamp"
  say "$flavour: dependencies built in $((SECONDS - start)) s"
}

# ---- main

for f in "${flavours[@]}"; do
  flavour_settings "$f"
  if [ $mode = check ]; then
    sources_present && is_current "$f" && utf8proc_current "$f" && sqlite_current "$f" && zstd_current "$f" ||
      { echo "$f: missing or stale in $cache/$f/prefix" >&2; exit 1; }
    continue
  fi
  # Concurrent builds of one flavour (two clones on one machine) wait for each other.
  mkdir -p "$cache"
  exec 9>"$cache/$f.lock"
  flock 9
  if [ $force -eq 0 ] && sources_present && is_current "$f" && utf8proc_current "$f" && sqlite_current "$f" &&
    zstd_current "$f"; then
    say "$f: dependencies present in $cache/$f/prefix"
    exec 9>&-
    continue
  fi
  # gcc and tclsh make SQLite's amalgamation, whatever the flavour's compiler.
  kestrel_install_packages cmake ninja-build make dpkg-dev xz-utils bzip2 patch rsync gcc tcl8.6 \
    "${compiler_packages[@]}"
  mkdir -p "$cache/src"
  fetch_source zlib "$zlib_upstream"
  fetch_source freetype "$freetype_upstream"
  fetch_source poppler "$poppler_upstream"
  fetch_source utf8proc "$utf8proc_upstream"
  fetch_source sqlite3 "$sqlite_upstream"
  fetch_source libzstd "$zstd_upstream"
  # A flavour whose zlib, FreeType and Poppler are current keeps them.
  if [ $force -eq 1 ] || ! is_current "$f"; then build_flavour "$f"; fi
  if [ $force -eq 1 ] || ! utf8proc_current "$f"; then build_utf8proc "$f"; fi
  if [ $force -eq 1 ] || ! sqlite_current "$f"; then build_sqlite "$f"; fi
  if [ $force -eq 1 ] || ! zstd_current "$f"; then build_zstd "$f"; fi
  exec 9>&-
done
