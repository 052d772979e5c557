// The fields the module offers, the detection expression and the bounded
// copy used for every name handed to the host.
#pragma once

#include <atomic>

namespace kestrel {

constexpr int fieldCount = 11;
constexpr int fieldText = 0;
constexpr int fieldCreationDate = 9;
constexpr int fieldModDate = 10;

extern const char *const fieldNames[fieldCount];
extern const int fieldTypes[fieldCount];

extern const char detectString[];

// Whether the host is new enough (interface 1.5 or later) for the date
// fields. Written by ContentSetDefaultParams only; false until then. Atomic
// because hosts may set it on one thread and list fields on another.
extern std::atomic<bool> dateFieldsOffered;

// Copies the zero-terminated `source` into `destination` of `size` bytes:
// size 0 writes nothing, otherwise at most size - 1 characters and a zero.
void boundedCopy(const char *source, char *destination, int size);

}  // namespace kestrel
