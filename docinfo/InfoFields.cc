/*
 * Reads single properties of a PDF into a buffer the host supplies and reports the outcome as a
 * host type or status code. getInfoField looks up the field's row, opens the document and lets the
 * row's reader choose the path. Text entries are decoded by their byte order mark and pass one
 * character at a time through InfoTextSink; dates are parsed and shifted to UTC; the version comes
 * from the raw start of the file, not from the opened document. globalParams must be set up before
 * a field is asked for.
 */
#include "docinfo/InfoFields.h"

// PDFDoc.h first: Object.h's inline code needs Dict complete.
#include <PDFDoc.h>
#include <Dict.h>
#include <GlobalParams.h>
#include <Object.h>
#include <UnicodeMap.h>
#include <goo/GooString.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "docinfo/Fields.h"
#include "hostapi/HostInterface.h"
#include "platform/FileAccess.h"
#include "platform/FileTime.h"
#include "settings/LibraryDiagnostics.h"
#include "settings/LibraryDocument.h"
#include "settings/TextSettings.h"

namespace kestrel {

namespace {

// Appends code points to the destination through the map, stopping before
// the first character that would pass the limit or that maps to a zero byte.
class InfoTextSink {
 public:
  // The limit leaves out the terminator, so the destination must hold limit + 1 bytes for
  // finish().
  InfoTextSink(const UnicodeMap *map, char *destination, int limit)
      : map(map), destination(destination), limit(limit) {}

  // False once the value is complete.
  bool put(Unicode u) {
    char bytes[8];
    int n = map->mapUnicode(u, bytes, sizeof bytes);
    // A character the map has no bytes for is left out, and the value goes on after it.
    if (n <= 0) return true;
    // Characters go in whole or not at all: with limit 5 and length 4, a two-byte character ends
    // the value at 4 bytes.
    if (memchr(bytes, 0, static_cast<size_t>(n)) || length + n > limit) return false;
    memcpy(destination + length, bytes, static_cast<size_t>(n));
    length += n;
    return true;
  }
  void finish() { destination[length] = '\0'; }

 private:
  const UnicodeMap *map;
  char *destination;
  int limit;
  int length = 0;
};

// Starts after the two-byte mark. An odd last byte is taken as a high byte with a zero low byte,
// and an unpaired surrogate is passed on as it is.
void decodeUtf16(const unsigned char *b, int len, InfoTextSink *sink) {
  for (int i = 2; i < len;) {
    Unicode u = static_cast<Unicode>(b[i]) << 8 | (i + 1 < len ? b[i + 1] : 0);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < len) {
      Unicode low = static_cast<Unicode>(b[i]) << 8 | b[i + 1];
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (!sink->put(u)) return;
  }
}

// Text strings marked with the UTF-8 byte order mark (PDF 2.0).
void decodeUtf8(const unsigned char *b, int len, InfoTextSink *sink) {
  for (int i = 3; i < len;) {
    unsigned char c = b[i];
    // The lead byte's top bits give the sequence length, 0 for a byte that cannot start one. E2 82
    // AC has n = 3 and u = 2, then 0x82, then 0x20AC.
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    Unicode u = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    bool valid = n > 0 && i + n <= len;
    for (int k = 1; valid && k < n; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) valid = false;
      else u = (u << 6) | (b[i + k] & 0x3F);
    }
    // A broken sequence yields one replacement character and skips only its first byte, so
    // decoding picks up again at the very next byte.
    if (!valid) {
      u = 0xFFFD;
      n = 1;
    }
    i += n;
    if (!sink->put(u)) return;
  }
}

}  // namespace

// Only two byte ranges need a table; every other byte is returned as its own code point.
uint32_t pdfDocEncodingToUnicode(unsigned char byte) {
  static const uint16_t low[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};  // 0x18..0x1F
  static const uint16_t high[33] = {
      0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
      0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
      0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x009F, 0x20AC,
  };  // 0x80..0xA0; 0x9F is undefined and kept as it is
  if (byte >= 0x18 && byte <= 0x1F) return low[byte - 0x18];
  if (byte >= 0x80 && byte <= 0xA0) return high[byte - 0x80];
  return byte;
}

