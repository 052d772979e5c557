// pthread_once for the C++ runtime linked into the module (the locale's
// set-up, the emulation of thread-local variables), in place of winpthreads'
// own: the module is linked with --wrap=pthread_once. winpthreads' version
// registers a cancellation cleanup handler, for which it makes a record of
// the calling thread and takes a thread-local storage index; it gives back
// neither when the module is unloaded, and a process that loaded it some
// 1,085 times would find no index left and be aborted. This one keeps its
// state in the flag itself: 0 not run, 2 running, 1 done (winpthreads'
// values for not run and done).
#include <windows.h>

#include <pthread.h>

extern "C" int __wrap_pthread_once(pthread_once_t *once, void (*function)(void)) {
  if (!once || !function) return EINVAL;
  if (__atomic_load_n(once, __ATOMIC_ACQUIRE) == 1) return 0;
  pthread_once_t notRun = 0;
  if (__atomic_compare_exchange_n(once, &notRun, 2, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    function();
    __atomic_store_n(once, 1, __ATOMIC_RELEASE);
    return 0;
  }
  // Another thread runs it; this happens at most at the first use of each.
  while (__atomic_load_n(once, __ATOMIC_ACQUIRE) != 1) Sleep(1);
  return 0;
}
