#include "platform/ProcessPath.h"

#include <windows.h>

namespace kestrel {
namespace platform {

std::string executableDirectory() {
  // The host's own limit for this name; a longer one counts as unreadable.
  char buffer[512];
  DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  if (n == 0 || n >= sizeof buffer) return std::string();
  std::string path(buffer, n);
  size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return std::string();
  // "C:\x.exe" lives in "C:\", not in the drive's current directory "C:".
  if (separator == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, separator);
}

}  // namespace platform
}  // namespace kestrel
