// The library's diagnostics ("Syntax Error: ..."). A damaged document can make
// the library report millions of them; they never reach the host's error
// output unless asked for, and then only a few per document.
#pragma once

namespace kestrel {

// The variable that asks for diagnostics: set and not "0" at load, each
// document's first diagnosticsShownPerDocument lines go to standard error,
// followed by one line that counts the rest. The kestrel program sets it for
// --diagnostics.
constexpr const char *diagnosticsVariable = "KESTREL_DIAGNOSTICS";
constexpr int diagnosticsShownPerDocument = 10;

// At load: reads the variable and routes the library's diagnostics through the
// module. At unload: gives them back to the library's default.
void installDiagnostics();
void removeDiagnostics();

// Diagnostics the library has reported on the calling thread so far, shown or
// not. The worker measures a page's work with it.
unsigned long diagnosticsOnThisThread();

// One document's diagnostics on the calling thread: the count of shown lines
// starts anew, and at the end the suppressed ones are counted in one line.
class DiagnosticsScope {
 public:
  explicit DiagnosticsScope(const char *fileName);
  ~DiagnosticsScope();
  DiagnosticsScope(const DiagnosticsScope &) = delete;
  DiagnosticsScope &operator=(const DiagnosticsScope &) = delete;

 private:
  const char *fileName;
};

}  // namespace kestrel
