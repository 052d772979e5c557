/*
 * Holds the text settings and turns the configured encoding name into a character map. Parsing
 * only records names and unicodeMap commands, without opening a map file; resolveTextEncoding must
 * follow it, since a later line may still change the name. Maps built here belong to userMaps and
 * last until the next resolve or the destructor. textFingerprint condenses the values that shape
 * the text into one string.
 */
#include "settings/TextSettings.h"

#include <GlobalParams.h>
#include <UnicodeMap.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Memory.h"
#include "platform/FileAccess.h"
#include "settings/ConfigFile.h"

namespace kestrel {

namespace {

constexpr size_t maxMapFileBytes = 64 << 20;

// One "unicodeMap NAME FILE" command; the newest is first on the chain, so
// the last command for a name wins.
struct MapCommand {
  std::string encodingName;
  std::string fileName;
  MapCommand *next;
};

bool parseHex(const std::string &word, unsigned int *value, int *digits) {
  // Eight digits fill the 32-bit value; a ninth would push the first one out. The digit count
  // includes leading zeros, because a code's width matters as well as its value.
  if (word.empty() || word.size() > 8) return false;
  unsigned int v = 0;
  for (char c : word) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = (v << 4) | static_cast<unsigned int>(d);
  }
  *value = v;
  *digits = static_cast<int>(word.size());
  return true;
}

// Two big-endian bytes for every code point of the Basic Multilingual Plane.
int mapUCS2(Unicode u, char *buf, int bufSize) {
  // Answers 0 bytes for a code point it cannot hold or a buffer too small for two; U+20AC gives
  // the bytes 20 AC.
  if (u > 0xFFFF || bufSize < 2) return 0;
  buf[0] = static_cast<char>((u >> 8) & 0xFF);
  buf[1] = static_cast<char>(u & 0xFF);
  return 2;
}

// The maps the library itself keeps resident under these names.
bool isLibraryResident(const std::string &name) {
  static const char *const names[] = {"Latin1", "ASCII7", "Symbol", "ZapfDingbats", "UTF-8", "UTF-16"};
  for (const char *n : names)
    if (name == n) return true;
  return false;
}

}  // namespace

struct TextSettings::UserMaps {
  MapCommand *commands = nullptr;
  UnicodeMap *map = nullptr;             // UCS-2 or a map file's ranges
  UnicodeMapRange *ranges = nullptr;     // owned; the map points into it
  uint64_t mapDigest = 0;                // of the map file's text

  ~UserMaps() {
    dropMap();
    while (commands) {
      MapCommand *next = commands->next;
      delete commands;
      commands = next;
    }
  }
  void dropMap() {
    // The map goes before the array it points into, and both pointers are cleared so that a later
    // call or the destructor does not free them again.
    delete map;
    map = nullptr;
    layoutFree(ranges);
    ranges = nullptr;
  }
};

TextSettings *textSettings = nullptr;

TextSettings::TextSettings()
    : textEncodingName(defaultTextEncoding),
      textEOL(defaultTextEOL),
      textPageBreaks(true),
      textKeepTinyChars(false),
      userMaps(layoutNew<UserMaps>()) {}

TextSettings::~TextSettings() { delete userMaps; }

std::string TextSettings::readConfigFile() {
  ConfigFile config;
  if (!findConfigFile(&config)) return std::string();
  parseConfig(config.text, config.directory);
  return config.path;
}

void TextSettings::parseConfig(const std::string &text, const std::string &baseDir) {
  size_t pos = 0;
  std::string words[3];
  int count = 0;
  while (nextConfigLine(text, &pos, words, &count)) {
    if (count == 0) continue;
    const std::string &command = words[0];
    // A quoted empty word has its terminator at index 0, so it passes this test and then matches
    // no command.
    if (command[0] == '#') continue;

    if (command == "textEncoding" && count == 2) {
      if (!words[1].empty()) textEncodingName = words[1];
    } else if (command == "textEOL" && count == 2) {
      if (words[1] == "unix") textEOL = eolUnix;
      else if (words[1] == "dos") textEOL = eolDOS;
      else if (words[1] == "mac") textEOL = eolMac;
    } else if (command == "textPageBreaks" && count == 2) {
      parseYesNo(words[1], &textPageBreaks);
    } else if (command == "textKeepTinyChars" && count == 2) {
      parseYesNo(words[1], &textKeepTinyChars);
    } else if (parseCacheCommand(words, count, baseDir, &cache)) {
    } else if (command == "unicodeMap" && count == 3) {
      if (words[1].empty() || words[2].empty()) continue;
      MapCommand *c = layoutNew<MapCommand>();
      c->encodingName = words[1];
      c->fileName = joinConfigPath(baseDir, words[2]);
      c->next = userMaps->commands;
      userMaps->commands = c;
    }
  }
}

