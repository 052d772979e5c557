// A laid-out page's text, handed to an output function piece by piece: one
// piece per line and one per separator between lines, blocks, flows and pages.
#include <UnicodeMap.h>
#include <utf8proc.h>

#include <climits>
#include <cstring>

#include "base/Memory.h"
#include "layout/LayoutBlock.h"
#include "layout/LayoutFlow.h"
#include "layout/LayoutLine.h"
#include "layout/LayoutPage.h"
#include "layout/LayoutWord.h"
#include "layout/UnicodeDirection.h"

namespace kestrel {

namespace {

constexpr Unicode leftToRightEmbedding = 0x202A;
constexpr Unicode rightToLeftEmbedding = 0x202B;
constexpr Unicode popDirectionalFormatting = 0x202C;

// Most bytes one code point or direction mark encodes to.
constexpr int maxCodeBytes = 8;

// A small fixed buffer for one encoded code point or separator.
struct EncodedBytes {
  char bytes[16] = {};
  int length = 0;

  void encode(const UnicodeMap *map, Unicode u, int capacity = maxCodeBytes) {
    length = map->mapUnicode(u, bytes, capacity);
    if (length < 0 || length > capacity) length = 0;
  }
  // Appends the encoding of u into what is left of the buffer.
  void append(const UnicodeMap *map, Unicode u) {
    int room = static_cast<int>(sizeof bytes) - length;
    int n = map->mapUnicode(u, bytes + length, room);
    if (n > 0 && n <= room) length += n;
  }
  // encode for a character of the text: a letter with marks that the
  // encoding lacks (a Czech or Polish letter in Latin1) comes out as its
  // letter and whichever marks the encoding has, so that a search for the
  // plain letters still finds the word.
  void encodeText(const UnicodeMap *map, Unicode u) {
    encode(map, u);
    if (length > 0 || u < 0xC0 || u >= 0x110000) return;
    utf8proc_int32_t parts[4];
    int bound = 0;
    utf8proc_ssize_t n =
        utf8proc_decompose_char(static_cast<utf8proc_int32_t>(u), parts, 4, UTF8PROC_DECOMPOSE, &bound);
    if (n < 2 || n > 4) return;
    for (utf8proc_ssize_t i = 0; i < n; ++i) {
      int room = maxCodeBytes - length;
      int k = map->mapUnicode(static_cast<Unicode>(parts[i]), bytes + length, room);
      if (k > 0 && k <= room) length += k;
    }
  }
};

// The map's answers for the code points below 256, asked once each: the
// map's own lookup searches its ranges for every character.
class EncodeCache {
 public:
  explicit EncodeCache(const UnicodeMap *map) : map(map) {
    memset(lengths, unknown, sizeof lengths);
    if (map->isUnicode()) {
      ltrMark.encode(map, leftToRightEmbedding);
      rtlMark.encode(map, rightToLeftEmbedding);
      popMark.encode(map, popDirectionalFormatting);
    }
  }

  void append(Unicode u, LayoutByteString *piece) {
    if (u >= 256) {
      EncodedBytes encoded;
      encoded.encodeText(map, u);
      piece->append(encoded.bytes, encoded.length);
      return;
    }
    if (lengths[u] == unknown) learn(u);
    piece->append(bytes[u], lengths[u]);
  }

  // Writes u's bytes at `out`, which has room for maxCodeBytes, and returns
  // their number; what lies past them there is to be overwritten.
  int put(Unicode u, char *out) {
    if (u >= 256) {
      EncodedBytes encoded;
      encoded.encodeText(map, u);
      memcpy(out, encoded.bytes, maxCodeBytes);
      return encoded.length;
    }
    if (lengths[u] == unknown) learn(u);
    memcpy(out, bytes[u], maxCodeBytes);
    return lengths[u];
  }

  const UnicodeMap *const map;
  // Direction marks around runs against the primary direction.
  EncodedBytes ltrMark, rtlMark, popMark;

 private:
  void learn(Unicode u) {
    EncodedBytes encoded;
    encoded.encodeText(map, u);
    memcpy(bytes[u], encoded.bytes, sizeof bytes[u]);
    lengths[u] = static_cast<unsigned char>(encoded.length);
  }

