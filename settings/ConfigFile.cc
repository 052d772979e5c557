/*
 * Finds the settings file and cuts its text into commands. findConfigFile loads the text together
 * with its folder; a caller then starts a position at 0 and calls nextConfigLine until it answers
 * false, taking one line's words at a time. joinConfigPath serves both the search for the file and
 * the relative names inside its commands.
 */
#include "settings/ConfigFile.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "platform/FileAccess.h"
#include "platform/ProcessPath.h"

namespace kestrel {

namespace {

// Larger files are not settings files; reading stops there.
constexpr size_t maxConfigBytes = 1 << 20;

std::string directoryOf(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  // The root keeps its slash: /xpdfrc gives "/" and /home/u/xpdfrc gives /home/u. A bare name
  // gives an empty string, from which joinConfigPath returns names unchanged.
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string currentDirectory() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

// Splits one line into words: blanks separate, a word opened by a double
// quote runs to the next double quote. False for an unterminated quote.
bool splitWords(const std::string &line, std::string words[], int maxWords, int *count) {
  *count = 0;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"') {
      size_t close = line.find('"', i + 1);
      if (close == std::string::npos) return false;
      word = line.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      size_t start = i;
      while (i < line.size() && !isspace(static_cast<unsigned char>(line[i]))) ++i;
      word = line.substr(start, i - start);
    }
    if (*count == maxWords) return false;  // more words than any command takes
    words[(*count)++] = word;
  }
  return true;
}

}  // namespace

std::string joinConfigPath(const std::string &dir, const std::string &name) {
  if (dir.empty() || platform::isAbsolutePath(name)) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool nextConfigLine(const std::string &text, size_t *pos, std::string words[3], int *count) {
  if (*pos >= text.size()) return false;
  size_t end = text.find_first_of("\r\n", *pos);
  // CR and LF each end a line, so a CR LF pair yields an extra line without words, which callers
  // pass over by its count of 0.
  if (end == std::string::npos) end = text.size();
  std::string line = text.substr(*pos, end - *pos);
  *pos = end + 1;
  // splitWords may have stored words and a count before it failed, for example at a fourth word;
  // the count goes back to 0 so that no caller acts on half a command.
  if (!splitWords(line, words, 3, count)) *count = 0;
  return true;
}

bool parseYesNo(const std::string &word, bool *value) {
  if (word == "yes") {
    *value = true;
    return true;
  }
  if (word == "no") {
    *value = false;
    return true;
  }
  return false;
}

bool findConfigFile(ConfigFile *config) {
  std::string candidates[2];
  const char *home = getenv("HOME");
  // An empty HOME is treated like an unset one.
  std::string homeDir = home && *home ? std::string(home) : currentDirectory();
  if (!homeDir.empty()) candidates[0] = joinConfigPath(homeDir, "xpdfrc");
  std::string exeDir = platform::executableDirectory();
  if (!exeDir.empty()) candidates[1] = joinConfigPath(exeDir, "xpdfrc");

  for (const std::string &path : candidates) {
    if (path.empty()) continue;
    // FIFOs and directories are refused without blocking.
    if (!platform::readRegularFile(path.c_str(), maxConfigBytes, &config->text)) continue;
    config->path = path;
    config->directory = directoryOf(path);
    return true;
  }
  return false;
}

}  // namespace kestrel