void TextSettings::resolveTextEncoding() {
  // Cleared before dropMap frees the map it may point to. The returns below then leave null unless
  // a map was found.
  textEncoding = nullptr;
  userMaps->dropMap();
  const std::string &name = textEncodingName;

  // Tested ahead of the unicodeMap commands, so a command that names UTF-8 or another resident map
  // is recorded but has no effect.
  if (isLibraryResident(name)) {
    if (globalParams) textEncoding = globalParams->getUnicodeMap(name);
    return;
  }
  if (name == "UCS-2") {
    userMaps->map = layoutNew<UnicodeMap>("UCS-2", true, &mapUCS2);
    textEncoding = userMaps->map;
    return;
  }
  for (MapCommand *c = userMaps->commands; c; c = c->next) {
    if (c->encodingName != name) continue;
    int count = 0;
    if (loadMapFile(c->fileName, &userMaps->ranges, &count, &userMaps->mapDigest)) {
      userMaps->map = layoutNew<UnicodeMap>(name.c_str(), false, userMaps->ranges, count);
      textEncoding = userMaps->map;
    }
    return;  // a named file that cannot be read leaves the map empty
  }
  // poppler-data's maps. An unknown name is reported by the library.
  if (globalParams) textEncoding = globalParams->getUnicodeMap(name);
}

bool TextSettings::loadMapFile(const std::string &path, UnicodeMapRange **rangesOut, int *countOut,
                               uint64_t *digest) {
  std::string text;
  if (!platform::readRegularFile(path.c_str(), maxMapFileBytes, &text)) return false;
  // FNV-1a: enough to tell an edited map from the one a text was made with.
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  *digest = hash;

  UnicodeMapRange *ranges = nullptr;
  size_t count = 0, capacity = 0;
  size_t pos = 0;
  std::string words[3];
  int n = 0;
  while (nextConfigLine(text, &pos, words, &n)) {
    // Blank lines and single words carry no range. A line starting with # fails at parseHex, so
    // comments need no test of their own.
    if (n < 2) continue;
    unsigned int start, last, code;
    int digits, codeDigits;
    if (!parseHex(words[0], &start, &digits)) continue;
    if (n == 3) {
      if (!parseHex(words[1], &last, &digits) || !parseHex(words[2], &code, &codeDigits)) continue;
    } else {
      // Two words map a single character: "20ac 80" gives start and last 0x20AC, code 0x80 and one
      // byte.
      last = start;
      if (!parseHex(words[1], &code, &codeDigits)) continue;
    }
    // Two hex digits make a byte, so 0041 is written as two bytes and 41 as one. A single digit
    // gives 0 bytes and the line is dropped, as is a range that ends before it starts.
    unsigned int nBytes = static_cast<unsigned int>(codeDigits / 2);
    if (last < start || nBytes == 0 || nBytes > 4) continue;
    if (count == capacity) {
      // Doubling keeps the number of growth steps low: 1000 ranges take three, to 256, 512 and
      // 1024.
      capacity = capacity ? capacity * 2 : 256;
      ranges = layoutGrow(ranges, capacity);
    }
    ranges[count++] = UnicodeMapRange{start, last, code, nBytes};
  }
  if (count == 0) {
    layoutFree(ranges);
    return false;
  }
  // The library's lookup is a binary search on the start.
  qsort(ranges, count, sizeof(UnicodeMapRange), [](const void *a, const void *b) {
    Unicode x = static_cast<const UnicodeMapRange *>(a)->start;
    Unicode y = static_cast<const UnicodeMapRange *>(b)->start;
    // Compared rather than subtracted: the difference of two unsigned values need not fit the int
    // that qsort expects.
    return x < y ? -1 : x > y ? 1 : 0;
  });
  *rangesOut = ranges;
  *countOut = static_cast<int>(count);
  return true;
}

// The zero byte ends the name, so its last characters cannot run into the values that follow.
// UTF-8 with unix line ends, page breaks on and tiny characters off gives "UTF-8", the zero byte
// and "0p-".
std::string TextSettings::textFingerprint() const {
  std::string fingerprint = textEncodingName;
  fingerprint += '\0';
  fingerprint += std::to_string(static_cast<int>(textEOL));
  fingerprint += textPageBreaks ? "p" : "-";
  fingerprint += textKeepTinyChars ? "t" : "-";
  // UCS-2 also has a map in userMaps but no ranges, so it adds no digest; the name alone
  // identifies it. The library's maps fail the pointer comparison.
  if (textEncoding && textEncoding == userMaps->map && userMaps->ranges)
    fingerprint += "map " + std::to_string(userMaps->mapDigest);
  return fingerprint;
}

const UnicodeMap *textEncodingMap() { return textSettings ? textSettings->getTextEncoding() : nullptr; }

}  // namespace kestrel
