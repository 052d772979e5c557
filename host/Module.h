// A content plug-in module loaded with dlopen and driven through its four
// exports only, in the order a file manager uses them.
#pragma once

#include <string>
#include <vector>

#include "hostapi/HostInterface.h"

namespace kestrel {
namespace host {

// The value buffer a Linux file manager hands to every ContentGetValue call.
constexpr int valueBufferSize = 2049;

class Module {
 public:
  struct Field {
    std::string name;
    int type;
  };

  Module() = default;
  ~Module() { unload(); }
  Module(const Module &) = delete;
  Module &operator=(const Module &) = delete;

  // Loads the module, announces interface version 1.50, reads the field list
  // and the detection string. On failure `error` says why.
  bool load(const std::string &path, std::string *error);
  void unload();

  const std::vector<Field> &fields() const { return fieldList; }
  // Index of the field with this name, or -1.
  int findField(const std::string &name) const;
  const std::string &detectString() const { return detect; }

  // One ContentGetValue call; `value` must hold valueBufferSize bytes.
  int getValue(const std::string &fileName, int fieldIndex, int unitIndex, void *value, int flags = 0) const;

 private:
  using GetSupportedField = int(KESTREL_HOSTCALL *)(int, char *, char *, int);
  using GetValue = int(KESTREL_HOSTCALL *)(const char *, int, int, void *, int, int);
  using GetDetectString = int(KESTREL_HOSTCALL *)(char *, int);
  using SetDefaultParams = void(KESTREL_HOSTCALL *)(ContentDefaultParamStruct *);

  void *handle = nullptr;
  GetValue getValueFunction = nullptr;
  std::vector<Field> fieldList;
  std::string detect;
};

// The module file beside the running program.
std::string defaultModulePath();

// A result code that carries no value, as a word in parentheses.
std::string resultWord(int code);

// A FILETIME (100 ns since 1601, UTC) as ISO-8601, e.g. "2005-06-01T17:32:44Z".
std::string formatFileTime(uint64_t ticks);

// Formats one value the module wrote for a field of `type`: strings as the
// module's bytes, numbers, dates, or the result word.
std::string formatValue(int result, const void *value);

}  // namespace host
}  // namespace kestrel
