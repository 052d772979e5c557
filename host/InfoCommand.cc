// kestrel info: every descriptive field of each file, one "Name: value" line each.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/HostCommands.h"

namespace kestrel {
namespace host {

namespace {

// Checks the whole command line before touching a file, then handles the files one after another.
// A file that fails is reported and skipped, and the failure status it sets stays even when later
// files succeed.
int runInfo(Module &module, int argc, char **args) {
  std::vector<std::string> files;
  // The callback knows no options, so a word such as "-x" ahead of "--" ends the command with a
  // usage error.
  if (!splitArguments("info", "a file name", argc, args, [](const std::string &) { return false; }, &files))
    return exitUsage;
  if (files.empty()) {
    reportError("info: no file given (try 'kestrel info --help')");
    return exitUsage;
  }
  // Width of the longest name that gets printed; full-text fields are left out because they are
  // skipped below too. With a width of 8, a 5-letter name gets 4 spaces after its colon, so its
  // value lines up with that of the 8-letter name.
  size_t width = 0;
  for (const Module::Field &f : module.fields())
    if (f.type != ft_fulltext) width = std::max(width, f.name.size());

  int status = exitOk;
  for (size_t a = 0; a < files.size(); ++a) {
    const std::string &file = files[a];
    if (!beginFile(files, a)) {
      status = exitFileError;
      continue;
    }

    // Lines are collected and written after the last field, so a file error halfway leaves no
    // partial listing on standard output.
    std::string lines;
    bool fileError = false;
    for (size_t i = 0; i < module.fields().size(); ++i) {
      const Module::Field &f = module.fields()[i];
      if (f.type == ft_fulltext) continue;  // the text command reads that one
      char value[valueBufferSize];
      // Cleared for each field, so bytes of the previous value cannot show up in this one.
      memset(value, 0, sizeof value);
      int result = module.getValue(file, static_cast<int>(i), 0, value);
      if (result == ft_fileerror) {  // the file's fault, not the field's: don't ask again
        fileError = true;
        break;
      }
      lines += f.name + ":" + std::string(width + 1 - f.name.size(), ' ') + formatValue(result, value) + "\n";
    }
    if (fileError) {
      reportError(file + ": cannot be read as a PDF document (damaged, not a PDF, or protected by a password)");
      status = exitFileError;
      continue;
    }
    fwrite(lines.data(), 1, lines.size(), stdout);
    fflush(stdout);
  }
  return status;
}

}  // namespace

const HostCommand infoCommand = {
    "info", "FILE...", "print the document information fields of each PDF file",
    "Prints one line per field: title, subject, keywords, author, application,\n"
    "producer, number of pages, PDF version and the two dates (ISO-8601, UTC).\n"
    "Text comes as the module's bytes in the configured text encoding. A field\n"
    "the document does not have shows as (empty).",
    runInfo};

}  // namespace host
}  // namespace kestrel
