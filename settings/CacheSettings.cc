/*
 * Matches the cache's three commands against a settings line's words; the full text settings
 * parser and readCacheSettings, which reads the file for the cache alone, share this matching and
 * so arrive at the same values.
 */
#include "settings/CacheSettings.h"

#include <cctype>
#include <cstdlib>

#include "platform/FileAccess.h"
#include "settings/ConfigFile.h"

namespace kestrel {

bool parseCacheCommand(const std::string words[], int count, const std::string &baseDir, CacheSettings *settings) {
  const std::string &command = words[0];
  if (command == "textCache") {
    if (count == 2) parseYesNo(words[1], &settings->enabled);
  } else if (command == "textCacheSize") {
    if (count != 2 || words[1].empty() || !isdigit(static_cast<unsigned char>(words[1][0]))) return true;
    char *end = nullptr;
    unsigned long long megabytes = strtoull(words[1].c_str(), &end, 10);
    // The cap of 2^24 megabytes keeps the shift within 64 bits, at 2^44 bytes; 0, a trailing unit
    // as in 512MB and a number too large for strtoull leave the limit unchanged.
    if (*end == '\0' && megabytes >= 1 && megabytes <= (1ull << 24)) settings->sizeLimit = megabytes << 20;
  } else if (command == "textCacheFolder") {
    if (count == 2 && !words[1].empty())
      settings->folder = platform::libraryFileName(joinConfigPath(baseDir, words[1]).c_str());
  } else {
    return false;
  }
  return true;
}

CacheSettings readCacheSettings() {
  CacheSettings settings;
  ConfigFile config;
  if (!findConfigFile(&config)) return settings;
  size_t pos = 0;
  std::string words[3];
  int count = 0;
  while (nextConfigLine(config.text, &pos, words, &count))
    if (count > 0) parseCacheCommand(words, count, config.directory, &settings);
  return settings;
}

}  // namespace kestrel
