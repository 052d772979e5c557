#!/usr/bin/env bash
# Builds the Windows module from Debian 12 with mingw-w64: Kestrel.wdx
# (32-bit), Kestrel.wdx64 (64-bit), kestrel.exe for each, and the zip a file
# manager installs from.
#
#   scripts/build-windows.sh [--arch i686|x86_64|all] [--force-deps] [--deps-only] [--wine]
#
# The static dependencies (zlib, freetype, Poppler, utf8proc), built by
# scripts/build-deps.sh from Debian's source packages with Debian's patches and
# the project's (patches/) applied, go to a prefix outside the clone,
# /var/cache/kestrel-deps/win-<arch>/prefix, and are reused on later runs.
# --force-deps rebuilds them. --wine also installs wine and wine32 for
# scripts/test-windows.sh. Missing packages are installed with apt-get (root or
# sudo needed then).
#
# Results, in build-windows/ of the clone:
#   dist/Kestrel.wdx, dist/Kestrel.wdx64     the modules
#   dist/i686/, dist/x86_64/                 kestrel.exe beside its module
#   dist/Kestrel-windows.zip                 the install archive
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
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

say() { echo "==== $*"; }

. "$(dirname "${BASH_SOURCE[0]}")/install-deps.sh"

setup_packages() {
  local packages=(cmake ninja-build make dpkg-dev xz-utils bzip2 zip)
  local a
  for a in "${arches[@]}"; do
    local deb=${a//_/-}
    packages+=("gcc-mingw-w64-$deb-posix" "g++-mingw-w64-$deb-posix" "binutils-mingw-w64-$deb")
  done
  kestrel_install_packages "${packages[@]}"
  if [ $want_wine -eq 1 ]; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      kestrel_as_root dpkg --add-architecture i386
      kestrel_as_root apt-get update -q
    fi
    kestrel_install_packages wine wine64 wine32:i386
  fi
}

toolchain_file() { echo "$repo/cmake/toolchain-mingw-$1.cmake"; }

build_kestrel() {
  local arch=$1
  local prefix
  prefix="$("$repo/scripts/build-deps.sh" --prefix "win-$arch")"
  local dir="$out/$arch"
  say "$arch: Kestrel"
  cmake -S "$repo" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$(toolchain_file "$arch")" \
    -DCMAKE_BUILD_TYPE=Release -DKESTREL_DEPS_PREFIX="$prefix" -DKESTREL_TESTS=OFF >/dev/null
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
deps=()
for arch in "${arches[@]}"; do deps+=("win-$arch"); done
"$repo/scripts/build-deps.sh" $([ $force_deps -eq 1 ] && echo --force) "${deps[@]}"
[ $deps_only -eq 1 ] && exit 0
for arch in "${arches[@]}"; do build_kestrel "$arch"; done
package
