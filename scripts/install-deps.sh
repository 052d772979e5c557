#!/usr/bin/env bash
# Package installation for the project's scripts, sourced by run.sh, test.sh,
# scripts/build-deps.sh and scripts/build-windows.sh. Installs only what is
# missing, as root or through sudo; its messages go to standard error, so a
# script's own output stays clean.

kestrel_as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "error: need root (or sudo) for: $*" >&2
    return 1
  fi
}

kestrel_installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# Installs the named Debian packages that are missing; the package lists are
# only fetched again when an install from the present ones fails. Waits for
# another apt run (a parallel build) rather than failing on its lock.
kestrel_install_packages() {
  local missing=() p
  for p in "$@"; do kestrel_installed "$p" || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "==== installing ${missing[*]}" >&2
  local apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
  kestrel_as_root "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}" </dev/null >&2 ||
    { kestrel_as_root "${apt[@]}" update -q >&2 &&
      kestrel_as_root "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}" </dev/null >&2; }
}

# What Kestrel builds and tests with, and any extra package names given.
kestrel_install_deps() {
  kestrel_install_packages cmake make g++ pkg-config libpoppler-private-dev libutf8proc-dev libsqlite3-dev libzstd-dev \
    poppler-data libgtest-dev binutils "$@"
}
