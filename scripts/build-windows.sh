#!/usr/bin/env bash
# Builds the Windows module from Debian 12 with mingw-w64: Kestrel.wdx
# (32-bit), Kestrel.wdx64 (64-bit), kestrel.exe for each, and the zip a file
# manager installs from.
#
#   scripts/build-windows.sh [--arch i686|x86_64|all] [--force-deps] [--deps-only] [--wine]
#
# The static dependencies (zlib, freetype, Poppler), built from Debian's source
# packages with Debian's patches applied, go to a prefix outside the clone,
# $KESTREL_WIN_CACHE/<arch>/prefix (default /var/cache/kestrel-win), and are
# reused on later runs. --force-deps rebuilds them. --wine also installs wine
# and wine32 for scripts/test-windows.sh. Missing packages are installed with
# apt-get (root or sudo needed then).
#
# Results, in build-windows/ of the clone:
#   dist/Kestrel.wdx, dist/Kestrel.wdx64     the modules
#   dist/i686/, dist/x86_64/                 kestrel.exe beside its module
#   dist/Kestrel-windows.zip                 the install archive
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
cache="${KESTREL_WIN_CACHE:-/var/cache/kestrel-win}"
out="$repo/build-windows"
jobs="${KESTREL_WIN_JOBS:-2}"
arches=(i686 x86_64)
force_deps=0
want_wine=0
deps_only=0

while [ $# -gt 0 ]; do
  case "$1" in
    --arch)
      [ $# -ge 2 ] || { echo "--arch needs i686, x86_64 or all" >&2; exit 2; }
      case "$2" in
        i686 | x86_64) arches=("$2") ;;
        all) arches=(i686 x86_64) ;;
        *) echo "unknown arch '$2'" >&2; exit 2 ;;
      esac
      shift 2 ;;
    --force-deps) force_deps=1; shift ;;
    --wine) want_wine=1; shift ;;
    --deps-only) deps_only=1; shift ;;
    -h | --help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option '$1'" >&2; exit 2 ;;
  esac
done

# Versions the dependencies were checked with; apt's newest source of the
# same upstream release is taken when the exact one is gone from the mirror.
poppler_upstream=22.12.0
freetype_upstream=2.12.1
zlib_upstream=1.2.13

say() { echo "==== $*"; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "error: need root (or sudo) for: $*" >&2
    return 1
  fi
}

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

install_packages() {
  local missing=() p
  for p in "$@"; do installed "$p" || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null ||
    { as_root apt-get update -q && as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
        --no-install-recommends "${missing[@]}" </dev/null; }
}

setup_packages() {
  local packages=(cmake ninja-build make dpkg-dev xz-utils bzip2 zip)
  local a
  for a in "${arches[@]}"; do
    local deb=${a//_/-}
    packages+=("gcc-mingw-w64-$deb-posix" "g++-mingw-w64-$deb-posix" "binutils-mingw-w64-$deb")
  done
  install_packages "${packages[@]}"
  if [ $want_wine -eq 1 ]; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      as_root dpkg --add-architecture i386
      as_root apt-get update -q
    fi
    install_packages wine wine64 wine32:i386
  fi
}

# apt-get source needs deb-src entries; derive them from the deb ones.
ensure_deb_src() {
  local known
  known="$(apt-cache showsrc poppler 2>/dev/null || true)"
  if grep -q '^Version:' <<<"$known"; then return 0; fi
  say "adding deb-src entries"
  local list=/etc/apt/sources.list.d/kestrel-deb-src.sources
  local tmp
  tmp="$(mktemp)"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] && [ "$f" != "$list" ] || continue
    sed -e 's/^Types:.*/Types: deb-src/' "$f" >>"$tmp"
    echo >>"$tmp"
  done
  if [ -s "$tmp" ]; then
    as_root install -m 644 "$tmp" "$list"
  fi
  rm -f "$tmp"
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      as_root tee /etc/apt/sources.list.d/kestrel-deb-src.list >/dev/null
  fi
  as_root apt-get update -q
}

