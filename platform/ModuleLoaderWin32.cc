#include "platform/ModuleLoader.h"

#include <windows.h>

namespace kestrel {
namespace platform {

void *loadModule(const std::string &path, std::string *error) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) {
    DWORD code = GetLastError();
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) --n;
    *error = n ? std::string(text, n) : "cannot load (error " + std::to_string(code) + ")";
  }
  return reinterpret_cast<void *>(module);
}

void *findExport(void *module, const char *name) {
  if (!module) return nullptr;
  return reinterpret_cast<void *>(GetProcAddress(reinterpret_cast<HMODULE>(module), name));
}

void unloadModule(void *module) {
  if (module) FreeLibrary(reinterpret_cast<HMODULE>(module));
}

}  // namespace platform
}  // namespace kestrel
