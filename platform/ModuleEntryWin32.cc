// The module entry point: set-up at process attach, teardown at detach.
#include <windows.h>

#include "plugin/ModuleLifetime.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    kestrel::moduleSetUp();
  } else if (reason == DLL_PROCESS_DETACH && !reserved) {
    // Unloaded by FreeLibrary. At the end of the process (reserved set) the
    // system has already stopped every other thread, perhaps inside this
    // module holding its locks: the teardown would wait for them forever,
    // and the process's memory goes back to the system anyway.
    kestrel::moduleTearDown();
  }
  return TRUE;
}
