// kestrel text and kestrel grep: the full-text field read the way a file
// manager reads it, one value per call with a running byte offset as the unit
// index, and for grep an abort (unit index -1) as soon as the word is found.
// Each value after the first begins with the end of the one before
// (hostapi/ValueOverlap.h); both commands take that part once.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/HostCommands.h"
#include "hostapi/ValueOverlap.h"

namespace kestrel {
namespace host {

namespace {

constexpr int abortUnitIndex = -1;

// Reads a file's full text value by value. `take` gets each value, its
// length and how many of its first bytes repeat the value before, and
// returns false to stop early, which aborts the retrieval. Returns the
// result of the last call: ft_fieldempty at the end, ft_fileerror, or
// ft_fulltext when `take` stopped.
template <class Take>
int readText(Module &module, int textField, const std::string &file, Take take) {
  int offset = 0;
  std::string previous;
  for (;;) {
    char value[valueBufferSize];
    value[0] = 0;
    int result = module.getValue(file, textField, offset, value);
    if (result != ft_fulltext) return result;
    size_t length = strnlen(value, sizeof value);
    size_t repeated = offset == 0 ? 0
                                  : static_cast<size_t>(repeatedLength(previous.data(), static_cast<int>(previous.size()),
                                                                       valueLimit(valueBufferSize)));
    previous.assign(value, length);
    if (!take(value, length, repeated)) {
      char ignored[valueBufferSize];
      module.getValue(file, textField, abortUnitIndex, ignored);
      return ft_fulltext;
    }
    offset += static_cast<int>(length);
  }
}

int textFieldOf(Module &module, const char *command) {
  int field = module.findField("Text");
  if (field < 0 || module.fields()[field].type != ft_fulltext)
    reportError(std::string(command) + ": the module offers no full-text field");
  return field;
}

void reportUnreadable(const std::string &file, int result) {
  if (result == ft_fileerror)
    reportError(file + ": cannot be read as a PDF document (damaged, not a PDF, or protected by a password)");
  else
    reportError(file + ": the text ended with " + resultWord(result));
}

// A piece shown on one line of its own, with the bytes that would not show.
std::string quotePiece(const char *bytes, size_t length) {
  std::string shown = "\"";
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    switch (c) {
      case '\r': shown += "\\r"; break;
      case '\n': shown += "\\n"; break;
      case '\f': shown += "\\f"; break;
      case '\t': shown += "\\t"; break;
      case '"': shown += "\\\""; break;
      case '\\': shown += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escaped[8];
          snprintf(escaped, sizeof escaped, "\\x%02X", c);
          shown += escaped;
        } else {
          shown += static_cast<char>(c);  // bytes of the text encoding, as they come
        }
    }
  }
  return shown + "\"";
}

int runText(Module &module, int argc, char **args) {
  bool pieces = false;
  std::vector<std::string> files;
  auto option = [&pieces](const std::string &arg) {
    if (arg != "-p" && arg != "--pieces") return false;
    pieces = true;
    return true;
  };
  if (!splitArguments("text", "a file name", argc, args, option, &files)) return exitUsage;
  if (files.empty()) {
    reportError("text: no file given (try 'kestrel text --help')");
    return exitUsage;
  }
  int textField = textFieldOf(module, "text");
  if (textField < 0) return exitModule;

  int status = exitOk;
  for (size_t f = 0; f < files.size(); ++f) {
    const std::string &file = files[f];
    if (!beginFile(files, f)) {
      status = exitFileError;
      continue;
    }
    int count = 0, offset = 0;
    int result = readText(module, textField, file, [&](const char *value, size_t length, size_t repeated) {
      if (pieces)
        printf("%d @%d (%zu bytes, %zu repeated): %s\n", ++count, offset, length, repeated,
               quotePiece(value, length).c_str());
      else
        fwrite(value + repeated, 1, length - repeated, stdout);
      offset += static_cast<int>(length);
      return true;
    });
    if (pieces && result == ft_fieldempty) printf("end %s\n", resultWord(result).c_str());
    fflush(stdout);
    if (result != ft_fieldempty) {
      reportUnreadable(file, result);
      status = exitFileError;
    }
  }
  return status;
}

// Finds a fixed string in text that arrives in pieces; a match may span any
// number of pieces. Only the pattern's length plus one byte is kept between
// pieces.
class PieceMatcher {
 public:
  PieceMatcher(const std::string &pattern, bool ignoreCase, bool wholeWord)
      : pattern(fold(pattern, ignoreCase)), ignoreCase(ignoreCase), wholeWord(wholeWord) {}

