// Process-wide set-up when the module is loaded and teardown when it is
// unloaded. The module's load notification calls these; tests call them
// directly around code that needs the library's global parameters.
#pragma once

namespace kestrel {

// Routes the library's diagnostics through the module (silent unless asked
// for), creates the library's global parameters, reads the text settings
// (xpdfrc) and resolves the text encoding map.
void moduleSetUp();

// Ends an open full-text retrieval, then releases the settings and the
// library's global parameters, and gives the diagnostics back to the library.
void moduleTearDown();

// At the end of the process with the module still loaded, on whatever thread
// called exit(): stops an open full-text retrieval and refuses new ones,
// without waiting for a lock another thread may hold, and frees nothing,
// since other threads of the host may still be inside the module.
void moduleProcessEnd();

}  // namespace kestrel
