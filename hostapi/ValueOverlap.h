// How the values of the full-text field overlap, for the module that makes
// them and for a host that wants the text once. Each value after the first
// begins with the end of the value before: a host that searches value by
// value finds every phrase of up to valueOverlap(limit) bytes wherever the
// text was cut, and one that joins the values drops repeatedLength bytes from
// the start of each value after the first.
#pragma once

#include "hostapi/HostInterface.h"

namespace kestrel {

// The longest value, whatever the buffer: a host may copy a text value into
// a buffer of its own of the interface's 260 bytes.
constexpr int maxValueLength = hostMaxPath - 1;

// The most a value repeats of the one before.
constexpr int maxValueOverlap = 64;

// The longest value a host buffer of `capacity` bytes takes, with its zero.
constexpr int valueLimit(int capacity) { return capacity < hostMaxPath ? capacity - 1 : maxValueLength; }

// The overlap for values of at most `limit` bytes: a quarter of the value,
// at most maxValueOverlap; none for values of fewer than 8 bytes, which
// could not take a character of four bytes besides.
constexpr int valueOverlap(int limit) {
  return limit < 8 ? 0 : limit / 4 < maxValueOverlap ? limit / 4 : maxValueOverlap;
}

// A byte that continues a character of UTF-8 (10xxxxxx).
constexpr bool continuesCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// How many bytes of a value that follows `previous` (of `previousLength`
// bytes) repeat the end of `previous`: valueOverlap(limit) bytes, less the
// bytes (at most three) in 0x80..0xBF at their start, so that in UTF-8 the
// overlap starts on a character. The module counts so in every encoding but
// UCS-2, where the overlap is the even count at or below valueOverlap(limit),
// two less when it would start inside a surrogate pair.
inline int repeatedLength(const char *previous, int previousLength, int limit) {
  int n = valueOverlap(limit);
  if (n > previousLength) n = previousLength;
  for (int skipped = 0; skipped < 3 && n > 0 && continuesCharacter(previous[previousLength - n]); ++skipped) --n;
  return n;
}

}  // namespace kestrel
