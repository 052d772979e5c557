// The detection expression, the gate of the date fields and the bounded copy
// used for every name handed to the host; the fields themselves are
// docinfo/Fields.h.
#pragma once

#include <atomic>

namespace kestrel {

extern const char detectString[];

// Whether the host is new enough (interface 1.5 or later) for the date
// fields. Written by ContentSetDefaultParams only; false until then. Atomic
// because hosts may set it on one thread and list fields on another.
extern std::atomic<bool> dateFieldsOffered;

// Copies the zero-terminated `source` into `destination` of `size` bytes:
// size 0 writes nothing, otherwise at most size - 1 characters and a zero.
void boundedCopy(const char *source, char *destination, int size);

}  // namespace kestrel
