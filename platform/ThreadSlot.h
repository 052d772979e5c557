// One pointer per thread for the module's own caches, on Windows. The
// compiler's thread-local variables go through the C++ runtime's emulation
// there, which takes a thread-local storage index and per-thread records from
// winpthreads that are never given back when the module is unloaded
// (docs/windows.md, "Memory"). A slot of the system's own thread-local
// storage is taken when the object is made and given back when it goes: for
// an object with static storage duration, from the module's load to its
// unload. The Linux side keeps thread_local variables.
#pragma once

#if defined(_WIN32)

namespace kestrel {
namespace platform {

class ThreadSlot {
 public:
  ThreadSlot();
  ~ThreadSlot();
  ThreadSlot(const ThreadSlot &) = delete;
  ThreadSlot &operator=(const ThreadSlot &) = delete;

  // Null until this thread sets a value, and when no slot could be had.
  void *get() const;
  // False when no slot could be had; the value is then not kept.
  bool set(void *value) const;

 private:
  unsigned long index;
};

}  // namespace platform
}  // namespace kestrel

#endif
