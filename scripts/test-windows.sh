#!/usr/bin/env bash
# Host-level checks of the Windows builds: Kestrel.wdx under wine (32-bit)
# and Kestrel.wdx64 under wine64, each driven by its own kestrel.exe. Every
# answer is compared with the Linux build's answer for the same file, and a
# few answers are also checked against fixed values. The text cache is off
# for every check but its own, which use cache folders of their own: no check
# depends on what an earlier check or run left in a cache.
#
#   scripts/build-windows.sh --wine && scripts/test-windows.sh [--arch i686|x86_64] [--linux-build DIR]
#
# Needs the results of scripts/build-windows.sh (build-windows/dist), wine,
# wine64 and wine32. The Linux module and host are built in
# build-windows/linux, or taken from DIR (a Linux build with kestrel and
# Kestrel.wdx). The wine prefix lives in $KESTREL_WINEPREFIX (default
# /var/cache/kestrel-win/wineprefix); the first run creates it (about 30 s).
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
cache="${KESTREL_WIN_CACHE:-/var/cache/kestrel-win}"
dist="$repo/build-windows/dist"
work="$repo/build-windows/test"
linux_build="$repo/build-windows/linux"

export WINEPREFIX="${KESTREL_WINEPREFIX:-$cache/wineprefix}"
# wine creates the prefix but not the folder it sits in.
mkdir -p "$(dirname "$WINEPREFIX")"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
# Wine takes the ANSI code page (1252 here) from the locale; C.UTF-8 exists
# on every Debian system.
export LC_ALL=C.UTF-8

arches=(i686 x86_64)
build_linux=1
while [ $# -gt 0 ]; do
  case "$1" in
    --arch)
      case "${2:-}" in
        i686 | x86_64) arches=("$2") ;;
        all) ;;
        *) echo "--arch needs i686, x86_64 or all" >&2; exit 2 ;;
      esac
      shift 2 ;;
    --linux-build)
      [ -f "${2:-}/kestrel" ] && [ -f "$2/Kestrel.wdx" ] || { echo "no kestrel and Kestrel.wdx in '${2:-}'" >&2; exit 2; }
      linux_build="$(cd "$2" && pwd)"
      build_linux=0
      shift 2 ;;
    -h | --help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option '$1'" >&2; exit 2 ;;
  esac
done

failures=0
checks=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
  # What the host program said on its error output in the last run, without
  # wine's own diagnostics.
  if [ -s "$work/last-stderr" ]; then
    grep -v -E '^[0-9a-f]{4}:(fixme|err|warn|trace):|^wine: ' "$work/last-stderr" | head -n 8 | sed 's/^/  stderr: /' || true
  fi
}
pass() { checks=$((checks + 1)); }

for arch in "${arches[@]}"; do
  for f in "$dist/$arch/kestrel.exe" "$dist/$arch/Kestrel.wdx"*; do
    [ -f "$f" ] || { echo "missing $f: run scripts/build-windows.sh first" >&2; exit 2; }
  done
done
[ -x /usr/lib/wine/wine ] && [ -x /usr/lib/wine/wine64 ] ||
  { echo "wine, wine64 and wine32 are needed: scripts/build-windows.sh --wine" >&2; exit 2; }

if [ $build_linux -eq 1 ]; then
  echo "==== Linux reference build"
  cmake -S "$repo" -B "$linux_build" -DCMAKE_BUILD_TYPE=Release -DKESTREL_TESTS=OFF >/dev/null
  cmake --build "$linux_build" -j2 --target kestrel_module kestrel >/dev/null
fi