// On false the destination is untouched. True can still mean an empty string, for instance when no
// character could be mapped.
bool getInfoString(Dict *info, const char *key, char *destination, int capacity) {
  const UnicodeMap *map = textEncodingMap();
  if (!info || !map || capacity < 1) return false;
  // This object must stay alive through the decoding, because s and b point into its string.
  Object entry = info->lookup(key);
  if (!entry.isString()) return false;
  const GooString *s = entry.getString();
  const unsigned char *b = reinterpret_cast<const unsigned char *>(s->c_str());
  // The length comes from the string object, since UTF-16 text contains zero bytes that would end
  // a C string early.
  int len = s->getLength();

  // One byte is kept for the terminator; a capacity of 1 gives limit 0 and an empty string.
  InfoTextSink sink(map, destination, std::min(capacity, hostMaxPath) - 1);
  if (len >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    decodeUtf16(b, len, &sink);
  } else if (len >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    decodeUtf8(b, len, &sink);
  } else {
    for (int i = 0; i < len; ++i)
      if (!sink.put(pdfDocEncodingToUnicode(b[i]))) break;
  }
  sink.finish();
  return true;
}

// Writes fileTime only when it returns ft_datetime. "D:20050601120000+02'00'" becomes 10:00 UTC on
// 1 June 2005.
int convertPdfDate(const char *date, int length, void *fileTime) {
  if (!date || length < 0 || !fileTime) return ft_fieldempty;

  // Some writers store dates as UTF-16 text; its ASCII is all a date needs.
  char narrow[64];
  const unsigned char *in = reinterpret_cast<const unsigned char *>(date);
  if (length >= 2 && in[0] == 0xFE && in[1] == 0xFF) {
    int n = 0;
    for (int i = 2; i + 1 < length && n < static_cast<int>(sizeof narrow); i += 2) {
      if (in[i] != 0) return ft_fieldempty;
      narrow[n++] = static_cast<char>(in[i + 1]);
    }
    // From here the text has no terminator, so the helpers below test each index against length.
    date = narrow;
    length = n;
  }

  const char *s = date;
  int i = 0;
  auto digit = [&](int at) { return at < length && s[at] >= '0' && s[at] <= '9'; };
  // Moves i only when both digits are there, so a failed call leaves the position as it was.
  auto twoDigits = [&](int *value) {
    if (!digit(i) || !digit(i + 1)) return false;
    *value = (s[i] - '0') * 10 + (s[i + 1] - '0');
    i += 2;
    return true;
  };
  // Only blanks and zeros left: writers pad dates with them.
  auto atEnd = [&]() {
    for (int k = i; k < length; ++k)
      if (s[k] != '\0' && s[k] != ' ' && s[k] != '\t' && s[k] != '\r' && s[k] != '\n') return false;
    return true;
  };
  auto atZone = [&]() { return i < length && (s[i] == 'Z' || s[i] == '+' || s[i] == '-'); };

  while (i < length && s[i] == ' ') ++i;
  if (i + 1 < length && s[i] == 'D' && s[i + 1] == ':') i += 2;

  // The year needs all four digits, read as two pairs: 20 and 05 make 2005.
  int century, yearRest;
  if (!twoDigits(&century) || !twoDigits(&yearRest)) return ft_fieldempty;
  // Month, day, hour, minute, second; each present only after the one before.
  int parts[5] = {1, 1, 0, 0, 0};
  // Parts that are absent keep their defaults, so "D:2005" means 1 January 2005, 00:00:00. A lone
  // digit, as in "D:20050", makes the date empty.
  for (int k = 0; k < 5; ++k) {
    if (atEnd() || atZone()) break;
    if (!twoDigits(&parts[k])) return ft_fieldempty;
  }
  if (i < length && s[i] == '.')  // fractions of a second are not kept
    for (++i; digit(i); ++i) {}

  int zoneSign = 0, zoneHours = 0, zoneMinutes = 0;
  if (i < length && (s[i] == '+' || s[i] == '-')) {
    zoneSign = s[i] == '+' ? 1 : -1;
    ++i;
    if (!twoDigits(&zoneHours)) return ft_fieldempty;
    if (i < length && s[i] == '\'') ++i;
    // The minutes and both apostrophes are optional: +02, +0200 and +02'00' all mean two hours,
    // but a single digit here is refused.
    if (digit(i) && !twoDigits(&zoneMinutes)) return ft_fieldempty;
    if (i < length && s[i] == '\'') ++i;
    // Anything more is not a zone: "D:2005-06-01" must not pass as 2005 at -06.
    if (zoneHours > 23 || zoneMinutes > 59 || !atEnd()) return ft_fieldempty;
  } else if (i < length && s[i] == 'Z') {
    for (++i; i < length && (digit(i) || s[i] == '\''); ++i) {}  // "Z00'00'"
    if (!atEnd()) return ft_fieldempty;
  }

  // The braces zero whatever members are not assigned below.
  SystemTime st{};
  st.year = static_cast<uint16_t>(century * 100 + yearRest);
  st.month = static_cast<uint16_t>(parts[0]);
  st.day = static_cast<uint16_t>(parts[1]);
  st.hour = static_cast<uint16_t>(parts[2]);
  st.minute = static_cast<uint16_t>(parts[3]);
  st.second = static_cast<uint16_t>(parts[4]);
  FileTime local;
  if (!systemTimeToFileTime(&st, &local)) return ft_fieldempty;

  // Local time at offset +HH'mm' is UTC plus that offset.
  int64_t ticks = static_cast<int64_t>(static_cast<uint64_t>(local.highDateTime) << 32 | local.lowDateTime);
  // A tick is 100 ns, so +02'00' takes off 120 * 60 * 10000000 = 72000000000 ticks. That does not
  // fit 32 bits, hence the cast to 64 bits on the first factor.
  ticks -= static_cast<int64_t>(zoneSign) * (zoneHours * 60 + zoneMinutes) * 60 * 10000000LL;
  // The shift to UTC can carry a time near the start of the range below zero, which the unsigned
  // halves could not express.
  if (ticks < 0) return ft_fieldempty;
  FileTime utc{static_cast<uint32_t>(ticks), static_cast<uint32_t>(static_cast<uint64_t>(ticks) >> 32)};
  // Copied as bytes because the caller's pointer need not be aligned for a FileTime.
  memcpy(fileTime, &utc, sizeof utc);
  return ft_datetime;
}

