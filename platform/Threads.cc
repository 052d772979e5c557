#include "platform/Threads.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

namespace kestrel {
namespace platform {

namespace {

// One lock and one condition for all sleeping waits: waits on two handles at
// once then need no registration scheme, and the exchange only ever has two
// threads waking each other. Counts and end flags are atomics, so a wait that
// finds its handle signalled, and a release that finds nobody asleep, take
// neither the lock nor a system call.
std::mutex &kernelLock() {
  static std::mutex lock;
  return lock;
}
// Never destroyed: when a host calls exit() with the module loaded, the
// destructors of static objects run while a worker may still wait here, and
// destroying a condition with a waiter blocks for ever. Its storage goes
// with the module.
std::condition_variable &kernelSignal() {
  alignas(std::condition_variable) static unsigned char storage[sizeof(std::condition_variable)];
  static std::condition_variable *signal = new (storage) std::condition_variable;
  return *signal;
}

// Waiters blocked on the condition (changed under the lock, read without).
std::atomic<int> sleepers{0};

}  // namespace

struct HandleObject {
  enum Kind { semaphore, thread } kind;
  // Owners: the caller's handle and, for a thread, the running thread.
  std::atomic<int> references{1};

  std::atomic<int> count{0};
  int maximum = 0;

  ThreadFunction function = nullptr;
  void *parameter = nullptr;
  pthread_t threadId{};
  bool resumed = false;  // under the lock
  std::atomic<bool> ended{false};
  int32_t exitCode = 0;  // written before `ended`

  explicit HandleObject(Kind k) : kind(k) {}

  // Takes one count of a semaphore, or sees an ended thread.
  bool tryTake() {
    if (kind == thread) return ended.load(std::memory_order_seq_cst);
    int c = count.load(std::memory_order_seq_cst);
    while (c > 0) {
      if (count.compare_exchange_weak(c, c - 1, std::memory_order_seq_cst)) return true;
    }
    return false;
  }
};

namespace {

int tryTakeAny(const Handle *handles, int count) {
  for (int i = 0; i < count; ++i) {
    if (handles[i]->tryTake()) return i;
  }
  return waitFailed;
}

// A sleeper counts itself (under the lock) before its last look at the
// handles, and a signaller changes a handle before it looks at the count:
// one of the two always sees the other, so no wake-up is lost.
void wakeSleepers() {
  if (sleepers.load(std::memory_order_seq_cst) == 0) return;
  std::lock_guard<std::mutex> lock(kernelLock());
  kernelSignal().notify_all();
}

// The exchange hands pieces back and forth in lock-step, and the answer
// usually comes within microseconds. Waking a sleeping thread costs far more
// than that, so a wait first watches the handles for a while, when there is
// another processor to produce the answer. The spell adapts per thread:
// doubled after a spin that saw the answer, halved after one that did not.
constexpr long spinNanosecondsMost = 50000;
constexpr long spinNanosecondsLeast = 1000;
thread_local long spinNanoseconds = spinNanosecondsMost;

bool spinningPays() {
  static const bool severalProcessors = sysconf(_SC_NPROCESSORS_ONLN) > 1;
  return severalProcessors;
}

long long nowNanoseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

int spinForAny(const Handle *handles, int count) {
  if (!spinningPays()) return waitFailed;
  long long deadline = nowNanoseconds() + spinNanoseconds;
  for (;;) {
    for (int round = 0; round < 32; ++round) {
      cpuRelax();
      int taken = tryTakeAny(handles, count);
      if (taken != waitFailed) {
        spinNanoseconds = spinNanoseconds * 2 > spinNanosecondsMost ? spinNanosecondsMost : spinNanoseconds * 2;
        return taken;
      }
    }
    if (nowNanoseconds() >= deadline) break;
  }
  spinNanoseconds = spinNanoseconds / 2 < spinNanosecondsLeast ? spinNanosecondsLeast : spinNanoseconds / 2;
  return waitFailed;
}

void release(Handle handle) {
  if (handle->references.fetch_sub(1) == 1) delete handle;
}

void *threadStart(void *argument) {
  Handle self = static_cast<Handle>(argument);
  {
    std::unique_lock<std::mutex> lock(kernelLock());
    kernelSignal().wait(lock, [self] { return self->resumed; });
  }
  self->exitCode = self->function(self->parameter);
  self->ended.store(true, std::memory_order_seq_cst);
  wakeSleepers();
  release(self);
  return nullptr;
}

}  // namespace

Handle createSemaphore(int initialCount, int maximumCount) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) return nullptr;
  Handle handle = new (std::nothrow) HandleObject(HandleObject::semaphore);
  if (!handle) return nullptr;
  handle->count.store(initialCount);
  handle->maximum = maximumCount;
  return handle;
}

bool releaseSemaphore(Handle semaphore, int count) {
  if (!semaphore || semaphore->kind != HandleObject::semaphore || count <= 0) return false;
  int c = semaphore->count.load(std::memory_order_seq_cst);
  do {
    if (count > semaphore->maximum - c) return false;
  } while (!semaphore->count.compare_exchange_weak(c, c + count, std::memory_order_seq_cst));
  wakeSleepers();
  return true;
}

Handle createSuspendedThread(ThreadFunction function, void *parameter) {
  Handle handle = new (std::nothrow) HandleObject(HandleObject::thread);
  if (!handle) return nullptr;
  handle->function = function;
  handle->parameter = parameter;
  handle->references = 2;
  // Joinable: closeHandle joins an ended thread (see there).
  int failed = pthread_create(&handle->threadId, nullptr, threadStart, handle);
  if (failed) {
    delete handle;
    return nullptr;
  }
  return handle;
}

bool isCurrentThread(Handle thread) {
  return thread && thread->kind == HandleObject::thread && pthread_equal(thread->threadId, pthread_self());
}

bool resumeThread(Handle thread) {
  if (!thread || thread->kind != HandleObject::thread) return false;
  {
    std::lock_guard<std::mutex> lock(kernelLock());
    thread->resumed = true;
  }
  kernelSignal().notify_all();
  return true;
}

int waitForAny(const Handle *handles, int count) {
  if (!handles || count <= 0) return waitFailed;
  for (int i = 0; i < count; ++i)
    if (!handles[i]) return waitFailed;
  int taken = tryTakeAny(handles, count);
  if (taken != waitFailed) return taken;
  taken = spinForAny(handles, count);
  if (taken != waitFailed) return taken;

  std::unique_lock<std::mutex> lock(kernelLock());
  sleepers.fetch_add(1, std::memory_order_seq_cst);
  while ((taken = tryTakeAny(handles, count)) == waitFailed) kernelSignal().wait(lock);
  sleepers.fetch_sub(1, std::memory_order_seq_cst);
  return taken;
}

bool waitForOne(Handle handle) { return waitForAny(&handle, 1) == 0; }

bool getExitCode(Handle thread, int32_t *exitCode) {
  if (!thread || thread->kind != HandleObject::thread || !exitCode) return false;
  if (!thread->ended.load(std::memory_order_seq_cst)) return false;
  *exitCode = thread->exitCode;
  return true;
}

void closeHandle(Handle handle) {
  if (!handle) return;
  if (handle->kind == HandleObject::thread) {
    // An ended thread still runs its last instructions in this module after
    // it signalled; joining it means the module can be unloaded right after.
    if (handle->ended.load(std::memory_order_seq_cst))
      pthread_join(handle->threadId, nullptr);
    else
      pthread_detach(handle->threadId);
  }
  release(handle);
}

}  // namespace platform
}  // namespace kestrel
