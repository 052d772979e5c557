// Forced into the Windows build of the portable test programs
// (scripts/test-windows.sh): the POSIX calls their fixtures use.
#pragma once

#include <direct.h>
#include <io.h>
#include <stdlib.h>

inline char *mkdtemp(char *pattern) {
  if (!_mktemp(pattern)) return nullptr;
  return _mkdir(pattern) == 0 ? pattern : nullptr;
}

// HOME for the fixtures' settings folder; the overwrite flag is always set there.
inline int setenv(const char *name, const char *value, int) { return _putenv_s(name, value); }
// An empty value removes the variable from a Windows environment.
inline int unsetenv(const char *name) { return _putenv_s(name, ""); }