  bool add(const char *bytes, size_t length) {
    window.append(fold(std::string(bytes, length), ignoreCase));
    bool found = search(false);
    size_t keep = pattern.size() + 1;
    if (window.size() > keep) {
      window.erase(0, window.size() - keep);
      trimmed = true;
    }
    return found;
  }
  // At the end of the text a match at the very end is followed by no letter.
  bool finish() { return search(true); }

 private:
  static std::string fold(std::string text, bool ignoreCase) {
    if (ignoreCase)
      for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
  }
  // Letters and digits; bytes of non-ASCII characters count as letters.
  static bool isWordByte(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x80 || u == '_' || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
  }

  bool search(bool atEnd) {
    if (pattern.empty()) return true;
    for (size_t p = window.find(pattern); p != std::string::npos; p = window.find(pattern, p + 1)) {
      if (!wholeWord) return true;
      size_t end = p + pattern.size();
      if (p == 0 && trimmed) continue;  // decided when its first byte was not yet the window's first
      if (p > 0 && isWordByte(window[p - 1])) continue;
      if (end == window.size()) {
        if (atEnd) return true;
        continue;  // the next piece decides
      }
      if (!isWordByte(window[end])) return true;
    }
    return false;
  }

  std::string pattern;
  bool ignoreCase, wholeWord;
  std::string window;
  bool trimmed = false;
};

// The extension of a detection string of the form EXT="PDF", else "PDF".
std::string detectedExtension(const std::string &detect) {
  const std::string head = "EXT=\"";
  if (detect.compare(0, head.size(), head) == 0 && detect.size() > head.size() + 1 && detect.back() == '"' &&
      detect.find('"', head.size()) == detect.size() - 1)
    return detect.substr(head.size(), detect.size() - head.size() - 1);
  return "PDF";
}

bool hasExtension(const std::string &name, const std::string &extension) {
  if (name.size() <= extension.size() + 1 || name[name.size() - extension.size() - 1] != '.') return false;
  for (size_t i = 0; i < extension.size(); ++i) {
    char a = name[name.size() - extension.size() + i], b = extension[i];
    if (tolower(static_cast<unsigned char>(a)) != tolower(static_cast<unsigned char>(b))) return false;
  }
  return true;
}

struct GrepRun {
  GrepRun(Module &module, int textField, const std::string &pattern)
      : module(module), textField(textField), pattern(pattern) {}

  Module &module;
  int textField;
  std::string pattern;
  bool ignoreCase = false, wholeWord = false;
  std::string extension;
  bool matched = false, failed = false;

  void searchFile(const std::string &file) {
    PieceMatcher matcher(pattern, ignoreCase, wholeWord);
    bool found = false;
    int result = readText(module, textField, file, [&](const char *value, size_t length, size_t repeated) {
      found = matcher.add(value + repeated, length - repeated);
      return !found;
    });
    if (result == ft_fieldempty) found = matcher.finish();
    if (!found && result != ft_fieldempty) {
      reportUnreadable(file, result);
      failed = true;
      return;
    }
    if (found) {
      matched = true;
      printf("%s\n", file.c_str());
      fflush(stdout);
    }
  }