# fetch_source PACKAGE UPSTREAM: unpacks the newest Debian source of that
# upstream release that the mirror still has into $cache/src/PACKAGE and
# prints the directory.
fetch_source() {
  local pkg=$1 upstream=$2
  local dir="$cache/src/$pkg"
  if [ -f "$dir/.unpacked" ]; then
    cat "$dir/.unpacked"
    return 0
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  local versions v
  versions="$(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p' | sort -u |
    while read -r v; do echo "$v"; done | sort -r -V)"
  for v in $versions; do
    case "$v" in
      *"$upstream"*) ;;
      *) continue ;;
    esac
    if (cd "$dir" && apt-get source -q --download-only "$pkg=$v" >&2); then
      local dsc
      dsc="$(ls "$dir"/*.dsc | head -n 1)"
      (cd "$dir" && dpkg-source -x "$dsc" tree >&2)
      echo "$dir/tree" >"$dir/.unpacked"
      echo "$pkg $v" >"$dir/.version"
      echo "$dir/tree"
      return 0
    fi
    rm -f "$dir"/*
  done
  echo "error: no source of $pkg $upstream could be fetched" >&2
  return 1
}

toolchain_file() { echo "$repo/cmake/toolchain-mingw-$1.cmake"; }

dep_flags="-O2 -ffunction-sections -fdata-sections"
# As the toolchain file sets for CMake projects; zlib's configure takes CFLAGS.
dep_cflags() { [ "$1" = i686 ] && echo "-msse2 -mfpmath=sse" || true; }

build_deps() {
  local arch=$1
  local triplet=$arch-w64-mingw32
  local prefix="$cache/$arch/prefix"
  local work="$cache/$arch/build"
  local stamp="$prefix/.kestrel-deps"
  local want
  # The sources' versions and the compiler settings: a change to either rebuilds.
  want="$(cat "$cache/src/zlib/.version" "$cache/src/freetype/.version" "$cache/src/poppler/.version"
    echo "flags $dep_flags $(dep_cflags "$arch")"
    md5sum <"$(toolchain_file "$arch")" | cut -d' ' -f1)"
  if [ $force_deps -eq 0 ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
    say "$arch: dependencies present in $prefix"
    return 0
  fi
  rm -rf "$prefix" "$work"
  mkdir -p "$prefix" "$work"
  local start=$SECONDS

  # No .pc file of the build machine may leak into the cross build.
  export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
  export PKG_CONFIG_PATH=

  say "$arch: zlib"
  mkdir -p "$work/zlib"
  (cd "$work/zlib" &&
    CHOST=$triplet CC=$triplet-gcc-posix AR=$triplet-ar RANLIB=$triplet-ranlib CFLAGS="$dep_flags $(dep_cflags "$arch")" \
      "$zlib_src/configure" --static --prefix="$prefix" >/dev/null &&
    nice -n 10 make -j"$jobs" libz.a >/dev/null && make install >/dev/null)
  rm -f "$prefix"/lib/libz.so* "$prefix"/lib/libz.dll*

  local common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$(toolchain_file "$arch")" -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_C_FLAGS_RELEASE="$dep_flags -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="$dep_flags -DNDEBUG"
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF
    -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include")

  say "$arch: freetype"
  cmake -S "$freetype_src" -B "$work/freetype" "${common[@]}" \
    -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON \
    -DFT_DISABLE_BROTLI=ON >/dev/null
  nice -n 10 cmake --build "$work/freetype" -j"$jobs" >/dev/null
  cmake --install "$work/freetype" >/dev/null

  say "$arch: poppler (a few minutes)"
  cmake -S "$poppler_src" -B "$work/poppler" "${common[@]}" \
    -DFREETYPE_LIBRARY="$prefix/lib/libfreetype.a" -DFREETYPE_INCLUDE_DIRS="$prefix/include/freetype2" \
    -DENABLE_UNSTABLE_API_ABI_HEADERS=ON -DENABLE_UTILS=OFF -DENABLE_CPP=OFF -DENABLE_GLIB=OFF \
    -DENABLE_QT5=OFF -DENABLE_QT6=OFF -DENABLE_BOOST=OFF \
    -DENABLE_LIBCURL=OFF -DENABLE_CMS=none -DENABLE_NSS3=OFF -DENABLE_DCTDECODER=unmaintained \
    -DENABLE_LIBOPENJPEG=unmaintained -DENABLE_LIBPNG=OFF -DENABLE_LIBTIFF=OFF -DENABLE_ZLIB=ON \
    -DENABLE_ZLIB_UNCOMPRESS=OFF -DFONT_CONFIGURATION=win32 -DENABLE_RELOCATABLE=OFF \
    -DPOPPLER_DATADIR=poppler-data -DBUILD_GTK_TESTS=OFF -DBUILD_QT5_TESTS=OFF -DBUILD_QT6_TESTS=OFF \
    -DBUILD_CPP_TESTS=OFF -DBUILD_MANUAL_TESTS=OFF -DWITH_Cairo=OFF -DWITH_NSS3=OFF -DWITH_GLIB=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_Cairo=ON -DCMAKE_DISABLE_FIND_PACKAGE_NSS3=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_Iconv=ON -DCMAKE_DISABLE_FIND_PACKAGE_LCMS2=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON -DCMAKE_DISABLE_FIND_PACKAGE_CURL=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_Fontconfig=ON -DCMAKE_DISABLE_FIND_PACKAGE_Boost=ON >/dev/null
  # The library's own headers warn a lot under GCC 12 (use-after-free); harmless.
  nice -n 10 cmake --build "$work/poppler" -j"$jobs" --target poppler >"$work/poppler.log" 2>&1 ||
    { tail -n 40 "$work/poppler.log" >&2; return 1; }
  cmake --install "$work/poppler" >/dev/null
  echo "$want" >"$stamp"
  say "$arch: dependencies built in $((SECONDS - start)) s"
}

build_kestrel() {
  local arch=$1
  local prefix="$cache/$arch/prefix"
  local dir="$out/$arch"
  say "$arch: Kestrel"
  cmake -S "$repo" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$(toolchain_file "$arch")" \
    -DCMAKE_BUILD_TYPE=Release -DKESTREL_WIN_PREFIX="$prefix" -DKESTREL_TESTS=OFF >/dev/null
  nice -n 10 cmake --build "$dir" -j"$jobs" --target kestrel_module kestrel
}

package() {
  local dist="$out/dist"
  mkdir -p "$dist"
  local arch module
  for arch in "${arches[@]}"; do
    module=Kestrel.wdx
    [ "$arch" = x86_64 ] && module=Kestrel.wdx64
    mkdir -p "$dist/$arch"
    cp "$out/$arch/$module" "$dist/$module"
    cp "$out/$arch/$module" "$out/$arch/kestrel.exe" "$dist/$arch/"
  done
  if [ ! -f "$dist/Kestrel.wdx" ] || [ ! -f "$dist/Kestrel.wdx64" ]; then
    say "the zip needs both modules: build with --arch all"
    return 0
  fi
  local stage="$out/zip"
  rm -rf "$stage"
  mkdir -p "$stage"
  cp "$dist/Kestrel.wdx" "$dist/Kestrel.wdx64" "$stage/"
  cp "$repo/scripts/windows/pluginst.inf" "$stage/pluginst.inf"
  cp "$repo/scripts/windows/readme.txt" "$stage/readme.txt"
  # Windows line ends for the text files, as the file manager's editor expects.
  sed -i 's/\r*$/\r/' "$stage/pluginst.inf" "$stage/readme.txt"
  rm -f "$dist/Kestrel-windows.zip"
  (cd "$stage" && zip -q -X -9 "$dist/Kestrel-windows.zip" pluginst.inf Kestrel.wdx Kestrel.wdx64 readme.txt)
  say "archive: $dist/Kestrel-windows.zip"
}

setup_packages
ensure_deb_src
mkdir -p "$cache/src"
zlib_src="$(fetch_source zlib "$zlib_upstream")"
freetype_src="$(fetch_source freetype "$freetype_upstream")"
poppler_src="$(fetch_source poppler "$poppler_upstream")"

for arch in "${arches[@]}"; do build_deps "$arch"; done
[ $deps_only -eq 1 ] && exit 0
for arch in "${arches[@]}"; do build_kestrel "$arch"; done
package
