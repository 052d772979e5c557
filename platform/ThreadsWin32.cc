// The kernel's own objects: a Handle is the Windows handle itself.
#include "platform/Threads.h"

#include <windows.h>

#include <new>

namespace kestrel {
namespace platform {

namespace {

HANDLE native(Handle handle) { return reinterpret_cast<HANDLE>(handle); }
Handle wrap(HANDLE handle) { return reinterpret_cast<Handle>(handle); }

struct ThreadStart {
  ThreadFunction function;
  void *parameter;
  HMODULE module;  // one reference on the module holding this code, or null
};

// The thread keeps the module loaded until its last instruction has run: a
// host that unloads the module while a thread is still inside it then only
// drops its own reference, and the thread releases the last one as it ends.
DWORD WINAPI threadStart(LPVOID argument) {
  ThreadStart start = *static_cast<ThreadStart *>(argument);
  delete static_cast<ThreadStart *>(argument);
  DWORD code = static_cast<DWORD>(start.function(start.parameter));
  if (start.module) FreeLibraryAndExitThread(start.module, code);
  return code;
}

HMODULE referenceOwnModule() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&threadStart),
                          &module))
    return nullptr;
  return module;
}

}  // namespace

Handle createSemaphore(int initialCount, int maximumCount) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) return nullptr;
  return wrap(CreateSemaphoreW(nullptr, initialCount, maximumCount, nullptr));
}

bool releaseSemaphore(Handle semaphore, int count) {
  if (!semaphore || count <= 0) return false;
  return ReleaseSemaphore(native(semaphore), count, nullptr) != 0;
}

Handle createSuspendedThread(ThreadFunction function, void *parameter) {
  if (!function) return nullptr;
  ThreadStart *start = new (std::nothrow) ThreadStart{function, parameter, nullptr};
  if (!start) return nullptr;
  start->module = referenceOwnModule();
  HMODULE module = start->module;
  HANDLE thread = CreateThread(nullptr, 0, threadStart, start, CREATE_SUSPENDED, nullptr);
  if (!thread) {
    delete start;
    if (module) FreeLibrary(module);
    return nullptr;
  }
  return wrap(thread);
}

bool isCurrentThread(Handle thread) { return thread && GetThreadId(native(thread)) == GetCurrentThreadId(); }

bool resumeThread(Handle thread) { return thread && ResumeThread(native(thread)) != static_cast<DWORD>(-1); }

int waitForAny(const Handle *handles, int count) {
  if (!handles || count <= 0 || count > MAXIMUM_WAIT_OBJECTS) return waitFailed;
  HANDLE natives[MAXIMUM_WAIT_OBJECTS];
  for (int i = 0; i < count; ++i) {
    if (!handles[i]) return waitFailed;
    natives[i] = native(handles[i]);
  }
  DWORD result = WaitForMultipleObjects(static_cast<DWORD>(count), natives, FALSE, INFINITE);
  if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + static_cast<DWORD>(count))
    return static_cast<int>(result - WAIT_OBJECT_0);
  return waitFailed;
}

bool waitForOne(Handle handle) { return waitForAny(&handle, 1) == 0; }

bool getExitCode(Handle thread, int32_t *exitCode) {
  if (!thread || !exitCode) return false;
  // A running thread reports STILL_ACTIVE (259), which is also a valid code.
  if (WaitForSingleObject(native(thread), 0) != WAIT_OBJECT_0) return false;
  DWORD code;
  if (!GetExitCodeThread(native(thread), &code)) return false;
  *exitCode = static_cast<int32_t>(code);
  return true;
}

void closeHandle(Handle handle) {
  if (handle) CloseHandle(native(handle));
}

}  // namespace platform
}  // namespace kestrel