  static constexpr unsigned char unknown = 0xFF;
  unsigned char lengths[256];
  char bytes[256][maxCodeBytes];
};

void encodeLine(const Unicode *chars, int count, bool primaryLeftToRight, EncodeCache &cache,
                LayoutByteString *linePiece);

double firstFontSize(const LayoutBlock *block) {
  // The invariants promise a word on every line; a broken layout must not crash.
  if (!block->lines || !block->lines->words) return 0;
  return block->lines->words->fontSize;
}

}  // namespace

LayoutByteString::~LayoutByteString() { layoutFree(data); }

void LayoutByteString::append(const char *bytes, int count) {
  if (count <= 0) return;
  // A piece is counted in an int; beyond that there is no room to give.
  if (count > INT_MAX - 1 - length) outOfMemory();
  int needed = length + count + 1;  // one for the terminating NUL
  if (needed > capacity) {
    int grown = capacity < 64 ? 64 : capacity;
    while (grown < needed) grown = grown > (1 << 29) ? needed : grown * 2;
    data = layoutGrow(data, static_cast<size_t>(grown));
    capacity = grown;
  }
  memcpy(data + length, bytes, static_cast<size_t>(count));
  length += count;
  data[length] = 0;
}

void LayoutPage::emitText(void *outputTarget, TextSink outputFunction, const LayoutTextFormat &format) {
  const UnicodeMap *map = format.encoding;
  if (!map || !outputFunction) return;
  bool pageBreaks = format.pageBreaks;

  EncodedBytes space, endOfLine, pageBreak;
  space.encode(map, 0x20);
  switch (format.endOfLine) {
    case LayoutTextFormat::lineFeed:
      endOfLine.encode(map, 0x0A);
      break;
    case LayoutTextFormat::carriageReturn:
      endOfLine.encode(map, 0x0D);
      break;
    case LayoutTextFormat::carriageReturnLineFeed:
    default:
      endOfLine.encode(map, 0x0D, 16);
      endOfLine.append(map, 0x0A);
      break;
  }
  pageBreak.encode(map, 0x0C);

  EncodeCache cache(map);
  // One piece for every line: the output function has consumed the bytes
  // when it returns.
  LayoutByteString linePiece;
  for (LayoutFlow *flow = flows; flow; flow = flow->next) {
    for (LayoutBlock *block = flow->firstBlock; block; block = block->next) {
      for (LayoutLine *line = block->lines; line; line = line->next) {
        bool followed = line->next || block->next;
        int n = line->charCount;
        if (line->endsWithHyphen && followed && n > 0) --n;

        // The text as a person types it, then ordered for display.
        int typedCount = 0;
        const Unicode *typed = typedText.of(line->chars, n, &typedCount);
        linePiece.clear();
        encodeLine(typed, typedCount, primaryLeftToRight, cache, &linePiece);
        outputFunction(outputTarget, linePiece.bytes(), linePiece.length);

        if (line->endsWithHyphen) continue;  // the next line's text joins on directly
        if (line->next) {
          outputFunction(outputTarget, space.bytes, space.length);
        } else if (block->next) {
          // Same first font size: one running paragraph; otherwise a new line.
          if (firstFontSize(block->next) == firstFontSize(block))
            outputFunction(outputTarget, space.bytes, space.length);
          else
            outputFunction(outputTarget, endOfLine.bytes, endOfLine.length);
        }
      }
    }
    outputFunction(outputTarget, endOfLine.bytes, endOfLine.length);
    outputFunction(outputTarget, endOfLine.bytes, endOfLine.length);
  }

  if (pageBreaks) {
    outputFunction(outputTarget, pageBreak.bytes, pageBreak.length);
    outputFunction(outputTarget, endOfLine.bytes, endOfLine.length);
  }
  // The map belongs to the caller: nothing to release.
}

void LayoutPage::encodeFragment(const Unicode *chars, int count, const UnicodeMap *map,
                                LayoutByteString *linePiece) {
  if (!map || !linePiece) return;
  EncodeCache cache(map);
  encodeLine(chars, count, primaryLeftToRight, cache, linePiece);
}

namespace {

// Room for `extra` more bytes after the piece's text (and its NUL), or null
// when the piece would outgrow an int.
char *reserveRoom(LayoutByteString *piece, size_t extra) {
  const size_t needed = static_cast<size_t>(piece->length) + extra + 1;
  if (needed > static_cast<size_t>(INT_MAX)) return nullptr;
  if (needed > static_cast<size_t>(piece->capacity)) {
    size_t grown = piece->capacity < 64 ? 64 : 2 * static_cast<size_t>(piece->capacity);
    if (grown < needed) grown = needed;
    if (grown > static_cast<size_t>(INT_MAX)) grown = needed;
    piece->data = layoutGrow(piece->data, grown);
    piece->capacity = static_cast<int>(grown);
  }
  return piece->data + piece->length;
}

// Characters per reservation: room for the longest bytes of every one,
// without reserving eight times a huge line at once.
constexpr int charsPerReservation = 256;

// Appends the bytes of `count` characters, chars[from], chars[from + step],
// ..., written straight into reserved room (LayoutByteString::append for
// each one when the piece would outgrow an int).
template <int step>
inline void encodeRun(const Unicode *chars, int from, int count, EncodeCache &cache, LayoutByteString *piece) {
  while (count > 0) {
    const int n = count < charsPerReservation ? count : charsPerReservation;
    char *const start =
        reserveRoom(piece, static_cast<size_t>(n) * static_cast<size_t>(maxCodeBytes));
    if (start) {
      char *out = start;
      for (int k = 0; k < n; ++k, from += step) out += cache.put(chars[from], out);
      piece->length += static_cast<int>(out - start);
      piece->data[piece->length] = 0;
    } else {
      for (int k = 0; k < n; ++k, from += step) cache.append(chars[from], piece);
    }
    count -= n;
  }
}

// No code point below 256 is right-to-left, so the
// common characters need no direction lookup.
constexpr Unicode cachedCodes = 256;

// Encodes chars[from], chars[from + 1], ... up to the first right-to-left
// character or `count`, and returns where it stopped: the search for the
// end of the run and its encoding in one pass (a scan, then encodeRun, when
// the piece would outgrow an int).
int encodeUntilRightToLeft(const Unicode *chars, int from, int count, EncodeCache &cache, LayoutByteString *piece) {
  while (from < count) {
    const int n = count - from < charsPerReservation ? count - from : charsPerReservation;
    char *const start =
        reserveRoom(piece, static_cast<size_t>(n) * static_cast<size_t>(maxCodeBytes));
    if (!start) {
      int j = from;
      while (j < count && !unicodeTypeR(chars[j])) ++j;
      encodeRun<1>(chars, from, j - from, cache, piece);
      return j;
    }
    char *out = start;
    const int end = from + n;
    int k = from;
    for (; k < end; ++k) {
      const Unicode c = chars[k];
      if (c >= cachedCodes && unicodeTypeR(c)) break;
      out += cache.put(c, out);
    }
    piece->length += static_cast<int>(out - start);
    piece->data[piece->length] = 0;
    if (k < end) return k;
    from = end;
  }
  return from;
}

// Whether u is a nonspacing mark (bidirectional class NSM): it belongs with
// the character before it, in whichever direction the two are shown.
bool isNonspacingMark(Unicode u) {
  return u >= 0x300 && u < 0x110000 &&
         utf8proc_get_property(static_cast<utf8proc_int32_t>(u))->bidi_class == UTF8PROC_BIDI_CLASS_NSM;
}

// Appends chars[hi] down to chars[lo], a run shown against the reading
// order, but each character with the marks that follow it in their order.
void encodeBackwards(const Unicode *chars, int lo, int hi, EncodeCache &cache, LayoutByteString *piece) {
  int k = hi;
  while (k >= lo) {
    int mark = k;
    while (mark >= lo && !isNonspacingMark(chars[mark])) --mark;
    encodeRun<-1>(chars, k, k - mark, cache, piece);
    if (mark < lo) return;
    int base = mark;
    while (base > lo && isNonspacingMark(chars[base - 1])) --base;
    if (base > lo) --base;
    encodeRun<1>(chars, base, mark - base + 1, cache, piece);
    k = base - 1;
  }
}

void encodeLine(const Unicode *chars, int count, bool primaryLeftToRight, EncodeCache &cache,
                LayoutByteString *linePiece) {
  const UnicodeMap *map = cache.map;
  if (!chars || count < 0) count = 0;

  if (!map->isUnicode()) {
    encodeRun<1>(chars, 0, count, cache, linePiece);
    return;
  }

  const EncodedBytes &ltrMark = cache.ltrMark;
  const EncodedBytes &rtlMark = cache.rtlMark;
  const EncodedBytes &popMark = cache.popMark;

  if (primaryLeftToRight) {
    int i = 0;
    while (i < count) {
      i = encodeUntilRightToLeft(chars, i, count, cache, linePiece);

      int j = i;
      while (j < count && !unicodeTypeL(chars[j])) ++j;
      if (j > i) {
        linePiece->append(rtlMark.bytes, rtlMark.length);
        encodeBackwards(chars, i, j - 1, cache, linePiece);
        linePiece->append(popMark.bytes, popMark.length);
        i = j;
      }
    }
  } else {
    linePiece->append(rtlMark.bytes, rtlMark.length);
    int i = count - 1;
    while (i >= 0) {
      int j = i;
      while (j >= 0 && !unicodeTypeL(chars[j])) --j;
      encodeBackwards(chars, j + 1, i, cache, linePiece);
      i = j;

      j = i;
      while (j >= 0 && !unicodeTypeR(chars[j])) --j;
      if (j < i) {
        linePiece->append(ltrMark.bytes, ltrMark.length);
        encodeRun<1>(chars, j + 1, i - j, cache, linePiece);
        linePiece->append(popMark.bytes, popMark.length);
        i = j;
      }
    }
    linePiece->append(popMark.bytes, popMark.length);
  }
}

}  // namespace

}  // namespace kestrel
