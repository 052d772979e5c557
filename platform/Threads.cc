#include "platform/Threads.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

namespace kestrel {
namespace platform {

namespace {

// One lock and one condition for all handles: waits on two handles at once
// then need no registration scheme, and the exchange only ever has two
// threads waking each other.
std::mutex &kernelLock() {
  static std::mutex lock;
  return lock;
}
std::condition_variable &kernelSignal() {
  static std::condition_variable signal;
  return signal;
}

}  // namespace

struct HandleObject {
  enum Kind { semaphore, thread } kind;
  // Owners: the caller's handle and, for a thread, the running thread.
  std::atomic<int> references{1};

  int count = 0;
  int maximum = 0;

  ThreadFunction function = nullptr;
  void *parameter = nullptr;
  pthread_t threadId{};
  bool resumed = false;
  bool ended = false;
  int32_t exitCode = 0;

  explicit HandleObject(Kind k) : kind(k) {}

  // Called with the kernel lock held.
  bool signalled() const { return kind == semaphore ? count > 0 : ended; }
  void consume() {
    if (kind == semaphore) --count;
  }
};

namespace {

void release(Handle handle) {
  if (handle->references.fetch_sub(1) == 1) delete handle;
}

void *threadStart(void *argument) {
  Handle self = static_cast<Handle>(argument);
  {
    std::unique_lock<std::mutex> lock(kernelLock());
    kernelSignal().wait(lock, [self] { return self->resumed; });
  }
  int32_t code = self->function(self->parameter);
  {
    std::lock_guard<std::mutex> lock(kernelLock());
    self->exitCode = code;
    self->ended = true;
  }
  kernelSignal().notify_all();
  release(self);
  return nullptr;
}

}  // namespace

Handle createSemaphore(int initialCount, int maximumCount) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) return nullptr;
  Handle handle = new (std::nothrow) HandleObject(HandleObject::semaphore);
  if (!handle) return nullptr;
  handle->count = initialCount;
  handle->maximum = maximumCount;
  return handle;
}

bool releaseSemaphore(Handle semaphore, int count) {
  if (!semaphore || semaphore->kind != HandleObject::semaphore || count <= 0) return false;
  {
    std::lock_guard<std::mutex> lock(kernelLock());
    if (count > semaphore->maximum - semaphore->count) return false;
    semaphore->count += count;
  }
  kernelSignal().notify_all();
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
  std::unique_lock<std::mutex> lock(kernelLock());
  for (;;) {
    for (int i = 0; i < count; ++i) {
      if (handles[i]->signalled()) {
        handles[i]->consume();
        return i;
      }
    }
    kernelSignal().wait(lock);
  }
}

bool waitForOne(Handle handle) { return waitForAny(&handle, 1) == 0; }

bool getExitCode(Handle thread, int32_t *exitCode) {
  if (!thread || thread->kind != HandleObject::thread || !exitCode) return false;
  std::lock_guard<std::mutex> lock(kernelLock());
  if (!thread->ended) return false;
  *exitCode = thread->exitCode;
  return true;
}

void closeHandle(Handle handle) {
  if (!handle) return;
  if (handle->kind == HandleObject::thread) {
    bool ended;
    {
      std::lock_guard<std::mutex> lock(kernelLock());
      ended = handle->ended;
    }
    // An ended thread still runs its last instructions in this module after
    // it signalled; joining it means the module can be unloaded right after.
    if (ended) pthread_join(handle->threadId, nullptr);
    else pthread_detach(handle->threadId);
  }
  release(handle);
}

}  // namespace platform
}  // namespace kestrel
