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

// The module's own threads may hold it after the host lets go: its text
// worker and its text cache's writer each keep a reference until they end.
// A host program that ends right after the unload would cut them short, and
// lose the last texts the cache was keeping; so it waits for the module to
// leave the process, a few seconds at most (a retrieval left open keeps the
// worker until the process ends).
void unloadModule(void *module) {
  if (!module) return;
  HMODULE handle = reinterpret_cast<HMODULE>(module);
  std::wstring path(32768, L'\0');
  DWORD length = GetModuleFileNameW(handle, &path[0], static_cast<DWORD>(path.size()));
  FreeLibrary(handle);
  if (length == 0 || length >= path.size()) return;
  path.resize(length);
  for (int waited = 0; waited < 5000 && GetModuleHandleW(path.c_str()); waited += 10) Sleep(10);
}

}  // namespace platform
}  // namespace kestrel
