// The module entry point: set-up at process attach, teardown at detach.
#include <windows.h>

#include "plugin/ModuleLifetime.h"
#include "textcache/CacheDatabase.h"

namespace __gnu_cxx {
// The C++ runtime's release of its reserve for exceptions thrown when memory
// is exhausted (a block of some tens of KiB allocated when the module is
// loaded); nothing else frees it.
void __freeres() throw();
}  // namespace __gnu_cxx

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    kestrel::moduleSetUp();
  } else if (reason == DLL_PROCESS_DETACH && !reserved) {
    // Unloaded by FreeLibrary. At the end of the process (reserved set) the
    // system has already stopped every other thread, perhaps inside this
    // module holding its locks: the teardown would wait for them forever,
    // and the process's memory goes back to the system anyway.
    kestrel::moduleTearDown();
    // The C++ runtime is linked into the module and its heap blocks live in
    // the process's heap: what it keeps for the life of a program would stay
    // behind at every unload.
    __gnu_cxx::__freeres();
    // So does the database library linked in for the text cache.
    kestrel::releaseDatabaseLibrary();
  }
  return TRUE;
}
