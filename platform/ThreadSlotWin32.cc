/*
 * Holds one TlsAlloc index; after a failed allocation it stays TLS_OUT_OF_INDEXES, which each
 * later call tests before using the slot.
 */
#include "platform/ThreadSlot.h"

#include <windows.h>

namespace kestrel {
namespace platform {

ThreadSlot::ThreadSlot() : index(TlsAlloc()) {}

ThreadSlot::~ThreadSlot() {
  if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
}

void *ThreadSlot::get() const { return index == TLS_OUT_OF_INDEXES ? nullptr : TlsGetValue(index); }

bool ThreadSlot::set(void *value) const { return index != TLS_OUT_OF_INDEXES && TlsSetValue(index, value); }

}  // namespace platform
}  // namespace kestrel
