// kestrel: loads the Kestrel content plug-in the way a file manager does and
// prints what it answers for PDF files.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/HostCommands.h"

namespace kestrel {
namespace host {

// Looks at existence and type, not at read permission, so a file the user may not open passes here
// and is left to the module. stat follows symbolic links: a link to a regular file is accepted, a
// dangling one gives the system's error text.
std::string fileProblem(const std::string &fileName) {
  struct stat st;
  if (stat(fileName.c_str(), &st) != 0) return strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  return std::string();
}

bool beginFile(const std::vector<std::string> &files, size_t index) {
  const std::string &file = files[index];
  // The heading comes before the check, so a failing file has one too; a blank line separates it
  // from the previous file's output.
  if (files.size() > 1) printf("%s==> %s <==\n", index ? "\n" : "", file.c_str());
  fflush(stdout);
  std::string problem = fileProblem(file);
  if (problem.empty()) return true;
  reportError(file + ": " + problem);
  return false;
}

// Standard output is flushed first, so that the message follows the output it belongs to when both
// streams go to the same place.
void reportError(const std::string &message) {
  fflush(stdout);
  fprintf(stderr, "kestrel: %s\n", message.c_str());
}

// The callback sees one word at a time, so an option's value has to be part of the same word. On
// failure, `operands` keeps what was added before the unknown option.
bool splitArguments(const char *command, const char *operandKind, int argc, char **args,
                    const std::function<bool(const std::string &)> &option, std::vector<std::string> *operands) {
  bool optionsEnded = false;
  for (int a = 0; a < argc; ++a) {
    std::string arg = args[a];
    // Only the first "--" is dropped. For the words "a -- -b --" the operands are "a", "-b" and
    // "--".
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      if (!option(arg)) {
        reportError(std::string(command) + ": unknown option '" + arg + "' (put '--' before " + operandKind +
                    " that starts with '-')");
        return false;
      }
    } else {
      operands->push_back(arg);
    }
  }
  return true;
}

namespace {

// Returns a pointer to the static table entry, which the caller does not own, or null for an
// unknown name.
const HostCommand *findCommand(const std::string &name) {
  if (name == infoCommand.name) return &infoCommand;
  if (name == cacheCommand.name) return &cacheCommand;
  for (int i = 0; i < fullTextCommandCount; ++i)
    if (name == fullTextCommands[i].name) return &fullTextCommands[i];
  return nullptr;
}

void printCommandLine(FILE *out, const HostCommand &c) {
  std::string head = std::string(c.name) + " " + c.arguments;
  // "info FILE..." has 12 characters and is padded to 24; a longer head is not cut but pushes its
  // summary to the right.
  fprintf(out, "  %-24s %s\n", head.c_str(), c.summary);
}

void printHelp(FILE *out) {
  fputs("Usage: kestrel [--module PATH] [--diagnostics] COMMAND [ARGUMENTS...]\n"
        "\n"
        "Loads the Kestrel content plug-in (Kestrel.wdx) as a file manager does and\n"
        "shows what it answers for PDF files.\n"
        "\n"
        "Commands:\n",
        out);
  printCommandLine(out, infoCommand);
  for (int i = 0; i < fullTextCommandCount; ++i) printCommandLine(out, fullTextCommands[i]);
  printCommandLine(out, cacheCommand);
  fputs("\n"
        "Options:\n"
        "  --module PATH            load this module instead of the Kestrel.wdx beside kestrel\n"
        "  --diagnostics            show the PDF library's diagnostics on standard error\n"
        "                           (a few per document, then their count)\n"
        "  -h, --help               show this help; 'kestrel COMMAND --help' for a command\n"
        "\n"
        "Settings: the module reads 'xpdfrc' from $HOME (or beside the file manager's\n"
        "program): textEncoding, textEOL, textPageBreaks, textKeepTinyChars, unicodeMap,\n"
        "and for the text cache textCache, textCacheSize, textCacheFolder.\n"
        "\n"
        "Exit status: 0 success, 1 a file could not be read, 2 bad command line,\n"
        "3 the module could not be loaded.\n",
        out);
}

void printCommandHelp(const HostCommand &c) {
  printf("Usage: kestrel [--module PATH] %s %s\n\n%s.\n", c.name, c.arguments, c.summary);
  if (c.details) printf("\n%s\n", c.details);
}

// Returns the status so that main can report and leave in one statement.
int usageError(const std::string &message) {
  reportError(message);
  fputs("Try 'kestrel --help' for more information.\n", stderr);
  return exitUsage;
}

}  // namespace

// Common options count only ahead of the command name; the first word without a leading '-' ends
// this loop, and what follows belongs to the command. Help, usage errors and commands that need no
// module are dealt with before loading, so they work without the module file.
int main(int argc, char **argv) {
  std::string modulePath;
  bool diagnostics = false;
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      printHelp(stdout);
      return exitOk;
    }
    if (arg == "--module") {
      if (i + 1 >= argc) return usageError("--module needs a PATH");
      // Takes the next word as it is, even one that starts with '-', and steps past it so it is
      // not read as the command.
      modulePath = argv[++i];
    } else if (arg == "--diagnostics") {
      diagnostics = true;
    } else if (arg.compare(0, 9, "--module=") == 0) {
      // The prefix "--module=" is 9 characters long, so "--module=a.wdx" yields "a.wdx".
      modulePath = arg.substr(9);
      if (modulePath.empty()) return usageError("--module needs a PATH");
    } else if (!arg.empty() && arg[0] == '-') {
      return usageError("unknown option '" + arg + "'");
    } else {
      break;
    }
  }
  if (i >= argc) return usageError("no command given");

  const HostCommand *command = findCommand(argv[i]);
  if (!command) return usageError("unknown command '" + std::string(argv[i]) + "'");
  ++i;

  // The command gets its words as given; "--" ends the search for --help.
  for (int k = i; k < argc; ++k) {
    std::string arg = argv[k];
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") {
      printCommandHelp(*command);
      return exitOk;
    }
  }

  if (!command->needsModule) {
    // A module that was never loaded: its field list is empty and getValue answers ft_fileerror.
    Module none;
    return command->run(none, argc - i, argv + i);
  }
  if (modulePath.empty()) modulePath = defaultModulePath();
  // The module reads this at load; without it the library's diagnostics stay
  // silent.
#ifdef _WIN32
  _putenv(diagnostics ? "KESTREL_DIAGNOSTICS=1" : "KESTREL_DIAGNOSTICS=0");
#else
  // The last argument replaces an inherited value, so the command line alone decides. This has to
  // stay ahead of load.
  setenv("KESTREL_DIAGNOSTICS", diagnostics ? "1" : "0", 1);
#endif
  Module module;
  std::string error;
  if (!module.load(modulePath, &error)) {
    reportError("cannot load module " + modulePath + ": " + error);
    return exitModule;
  }
  int status = command->run(module, argc - i, argv + i);
  // Buffered output may fail only when it is written out, for example on a full disk, so the flush
  // must precede the ferror test. A write error turns success into status 1 but leaves an earlier
  // failure status as it was.
  fflush(stdout);
  if (ferror(stdout)) {
    reportError("error writing standard output");
    if (status == exitOk) status = exitFileError;
  }
  return status;
}

}  // namespace host
}  // namespace kestrel

// The program's entry point has to be in the global namespace; the main above is an ordinary
// function.
int main(int argc, char **argv) { return kestrel::host::main(argc, argv); }
