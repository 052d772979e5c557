// The settings file, "xpdfrc": where it is found and how its lines split
// into commands. Used by the text settings and by programs that read only
// some of them.
#pragma once

#include <string>

namespace kestrel {

struct ConfigFile {
  std::string path;
  std::string directory;  // relative names in commands are taken from here
  std::string text;
};

// Reads the first "xpdfrc" that opens: in $HOME (the current directory when
// HOME is unset), else beside the host's executable. False when none opened.
bool findConfigFile(ConfigFile *config);

// `name` taken from `dir` unless it names its file on its own.
std::string joinConfigPath(const std::string &dir, const std::string &name);

// Cuts the line at *pos off the text and splits it into at most three words
// (none for a line that does not split); false once the text is used up.
// Blanks separate words; a word opened by a double quote runs to the next.
bool nextConfigLine(const std::string &text, size_t *pos, std::string words[3], int *count);

// "yes" or "no"; false (and `value` unchanged) for anything else.
bool parseYesNo(const std::string &word, bool *value);

}  // namespace kestrel
