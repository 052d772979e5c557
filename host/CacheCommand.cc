// "kestrel cache": what the text cache holds, and emptying it. The module
// keeps the texts; this reads the same settings file and database directly.
#include <cstdio>
#include <string>

#include "host/HostCommands.h"
#include "settings/CacheSettings.h"
#include "textcache/TextCache.h"

namespace kestrel {
namespace host {

namespace {

std::string megabytes(uint64_t bytes) {
  char text[32];
  snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

// The arguments start after the command's own name. They are all checked before the settings are
// read or the cache is opened, so a mistyped word, or a second "clear", empties nothing.
int runCache(Module &, int argc, char **args) {
  bool clear = false;
  for (int i = 0; i < argc; ++i) {
    std::string word = args[i];
    if (word == "clear" && !clear) {
      clear = true;
    } else {
      reportError("cache: unexpected '" + word + "' (try 'kestrel cache --help')");
      return exitUsage;
    }
  }
  CacheSettings settings = readCacheSettings();
  TextCache cache(settings);
  // Both emptying and summarizing need a folder, so this check comes before either.
  if (cache.folder().empty()) {
    reportError("cache: no folder for the cache (set HOME, XDG_CACHE_HOME or textCacheFolder)");
    return exitFileError;
  }
  // Emptying does not look at settings.enabled, so texts stored earlier can be removed while the
  // cache is off.
  if (clear) {
    if (!cache.clear()) {
      reportError("cache: cannot empty " + cache.databaseFile());
      return exitFileError;
    }
    printf("emptied %s\n", cache.databaseFile().c_str());
    return exitOk;
  }
  TextCacheSummary summary = cache.summarize();
  printf("cache:    %s\n", settings.enabled ? "on" : "off (textCache no)");
  printf("folder:   %s\n", summary.folder.c_str());
  printf("size:     %s on disk, at most %s\n", megabytes(summary.fileBytes).c_str(),
         megabytes(settings.sizeLimit).c_str());
  if (summary.readable) {
    printf("entries:  %llu\n", static_cast<unsigned long long>(summary.entries));
    printf("texts:    %s, stored in %s\n", megabytes(summary.textBytes).c_str(),
           megabytes(summary.storedBytes).c_str());
  } else {
    // The note appears only when the database takes up space on disk. With no bytes there, a plain
    // zero is the whole answer, and either way the command exits with exitOk.
    printf("entries:  0%s\n", summary.fileBytes ? " (the database cannot be read now)" : "");
  }
  return exitOk;
}

}  // namespace

const HostCommand cacheCommand = {
    "cache", "[clear]", "show what the text cache holds, or empty it",
    "The module keeps the text of every PDF file it has read whole in a cache,\n"
    "so a later search of the same unchanged file does not read the PDF again.\n"
    "The cache holds the text of your documents. It lives in\n"
    "$XDG_CACHE_HOME/kestrel (or ~/.cache/kestrel; %LOCALAPPDATA%\\Kestrel on\n"
    "Windows), readable by you alone; the settings file (xpdfrc) can move it\n"
    "(textCacheFolder FOLDER), bound it (textCacheSize MEGABYTES, default 512)\n"
    "or turn it off (textCache no).\n"
    "\n"
    "  clear   remove every text from the cache",
    runCache, false};

}  // namespace host
}  // namespace kestrel
