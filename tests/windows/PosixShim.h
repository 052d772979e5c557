// Forced into the Windows build of the portable test programs
// (scripts/test-windows.sh): the one POSIX call their fixtures use.
#pragma once

#include <direct.h>
#include <io.h>

inline char *mkdtemp(char *pattern) {
  if (!_mktemp(pattern)) return nullptr;
  return _mkdir(pattern) == 0 ? pattern : nullptr;
}
