/*
 * Reads the /proc/self/exe link and cuts off the program's name.
 */
#include "platform/ProcessPath.h"

#include <unistd.h>

namespace kestrel {
namespace platform {

std::string executableDirectory() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink cuts a long name silently and adds no zero, so a full buffer counts as truncated.
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer)) return std::string();
  std::string path(buffer, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace platform
}  // namespace kestrel