  // Folders are searched for files with the module's extension; symbolic
  // links inside them are not followed, so no loop is possible.
  void searchFolder(const std::string &folder) {
    DIR *dir = opendir(folder.c_str());
    if (!dir) {
      reportError(folder + ": " + strerror(errno));
      failed = true;
      return;
    }
    std::vector<std::string> names;
    while (struct dirent *entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
      std::string path = folder + (folder.empty() || folder.back() != '/' ? "/" : "") + name;
      struct stat st;
      if (lstat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode))
        searchFolder(path);
      else if (S_ISREG(st.st_mode) && hasExtension(name, extension))
        searchFile(path);
    }
  }

  void searchPath(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      reportError(path + ": " + strerror(errno));
      failed = true;
    } else if (S_ISDIR(st.st_mode)) {
      searchFolder(path);
    } else {
      std::string problem = fileProblem(path);
      if (!problem.empty()) {
        reportError(path + ": " + problem);
        failed = true;
        return;
      }
      searchFile(path);  // named on the command line: searched whatever its extension
    }
  }
};

int runGrep(Module &module, int argc, char **args) {
  bool ignoreCase = false, wholeWord = false;
  std::vector<std::string> words;
  auto option = [&](const std::string &arg) {
    bool both = arg == "-iw" || arg == "-wi";
    bool i = both || arg == "-i" || arg == "--ignore-case";
    bool w = both || arg == "-w" || arg == "--word";
    ignoreCase = ignoreCase || i;
    wholeWord = wholeWord || w;
    return i || w;
  };
  if (!splitArguments("grep", "a pattern or path", argc, args, option, &words)) return exitUsage;
  if (words.size() < 2) {
    reportError(std::string("grep: ") + (words.empty() ? "no pattern given" : "no file or folder given") +
                " (try 'kestrel grep --help')");
    return exitUsage;
  }
  if (words[0].empty()) {
    reportError("grep: the pattern is empty");
    return exitUsage;
  }
  int textField = textFieldOf(module, "grep");
  if (textField < 0) return exitModule;

  GrepRun run(module, textField, words[0]);
  run.ignoreCase = ignoreCase;
  run.wholeWord = wholeWord;
  run.extension = detectedExtension(module.detectString());
  for (size_t i = 1; i < words.size(); ++i) run.searchPath(words[i]);
  // As grep: 2 when a file could not be searched, else 0 for a match, 1 for none.
  if (run.failed) return 2;
  return run.matched ? exitOk : exitFileError;
}

}  // namespace

const HostCommand fullTextCommands[] = {
    {"text", "[-p] FILE...", "print the full text of each PDF file as the file manager receives it",
     "The values of the \"Text\" field are printed one after another as the\n"
     "module hands them over (its bytes in the configured text encoding, with its\n"
     "line ends and page breaks), each without the start that repeats the end of\n"
     "the value before: the text is printed once.\n"
     "\n"
     "  -p, --pieces   print each value whole on a line of its own: its number,\n"
     "                 its byte offset, its length, how many of its first bytes\n"
     "                 repeat the value before, and its bytes quoted, control\n"
     "                 characters escaped; then the result that ended the text",
     runText},
    {"grep", "[-i] [-w] PATTERN PATH...", "print the PDF files whose text contains PATTERN",
     "Searches the \"Text\" field the way a file manager's find-files does: values\n"
     "are read until PATTERN is found, then the retrieval is aborted and the next\n"
     "file is searched. A match may span values (the part of a value that repeats\n"
     "the value before is taken once). Folders are searched recursively\n"
     "for files with the module's extension (.pdf); files named on the command line\n"
     "are searched whatever their name. PATTERN is a fixed string compared with the\n"
     "text's bytes in the configured text encoding.\n"
     "\n"
     "  -i, --ignore-case   ignore the case of the letters A to Z\n"
     "  -w, --word          match whole words only\n"
     "\n"
     "Exit status: 0 if a file matched, 1 if none did, 2 if a file could not be read.",
     runGrep},
};
const int fullTextCommandCount = sizeof fullTextCommands / sizeof fullTextCommands[0];

}  // namespace host
}  // namespace kestrel
