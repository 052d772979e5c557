#include "layout/TypedText.h"

#include <utf8proc.h>

#include <climits>
#include <cstdint>

#include "base/Memory.h"

namespace kestrel {

namespace {

// Code points below this are left as they are: no combining mark, nothing
// that composes with the character before it, and every precomposed letter
// among them composes back to itself.
constexpr Unicode firstChangeable = 0x300;
constexpr Unicode beyondUnicode = 0x110000;
// The longest decomposition utf8proc gives (U+FDFA, 18 letters), with room.
constexpr int longestDecomposition = 32;
// Hangul jamo: the vowels and trailing consonants compose with the syllable
// or jamo before them by rule, not through the composition table.
constexpr Unicode hangulJamoFirst = 0x1100;
constexpr Unicode hangulJamoLast = 0x11FF;

utf8proc_int32_t *asUtf8proc(Unicode *chars) { return reinterpret_cast<utf8proc_int32_t *>(chars); }

bool composesWithPrevious(const utf8proc_property_t *p) {
  return p->comb_index != UINT16_MAX && p->comb_index >= 0x8000;
}

bool hasCanonicalDecomposition(const utf8proc_property_t *p) {
  return p->decomp_seqindex != UINT16_MAX && p->decomp_type == 0;
}

int combiningClass(Unicode u) { return utf8proc_get_property(static_cast<utf8proc_int32_t>(u))->combining_class; }

}  // namespace

TypedText::~TypedText() { layoutFree(buffer); }

bool TypedText::composesBack(Unicode u) {
  Verdict &slot = verdicts[u % verdictSlots];
  if (slot.code != u) {
    utf8proc_int32_t parts[longestDecomposition];
    int bound = 0;
    utf8proc_ssize_t n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(u), parts, longestDecomposition,
                                                 UTF8PROC_DECOMPOSE, &bound);
    if (n > 0 && n <= longestDecomposition) n = utf8proc_normalize_utf32(parts, n, UTF8PROC_COMPOSE);
    slot.code = u;
    slot.composesBack = n == 1 && parts[0] == static_cast<utf8proc_int32_t>(u);
  }
  return slot.composesBack;
}

bool TypedText::keeps(Unicode u) {
  if (u < firstChangeable || u >= beyondUnicode) return true;
  if (isSpelledOut(u) || (u >= hangulJamoFirst && u <= hangulJamoLast)) return false;
  const utf8proc_property_t *p = utf8proc_get_property(static_cast<utf8proc_int32_t>(u));
  if (p->combining_class != 0 || composesWithPrevious(p)) return false;
  return !hasCanonicalDecomposition(p) || composesBack(u);
}

void TypedText::reserve(long long size) {
  if (size <= capacity) return;
  if (size > INT_MAX) outOfMemory();
  long long grown = capacity < 256 ? 256 : 2LL * capacity;
  if (grown < size) grown = size;
  if (grown > INT_MAX) grown = size;
  buffer = layoutGrow(buffer, static_cast<size_t>(grown));
  capacity = static_cast<int>(grown);
}

int TypedText::composeDecomposed(Unicode *chars, int count) {
  // Canonical order: a mark of a lower class goes before one of a higher
  // class next to it; starters (class 0) stay where they are. Runs of marks
  // are short.
  for (int i = 1; i < count; ++i) {
    int k = i;
    const int cls = combiningClass(chars[k]);
    if (cls == 0) continue;
    while (k > 0) {
      const int before = combiningClass(chars[k - 1]);
      if (before <= cls) break;
      Unicode t = chars[k - 1];
      chars[k - 1] = chars[k];
      chars[k] = t;
      --k;
    }
  }
  return static_cast<int>(utf8proc_normalize_utf32(asUtf8proc(chars), count, UTF8PROC_COMPOSE));
}

void TypedText::compose(int from, int *end) { *end = from + composeDecomposed(buffer + from, *end - from); }

const Unicode *TypedText::of(const Unicode *chars, int count, int *typedCount) {
  int first = 0;
  for (;;) {
    // Most text lies below U+0300 throughout.
    while (first < count && chars[first] < firstChangeable) ++first;
    if (first == count || !keeps(chars[first])) break;
    ++first;
  }
  if (first == count) {
    *typedCount = count;
    return chars;
  }
  // From the character before the first one that changes: it may be the
  // base a mark composes with. Code points beyond Unicode are copied as
  // they are and end a stretch that composes.
  int start = first > 0 ? first - 1 : 0;
  reserve(static_cast<long long>(count) + longestDecomposition);
  for (int i = 0; i < start; ++i) buffer[i] = chars[i];
  int length = start;
  int stretch = start;
  for (int i = start; i < count; ++i) {
    const Unicode u = chars[i];
    if (u >= beyondUnicode) {
      compose(stretch, &length);
      buffer[length++] = u;
      stretch = length;
      continue;
    }
    const utf8proc_option_t options =
        isSpelledOut(u) ? utf8proc_option_t(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT) : UTF8PROC_DECOMPOSE;
    for (;;) {
      int bound = 0;
      const long long room = static_cast<long long>(capacity) - length;
      utf8proc_ssize_t n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(u), asUtf8proc(buffer + length),
                                                   room, options, &bound);
      if (n < 0) {  // not a code point utf8proc knows: as it is
        buffer[length++] = u;
        break;
      }
      if (n <= room) {
        // A presentation form of a mark standing alone (U+FE70 and the
        // like) is a space and the mark: the mark is what was typed.
        if ((options & UTF8PROC_COMPAT) && n > 1 && buffer[length] == 0x20 && combiningClass(buffer[length + 1]) != 0) {
          for (int k = 0; k + 1 < n; ++k) buffer[length + k] = buffer[length + k + 1];
          --n;
        }
        length += static_cast<int>(n);
        break;
      }
      reserve(static_cast<long long>(length) + n + (count - i) + longestDecomposition);
    }
  }
  compose(stretch, &length);
  *typedCount = length;
  return buffer;
}

}  // namespace kestrel
