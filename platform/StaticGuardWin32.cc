// The C++ runtime's guard for function-local statics, in place of the one
// in the statically linked libstdc++. That one waits on a process-wide
// winpthreads condition variable and mutex, which winpthreads allocates at
// their first use (the condition variable with two semaphores and three
// critical sections) and nothing frees: every load of the module that made
// a static left them behind at its unload. The system's slim reader/writer
// lock and condition variable own no memory and need no teardown.
//
// The compiler's inline test before these calls reads the guard's first
// byte, set once the object is made; the second byte marks an
// initialisation in progress on some thread.
#include <windows.h>

#include <cxxabi.h>

namespace {

SRWLOCK guardLock = SRWLOCK_INIT;
CONDITION_VARIABLE guardChanged = CONDITION_VARIABLE_INIT;

char *guardBytes(__cxxabiv1::__guard *guard) { return reinterpret_cast<char *>(guard); }

// Ends an initialisation, made or abandoned; wakes the threads waiting for it.
void endInitialisation(__cxxabiv1::__guard *guard, bool made) {
  AcquireSRWLockExclusive(&guardLock);
  guardBytes(guard)[1] = 0;
  if (made) __atomic_store_n(guardBytes(guard), 1, __ATOMIC_RELEASE);
  ReleaseSRWLockExclusive(&guardLock);
  WakeAllConditionVariable(&guardChanged);
}

}  // namespace

// 1: the caller makes the object and then calls release (or abort, when its
// constructor throws); 0: the object is there.
extern "C" int __cxxabiv1::__cxa_guard_acquire(__guard *guard) {
  if (__atomic_load_n(guardBytes(guard), __ATOMIC_ACQUIRE)) return 0;
  AcquireSRWLockExclusive(&guardLock);
  for (;;) {
    if (guardBytes(guard)[0]) {
      ReleaseSRWLockExclusive(&guardLock);
      return 0;
    }
    if (!guardBytes(guard)[1]) {
      guardBytes(guard)[1] = 1;
      ReleaseSRWLockExclusive(&guardLock);
      return 1;
    }
    // Another thread is making it.
    SleepConditionVariableSRW(&guardChanged, &guardLock, INFINITE, 0);
  }
}

extern "C" void __cxxabiv1::__cxa_guard_release(__guard *guard) noexcept { endInitialisation(guard, true); }

extern "C" void __cxxabiv1::__cxa_guard_abort(__guard *guard) noexcept { endInitialisation(guard, false); }
