// The four settings the extracted text depends on, kept in the library's
// place: Poppler keeps none of them but the encoding and reads no xpdfrc.
#pragma once

#include <cstdint>
#include <string>

#include "settings/CacheSettings.h"

class UnicodeMap;
struct UnicodeMapRange;

namespace kestrel {

enum TextEOL { eolUnix, eolDOS, eolMac };

// The defaults follow the host's strings: a Windows host takes 8-bit text in
// its ANSI code page (Latin-1 for the Western ones) with DOS line ends, a
// Linux host reads 8-bit text as UTF-8 with unix line ends.
#if defined(_WIN32)
constexpr const char *defaultTextEncoding = "Latin1";
constexpr TextEOL defaultTextEOL = eolDOS;
#else
constexpr const char *defaultTextEncoding = "UTF-8";
constexpr TextEOL defaultTextEOL = eolUnix;
#endif

class TextSettings {
 public:
  // The defaults: the platform's encoding and line ends, page breaks on,
  // tiny characters off.
  TextSettings();
  ~TextSettings();
  TextSettings(const TextSettings &) = delete;
  TextSettings &operator=(const TextSettings &) = delete;

  // Reads the first "xpdfrc" that opens: in $HOME (the current directory when
  // HOME is unset), else beside the host's executable. Returns the path read,
  // or an empty string when none opened.
  std::string readConfigFile();

  // Parses one configuration file's text; unknown commands and malformed
  // lines are skipped. `baseDir` resolves relative unicodeMap file names.
  void parseConfig(const std::string &text, const std::string &baseDir);

  // Resolves the map for the configured encoding name (resident, poppler-data
  // or a "unicodeMap" file). Needs the library's global parameters.
  void resolveTextEncoding();

  const std::string &getTextEncodingName() const { return textEncodingName; }
  // The resolved map, or null when the name has none. Stable until teardown.
  const UnicodeMap *getTextEncoding() const { return textEncoding; }
  TextEOL getTextEOL() const { return textEOL; }
  bool getTextPageBreaks() const { return textPageBreaks; }
  bool getTextKeepTinyChars() const { return textKeepTinyChars; }

  // What the text depends on besides the document: the four settings and,
  // for an encoding read from a map file, that file's contents.
  std::string textFingerprint() const;

  // The text cache's commands: see CacheSettings.
  const CacheSettings &getCacheSettings() const { return cache; }
  CacheSettings &cacheSettings() { return cache; }

  void setTextEncodingName(const std::string &name) { textEncodingName = name; }
  void setTextEOL(TextEOL eol) { textEOL = eol; }
  void setTextPageBreaks(bool on) { textPageBreaks = on; }
  void setTextKeepTinyChars(bool on) { textKeepTinyChars = on; }

 private:
  struct UserMaps;

  // Reads a map file in the library's unicodeMap format ("u code" or
  // "uStart uEnd code", hex; the code's digit count gives its byte count)
  // into ranges sorted by start, and a digest of the file's text. False when
  // it yields no range.
  static bool loadMapFile(const std::string &path, UnicodeMapRange **ranges, int *count, uint64_t *digest);

  std::string textEncodingName;
  TextEOL textEOL;
  bool textPageBreaks;
  bool textKeepTinyChars;
  CacheSettings cache;
  const UnicodeMap *textEncoding = nullptr;
  UserMaps *userMaps;  // maps named by "unicodeMap" and UCS-2; owned
};

// Created at set-up and destroyed at teardown, like the library's
// globalParams. Null outside that span: readers then use the defaults.
extern TextSettings *textSettings;

// The map for the configured text encoding (textEncodingMap), or null.
const UnicodeMap *textEncodingMap();

}  // namespace kestrel
