// Kernel services the full-text exchange is built on: unnamed counting
// semaphores with a maximum, threads created suspended, waits on one handle or
// on either of two, and thread exit codes. Same observable behaviour as the
// Windows calls the exchange was designed around.
#pragma once

#include <cstdint>

namespace kestrel {
namespace platform {

struct HandleObject;
using Handle = HandleObject *;

using ThreadFunction = int32_t (*)(void *parameter);

// Returns null when the semaphore cannot be created.
Handle createSemaphore(int initialCount, int maximumCount);

// Adds count; fails (and changes nothing) when that would pass the maximum.
bool releaseSemaphore(Handle semaphore, int count);

// The thread does not run until resumeThread. Returns null on failure.
Handle createSuspendedThread(ThreadFunction function, void *parameter);
bool resumeThread(Handle thread);

// A wait on a semaphore takes one count; a thread is signalled once it ended.
constexpr int waitFailed = -1;

// Waits without time limit for any of the handles; when several are
// signalled the first in the array wins. Returns its index or waitFailed.
int waitForAny(const Handle *handles, int count);
bool waitForOne(Handle handle);

// The exit code of an ended thread; false while it runs or for a bad handle.
bool getExitCode(Handle thread, int32_t *exitCode);

// Whether `thread` is the calling thread; false for a null handle.
bool isCurrentThread(Handle thread);

// Closing a thread handle of a running thread detaches it.
void closeHandle(Handle handle);

}  // namespace platform
}  // namespace kestrel
