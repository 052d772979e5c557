// The text cache's settings, from the settings file:
//   textCache yes|no            keep texts for a later search (default yes)
//   textCacheSize MEGABYTES     the database's bound (default 512)
//   textCacheFolder FOLDER      where it lives (default: the user's cache folder)
#pragma once

#include <cstdint>
#include <string>

namespace kestrel {

struct CacheSettings {
  bool enabled = true;
  uint64_t sizeLimit = uint64_t(512) << 20;  // bytes of the database in use
  std::string folder;  // in the form the system's file functions take (UTF-8 on Windows); empty: the default
};

// Takes one line of the settings file (its words) if it is one of the
// cache's commands, answering whether it was; a malformed value is ignored.
// Relative folders are taken from `baseDir`, the settings file's folder.
bool parseCacheCommand(const std::string words[], int count, const std::string &baseDir, CacheSettings *settings);

// The cache's settings alone, from the settings file the module reads.
CacheSettings readCacheSettings();

}  // namespace kestrel