// Looks for the first marker within the leading 1024 bytes, so other bytes may precede it; returns
// 0 if there is none.
double readHeaderVersion(const char *fileName) {
  char head[1024];
  size_t got = platform::readFileHead(fileName, head, sizeof head);
  // Written as i + 5 <= got because got - 5 would wrap around for a file shorter than five bytes.
  for (size_t i = 0; i + 5 <= got; ++i) {
    if (memcmp(head + i, "%PDF-", 5) != 0) continue;
    // from_chars ignores the locale: "1.4" is 1.4 under a decimal comma too.
    double version = 0;
    // If no number follows, from_chars leaves version at 0. It also accepts "inf" and "nan", which
    // the next line turns into 0.
    std::from_chars(head + i + 5, head + got, version, std::chars_format::fixed);
    return std::isfinite(version) ? version : 0;
  }
  return 0;
}

int getInfoField(const char *fileName, int fieldIndex, void *value, int capacity) {
  const FieldSpec *field = findField(fieldIndex);
  if (!field || field->reader == FieldReader::fullText) return ft_nosuchfield;
  if (!fileName || !value || !globalParams) return ft_fileerror;
  // A value the host's buffer cannot hold is not written at all.
  int needed = field->type == ft_string ? 1 : field->type == ft_numeric_32 ? static_cast<int>(sizeof(int32_t)) : 8;
  // Even with too small a buffer, a missing file is told apart from an empty field, without
  // opening the PDF.
  if (capacity < needed) return platform::isRegularFile(fileName) ? ft_fieldempty : ft_fileerror;

  // Declared before doc so that it is destroyed after it and also spans the closing of the
  // document.
  DiagnosticsScope diagnostics(fileName);
  std::unique_ptr<PDFDoc> doc = openDocument(fileName);
  if (!doc) return ft_fileerror;

  switch (field->reader) {
    case FieldReader::pageCount: {
      int32_t pages = doc->getNumPages();
      memcpy(value, &pages, sizeof pages);
      return ft_numeric_32;
    }
    case FieldReader::headerVersion: {
      // A file without a readable header number still yields a value here, namely 0, not an empty
      // field.
      double version = readHeaderVersion(fileName);
      memcpy(value, &version, sizeof version);
      return ft_numeric_floating;
    }
    case FieldReader::infoText: {
      // Held in a local because getDict() points into it while the entry is read.
      Object info = doc->getDocInfo();
      if (!info.isDict()) return ft_fieldempty;
      return getInfoString(info.getDict(), field->infoKey, static_cast<char *>(value), capacity) ? ft_string
                                                                                               : ft_fieldempty;
    }
    case FieldReader::infoDate: {
      Object info = doc->getDocInfo();
      if (!info.isDict()) return ft_fieldempty;
      Object date = info.dictLookup(field->infoKey);
      if (!date.isString()) return ft_fieldempty;
      const GooString *s = date.getString();
      return convertPdfDate(s->c_str(), s->getLength(), value);
    }
    // Full text was already turned away at the top; this branch gives the switch a result for
    // every reader.
    case FieldReader::fullText:
    default:
      return ft_nosuchfield;
  }
}

}  // namespace kestrel
