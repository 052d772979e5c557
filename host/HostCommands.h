// The commands of the kestrel program. Each command is a table entry; main
// parses the common options, loads the module and runs the command.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/Module.h"

namespace kestrel {
namespace host {

// Exit statuses shared by every command.
constexpr int exitOk = 0;
constexpr int exitFileError = 1;  // some file could not be read, or nothing matched
constexpr int exitUsage = 2;      // bad command line
constexpr int exitModule = 3;     // the module could not be loaded

struct HostCommand {
  const char *name;
  const char *arguments;  // e.g. "FILE..."
  const char *summary;    // one line for --help
  const char *details;    // further help text for "kestrel COMMAND --help", or null
  // `args` are the words after the command name as given (a "--" included).
  int (*run)(Module &module, int argc, char **args);
  bool needsModule = true;  // false: runs without loading it
};

// "info", in host/InfoCommand.cc.
extern const HostCommand infoCommand;

// "cache", in host/CacheCommand.cc.
extern const HostCommand cacheCommand;

// "text" and "grep", in host/FullTextCommands.cc.
extern const HostCommand fullTextCommands[];
extern const int fullTextCommandCount;

// Says why a file cannot be read at all, before the module is asked; empty
// when it exists and is a regular file.
std::string fileProblem(const std::string &fileName);

// Starts file `index` of a command's files: a "==> name <==" heading when
// there are several, then the fileProblem check. On a problem it reports it
// and answers false, and the command goes on with the next file.
bool beginFile(const std::vector<std::string> &files, size_t index);

// "kestrel: " and the message on standard error.
void reportError(const std::string &message);

// Separates a command's words into options and operands: "--" ends the
// options, and every other word that starts with '-' goes to `option`, which
// answers whether it knows it. An unknown option is reported (`operandKind`
// names what a "--" would protect, e.g. "a file") and gives false.
bool splitArguments(const char *command, const char *operandKind, int argc, char **args,
                    const std::function<bool(const std::string &)> &option, std::vector<std::string> *operands);

}  // namespace host
}  // namespace kestrel