rm -rf "$work"
mkdir -p "$work"
fixtures="$work/files"
python3 "$repo/scripts/windows/make-fixtures.py" "$fixtures"
cp "$repo/samples/sample.pdf" "$fixtures/"
cp "$repo"/tests/data/*.pdf "$fixtures/" 2>/dev/null || true
# Characters of the ANSI code page (1252) in a file name.
cp "$fixtures/three-pages.pdf" "$fixtures/Résumé ñ Ärger.pdf"

# ---- exports and imports
echo "==== exports and imports"
system_dlls=" kernel32.dll msvcrt.dll advapi32.dll shell32.dll gdi32.dll user32.dll "
check_pe() {  # check_pe FILE OBJDUMP FORMAT
  local file=$1 objdump=$2 format=$3 dump exports imports d
  dump="$("$objdump" -p "$file")"
  grep -q "file format $format" <<<"$dump" || fail "$file: not $format"
  exports="$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort | tr '\n' ' ')"
  if [ "$exports" = "ContentGetDetectString ContentGetSupportedField ContentGetValue ContentSetDefaultParams " ]; then
    pass
  else
    fail "$file exports: $exports"
  fi
  imports="$(sed -n 's/^\s*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')"
  for d in $imports; do
    case "$system_dlls" in
      *" $d "*) pass ;;
      *) fail "$file imports $d" ;;
    esac
  done
  echo "$(basename "$file"): exports $exports; imports $imports"
}
for arch in "${arches[@]}"; do
  if [ "$arch" = i686 ]; then
    check_pe "$dist/i686/Kestrel.wdx" i686-w64-mingw32-objdump pei-i386
  else
    check_pe "$dist/x86_64/Kestrel.wdx64" x86_64-w64-mingw32-objdump pei-x86-64
  fi
done
for exe in "${arches[@]/%//kestrel.exe}"; do
  exe="$dist/$exe"
  imports="$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')"
  for d in $imports; do
    case "$system_dlls" in
      *" $d "*) pass ;;
      *) fail "$exe imports $d" ;;
    esac
  done
done

# wine runs a 32-bit program only where the kernel executes 32-bit code; some
# machines' kernels are built without it ("Exec format error"). There the
# i686 module has had the checks above but cannot be run: say so, and run
# the rest.
if [[ " ${arches[*]} " == *" i686 "* ]] && [ -e /lib/ld-linux.so.2 ] && ! /lib/ld-linux.so.2 --version >/dev/null 2>&1; then
  echo "NOTE: this machine's kernel cannot execute 32-bit programs: the i686 module is built and its exports"
  echo "      and imports are checked, but it is not run under wine here"
  run_arches=()
  for arch in "${arches[@]}"; do [ "$arch" = i686 ] || run_arches+=("$arch"); done
  arches=("${run_arches[@]}")
fi

# ---- hosts
# Each host directory holds the host program and its module, as a file
# manager's folder holds its program and plug-ins, and a settings file that
# turns the text cache off.
stage() {  # stage DIR ARCH
  local dir=$1 arch=$2
  mkdir -p "$dir"
  case "$arch" in
    linux)
      cp "$linux_build/kestrel" "$linux_build/Kestrel.wdx" "$dir/"
      # The Windows modules' defaults, so both answer alike.
      printf 'textEncoding Latin1\ntextEOL dos\ntextCache no\n' >"$dir/xpdfrc" ;;
    i686) cp "$dist/i686/kestrel.exe" "$dist/i686/Kestrel.wdx" "$dir/" ;;
    x86_64) cp "$dist/x86_64/kestrel.exe" "$dist/x86_64/Kestrel.wdx64" "$dir/" ;;
  esac
  [ "$arch" = linux ] || printf 'textCache no\n' >"$dir/xpdfrc"
}

# run HOSTDIR ARCH ARGS...: runs the host in the fixture folder; prints its
# standard output and then "exit N".
run() {
  local dir=$1 arch=$2
  shift 2
  local status=0
  case "$arch" in
    linux) (cd "$fixtures" && HOME="$work/empty-home" "$dir/kestrel" "$@" 2>"$work/last-stderr") || status=$? ;;
    i686) (cd "$fixtures" && timeout 300 /usr/lib/wine/wine "$dir/kestrel.exe" "$@" 2>"$work/last-stderr") || status=$? ;;
    x86_64) (cd "$fixtures" && timeout 300 /usr/lib/wine/wine64 "$dir/kestrel.exe" "$@" 2>"$work/last-stderr") || status=$? ;;
  esac
  echo "exit $status"
}

# Z:\ is the Unix root in a wine prefix.
winpath() { local p="Z:$1"; echo "${p//\//\\}"; }

mkdir -p "$work/empty-home"
stage "$work/host-linux" linux
for arch in "${arches[@]}"; do stage "$work/host-$arch" "$arch"; done

compare() {  # compare WHAT ARCH ARGS...: same output from Linux and Windows
  compare_in "$work/host-$2" "$@"
}

compare_in() {  # compare_in HOSTDIR WHAT ARCH ARGS...: the same, with the Windows host in HOSTDIR
  local dir=$1 what=$2 arch=$3
  shift 3
  local expected actual
  expected="$(run "$work/host-linux" linux "$@")"
  actual="$(run "$dir" "$arch" "$@")"
  if [ "$expected" = "$actual" ]; then
    pass
  else
    fail "$arch: $what differs from Linux"
    diff <(echo "$expected") <(echo "$actual") | head -n 20 || true
  fi
}

expect() {  # expect WHAT ARCH LINE ARGS...: the output contains the line
  expect_output -x "$@"
}

expect_in() {  # expect_in WHAT ARCH TEXT ARGS...: the output holds the text
  expect_output "" "$@"
}

expect_output() {  # expect_output GREP-FLAG WHAT ARCH TEXT ARGS...
  local flag=$1 what=$2 arch=$3 text=$4
  shift 4
  local actual
  actual="$(run "$work/host-$arch" "$arch" "$@")"
  if grep -q${flag#-}F -- "$text" <<<"$actual"; then
    pass
  else
    fail "$arch: $what: no '$text' in:"
    head -n 20 <<<"$actual"
  fi
}

# A path of exactly 259 characters as Windows sees it, the most it takes.
long_dir="$work/long"
long_name="x.pdf"
while :; do
  candidate="$(winpath "$long_dir/$long_name")"
  [ ${#candidate} -ge 259 ] && break
  if [ $((259 - ${#candidate})) -gt 40 ]; then
    long_dir="$long_dir/$(printf 'd%.0s' $(seq 1 30))"
  else
    long_name="y$long_name"
  fi
done
mkdir -p "$long_dir"
cp "$fixtures/three-pages.pdf" "$long_dir/$long_name"
long_path="$long_dir/$long_name"
[ ${#candidate} -eq 259 ] || fail "long path is ${#candidate} characters"

# The test programs that need nothing of POSIX (the layout engine's, the
# platform layer's), built for Windows against the module's own library.
unit_tests() {  # unit_tests ARCH
  local arch=$1 dir="$work/unit-$arch" gtest=/usr/src/googletest/googletest
  local cxx="$arch-w64-mingw32-g++-posix" prefix
  prefix="$("$repo/scripts/build-deps.sh" --prefix "win-$arch")"
  local flags=(-std=gnu++17 -O1 -include "$repo/tests/windows/PosixShim.h" -isystem "$gtest/include"
    -isystem "$prefix/include/poppler" -isystem "$prefix/include" -I"$repo" -I"$repo/tests")
  [ "$arch" = i686 ] && flags+=(-msse2 -mfpmath=sse)
  # The Windows module links the bundled library only (tests/CMakeLists.txt
  # defines this for bundled builds).
  flags+=(-DKESTREL_BUNDLED_POPPLER)
  # What the toolchain file gives every C++ file of the library and the module.
  # shellcheck disable=SC2207
  flags+=($(sed -n 's/^set(KESTREL_MINGW_CXX_FLAGS "\(.*\)")$/\1/p' "$repo/cmake/toolchain-mingw-$arch.cmake"))
  mkdir -p "$dir"
  # The layout tests, but not the replay of module inputs through the exports:
  # the host-level checks above cover the module as a DLL.
  # Nor the faults injected into the text cache's database, whose tests are
  # not among these.
  local sources=("$gtest/src/gtest-all.cc" "$gtest/src/gtest_main.cc" "$repo"/tests/platform/*.cc
    "$repo/fuzz/LayoutFuzzInput.cc")
  local f
  for f in "$repo"/tests/layout/*.cc "$repo"/tests/support/*.cc; do
    case "$(basename "$f")" in
      ModuleReplayTest.cc | FaultyFiles.cc) ;;
      *) sources+=("$f") ;;
    esac
  done
  printf '%s\n' "${sources[@]}" | xargs -P 2 -I{} sh -c \
    'f="$1"; shift; o="$0/$(basename "${f%.cc}").o"; exec "$@" -I'"$gtest"' -c "$f" -o "$o"' "$dir" {} \
    "$cxx" "${flags[@]}" || return 1
  # The module's layers, each above the next.
  local build="$repo/build-windows/$arch" layer libraries=()
  for layer in layout settings base platform; do libraries+=("$build/$layer/libkestrel_$layer.a"); done
  "$cxx" -static -o "$dir/unit_tests.exe" "$dir"/*.o "${libraries[@]}" \
    "$prefix/lib/libpoppler.a" "$prefix/lib/libfreetype.a" "$prefix/lib/libz.a" "$prefix/lib/libutf8proc.a" -lgdi32 -ladvapi32 -lshell32
}

# module_check FOLDER SECONDS [MODE]: ModuleCheck's output, run in FOLDER.
module_check() {
  local folder=$1 seconds=$2
  shift 2
  (cd "$folder" && timeout "$seconds" "$loader" "$check_exe" "$(winpath "$dist/$arch/$module")" \
    "$(winpath "$fixtures")" "$@" 2>/dev/null)
}

# The text cache: every fixture read whole, as `text -p` shows its values;
# the one with a name in the ANSI code page alone, as the header of each file
# in the text of several shows its name in the system's bytes.
ansi_name="Résumé ñ Ärger.pdf"
cached_files=()
for f in "$fixtures"/*.pdf; do
  [ "$(basename "$f")" = "$ansi_name" ] || cached_files+=("$(basename "$f")")
done
# cache_entries HOSTDIR ARCH: the entries `kestrel cache` counts; empty when it
# cannot read the database.
cache_entries() { run "$1" "$2" cache | sed -n 's/^entries: *\([0-9]*\)$/\1/p'; }
# What the Linux build keeps of the fixtures, in a cache folder of its own.
cache_linux="$work/cache-host-linux"
stage "$cache_linux" linux
printf 'textEncoding Latin1\ntextEOL dos\ntextCacheFolder %s\n' "$work/cache-linux" >"$cache_linux/xpdfrc"
run "$cache_linux" linux text -p "${cached_files[@]}" >/dev/null
run "$cache_linux" linux text -p "$ansi_name" >/dev/null
linux_entries="$(cache_entries "$cache_linux" linux)"
[ "${linux_entries:-0}" -gt 0 ] || fail "linux: the cache holds '$linux_entries' entries after reading the fixtures"
# cache_round WHAT: the text of the fixtures from the host in $cache_host is
# the Linux build's from the PDF.
cache_round() {
  compare_in "$cache_host" "$1" "$arch" text -p "${cached_files[@]}"
  compare_in "$cache_host" "$1, ANSI name" "$arch" text -p "$ansi_name"
}
# same_entries WHAT: the cache in $cache_host holds what the Linux build's holds.
same_entries() {
  local entries
  entries="$(cache_entries "$cache_host" "$arch")"
  if [ "$entries" = "$linux_entries" ]; then pass; else
    fail "$arch: $1: the cache holds '$entries' entries, the Linux build's $linux_entries"
  fi
}
# in_appdata ARGS...: the output of the host in $default_host with
# LOCALAPPDATA set to $appdata.
in_appdata() {
  (cd "$fixtures" && timeout 300 "$loader" cmd /c \
    "set LOCALAPPDATA=$(winpath "$appdata")&& $(winpath "$default_host/kestrel.exe") $*" 2>/dev/null) || true
}

for arch in "${arches[@]}"; do
  echo "==== $arch under $([ $arch = i686 ] && echo wine || echo wine64)"
  loader=/usr/lib/wine/wine
  [ $arch = x86_64 ] && loader=/usr/lib/wine/wine64
  "$loader" wineboot -i >/dev/null 2>&1 || true

  for f in "$fixtures"/*.pdf; do
    name="$(basename "$f")"
    compare "info $name" "$arch" info "$name"
    compare "text -p $name" "$arch" text -p "$name"
  done
  compare "info of several files" "$arch" info three-pages.pdf missing.pdf long.pdf not-a-pdf.pdf
  compare "text of several files" "$arch" text three-pages.pdf sample.pdf
  # grep aborts each retrieval at the first match (unit index -1).
  compare "grep" "$arch" grep -i "PAGE" three-pages.pdf sample.pdf two-columns.pdf long.pdf no-info.pdf
  compare "grep, whole words" "$arch" grep -w "line" three-pages.pdf two-columns.pdf long.pdf
  compare "grep, no match" "$arch" grep "nowhere" three-pages.pdf sample.pdf

  # Fixed values, so that a fault shared by both builds shows too.
  expect "UTF-16 title to Latin1" "$arch" "$(printf 'Title:              R\xe9sum\xe9')" info three-pages.pdf
  expect "date at +02'00'" "$arch" "Creation Date:      2005-06-01T17:32:44Z" info three-pages.pdf
  expect "date at -05'00'" "$arch" "Last Modified Date: 2005-06-02T00:32:44Z" info three-pages.pdf
  expect "page count" "$arch" "Number of Pages:    3" info three-pages.pdf
  expect "junk before the header" "$arch" "PDF Version:        1.4" info junk-header.pdf
  # The second value repeats the last 64 bytes of the first, then the line's last 41 and what follows.
  expect_in "a 300-byte line" "$arch" \
    '2 @259 (132 bytes, 64 repeated): "fghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij\r\n\r\nShort line after' \
    text -p long.pdf
  expect "not a PDF" "$arch" "exit 1" info not-a-pdf.pdf
  expect "owner password only" "$arch" "Number of Pages:    1" info encrypted-owner-password.pdf
  expect "user password" "$arch" "exit 1" text encrypted-user-password.pdf

  # File names in the ANSI code page, given as the host hands them over.
  expect "non-ASCII file name" "$arch" "Number of Pages:    3" info "Résumé ñ Ärger.pdf"
  expect_in "non-ASCII file name, text" "$arch" '1 @0 (74 bytes, 0 repeated): "First page line\r\n\r\n\f\r\nSecond page text, caf' text -p "Résumé ñ Ärger.pdf"
  expect "non-ASCII file name, absolute" "$arch" "Number of Pages:    3" info "$(winpath "$fixtures/Résumé ñ Ärger.pdf")"
  expect "folder search with a non-ASCII name" "$arch" "$(printf './R\xe9sum\xe9 \xf1 \xc4rger.pdf')" \
    grep -i "third page" .

  # 259 characters: the longest name the host passes.
  expect "259-character path" "$arch" "Number of Pages:    3" info "$(winpath "$long_path")"
  expect_in "259-character path, text" "$arch" '1 @0 (74 bytes, 0 repeated): "First page line\r\n\r\n\f\r\nSecond page text, caf' text -p "$(winpath "$long_path")"

  # The layout engine's and the platform layer's own tests.
  if unit_tests "$arch" >"$work/unit-$arch.log" 2>&1 &&
    timeout 600 "$loader" "$work/unit-$arch/unit_tests.exe" >>"$work/unit-$arch.log" 2>&1; then
    pass
    grep -a '^\[  PASSED  \]' "$work/unit-$arch.log" | tr -d '\r'
  else
    fail "$arch: unit tests (build-windows/test/unit-$arch.log)"
    grep -a -E '^\[  FAILED  \]|error' "$work/unit-$arch.log" | tr -d '\r' | head -n 20
  fi

  # What only a Windows process shows: export lookup, unloading with a
  # retrieval open, threads, the end of the process with a retrieval open.
  check_exe="$work/ModuleCheck-$arch.exe"
  module=Kestrel.wdx
  [ $arch = x86_64 ] && module=Kestrel.wdx64
  "$arch-w64-mingw32-g++-posix" -std=c++17 -O1 -Wall -static -I"$repo" -o "$check_exe" \
    "$repo/tests/windows/ModuleCheck.cc"
  # The module reads the settings file in ModuleCheck's current folder: the
  # cache off, or (mode cache) an empty cache folder of its own.
  check_off="$work/check-$arch"
  check_cache="$work/check-cache-$arch"
  mkdir -p "$check_off" "$check_cache"
  printf 'textCache no\n' >"$check_off/xpdfrc"
  printf 'textCacheFolder %s\n' "$(winpath "$check_cache/cache")" >"$check_cache/xpdfrc"
  out="$(module_check "$check_off" 300)" || true
  if [ "$(tr -d '\r' <<<"$out")" = ok ]; then pass; else fail "$arch: ModuleCheck"; echo "$out"; fi
  # Private memory over many information-field calls, retrievals and loads:
  # what a file manager searching thousands of files sees. Then the same for
  # texts the cache serves, whole while the PDF cannot be opened.
  for mode in growth cache; do
    folder=$check_off
    [ $mode = cache ] && folder=$check_cache
    out="$(module_check "$folder" 600 $mode | tr -d '\r')" || true
    grep -E ' bytes per round | indexes kept ' <<<"$out" | sed 's/^/  /' || true
    if [ "$(tail -n 1 <<<"$out")" = ok ]; then pass; else
      fail "$arch: ModuleCheck $mode"
      grep -v -E ' bytes per round | indexes kept ' <<<"$out"
    fi
  done
  # The end of the process with a retrieval open, and with another thread
  # inside a field-0 call: no hang (timeout's status 124), no crash.
  for mode in exit-open exit-busy; do
    status=0
    out="$(module_check "$check_off" 60 $mode)" || status=$?
    if [ $status -eq 0 ] && [ -z "$out" ]; then pass; else
      fail "$arch: ModuleCheck $mode: status $status"
      echo "$out"
    fi
  done

  # Settings: xpdfrc beside the host's program when HOME is not set (wine
  # passes no HOME on) and the current folder has none.
  conf="$work/conf-$arch"
  stage "$conf" "$arch"
  printf 'textEncoding UTF-8\ntextEOL unix\ntextPageBreaks no\ntextCache no\n' >"$conf/xpdfrc"
  actual="$(run "$conf" "$arch" text -p three-pages.pdf)"
  actual_info="$(run "$conf" "$arch" info three-pages.pdf)"
  # UTF-8, line feeds and no page breaks: one value.
  if grep -qxF -- "$(printf '1 @0 (60 bytes, 0 repeated): "First page line\\n\\nSecond page text, caf\xc3\xa9\\n\\nThird page words\\n\\n"')" <<<"$actual" &&
    grep -qxF -- "$(printf 'Title:              R\xc3\xa9sum\xc3\xa9')" <<<"$actual_info"; then
    pass
  else
    fail "$arch: xpdfrc beside the program not applied"
    head -n 8 <<<"$actual"
  fi
  # A map file named by a Windows absolute path, and one by a relative path.
  maps="$work/maps-$arch"
  mkdir -p "$maps"
  printf '0020 0045 20\n0046 2a\n0047 007e 47\n' >"$maps/star.map"
  printf '0020 0053 20\n0054 2b\n0055 007e 55\n' >"$maps/plus.map"
  for variant in absolute relative; do
    conf2="$work/conf-$arch-$variant"
    stage "$conf2" "$arch"
    if [ $variant = absolute ]; then
      printf 'unicodeMap Star %s\ntextEncoding Star\ntextCache no\n' "$(winpath "$maps/star.map")" >"$conf2/xpdfrc"
      want='1 @0 (53 bytes, 0 repeated): "*irst page lineSecond page text, cafeThird page words"'
    else
      mkdir -p "$conf2/maps"
      cp "$maps/plus.map" "$conf2/maps/"
      printf 'unicodeMap Plus maps\\plus.map\ntextEncoding Plus\ntextCache no\n' >"$conf2/xpdfrc"
      want='1 @0 (53 bytes, 0 repeated): "First page lineSecond page text, cafe+hird page words"'
    fi
    actual="$(run "$conf2" "$arch" text -p three-pages.pdf)"
    if grep -qxF -- "$want" <<<"$actual"; then pass; else
      fail "$arch: unicodeMap with a $variant Windows path"
      head -n 3 <<<"$actual"
    fi
  done

  # HOME, when set, comes first.
  home="$work/home-$arch"
  mkdir -p "$home"
  printf 'textEOL mac\ntextCache no\n' >"$home/xpdfrc"
  actual="$(cd "$fixtures" && timeout 300 "$loader" cmd /c \
    "set HOME=$(winpath "$home")&& $(winpath "$conf/kestrel.exe") text -p three-pages.pdf" 2>/dev/null)" || true
  if grep -qF -- '"First page line\r\r\f\rSecond page text' <<<"$actual"; then pass; else
    fail "$arch: xpdfrc in HOME not applied"
    head -n 4 <<<"$actual"
  fi

  # The text cache of a host whose settings file names its folder in the ANSI
  # code page; the folder does not exist yet.
  cache_host="$work/cache-host-$arch"
  cache_db="$work/cache-$arch/caché/text-cache-1.db"
  stage "$cache_host" "$arch"
  printf 'textCacheFolder %s\\cach\xe9\n' "$(winpath "$work/cache-$arch")" >"$cache_host/xpdfrc"
  cache_round "text, fresh cache"
  if [ -s "$cache_db" ]; then pass; else fail "$arch: no database $cache_db"; fi
  same_entries "fresh cache"
  # Served from the cache now (ModuleCheck cache shows that it is): the
  # same values, and nothing more stored.
  cache_round "text, warm cache"
  same_entries "warm cache"
  # A database overwritten with garbage, and one cut short: the text still
  # comes right, and the cache works again.
  for damage in garbage truncated; do
    if [ $damage = garbage ]; then
      python3 -c 'import random, sys; random.seed(29); sys.stdout.buffer.write(random.randbytes(int(sys.argv[1])))' \
        "$(stat -c %s "$cache_db")" >"$cache_db"
    else
      truncate -s $(($(stat -c %s "$cache_db") / 2)) "$cache_db"
    fi
    cache_round "text, $damage database"
    if [ -n "$(cache_entries "$cache_host" "$arch")" ]; then pass; else
      fail "$arch: the cache cannot be read after a run on a $damage database"
      run "$cache_host" "$arch" cache
    fi
    cache_round "text after a run on a $damage database"
    same_entries "after a $damage database"
  done
  # The default folder: %LOCALAPPDATA%\Kestrel.
  appdata="$work/appdata-$arch"
  default_host="$work/cache-default-$arch"
  stage "$default_host" "$arch"
  : >"$default_host/xpdfrc"
  actual="$(in_appdata text three-pages.pdf)"
  summary="$(in_appdata cache | tr -d '\r')"
  if grep -qF 'Third page words' <<<"$actual" && [ -s "$appdata/Kestrel/text-cache-1.db" ] &&
    grep -qxF "folder:   $(winpath "$appdata")\\Kestrel" <<<"$summary" && grep -qx 'entries: *1' <<<"$summary"; then
    pass
  else
    fail "$arch: the cache in %LOCALAPPDATA%\\Kestrel"
    echo "$summary"
  fi
done

echo "==== $checks checks passed, $failures failed"
[ $failures -eq 0 ]
