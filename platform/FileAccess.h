// Reading files without ever blocking on something that is not a file: a
// FIFO, a device or a console would hang the host's thread.
#pragma once

#include <climits>
#include <cstddef>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace kestrel {
namespace platform {

// The longest file name the host can hand over, its zero included: the
// system's path limit. The Windows ANSI interface passes no longer names.
#if defined(_WIN32)
constexpr int maxPathBytes = MAX_PATH;
#else
constexpr int maxPathBytes = PATH_MAX;
#endif

// True for an existing regular file the process can name.
bool isRegularFile(const char *path);

// Reads a whole regular file, at most `limit` bytes, byte for byte. False
// when it cannot be opened or is not a regular file.
bool readRegularFile(const char *path, size_t limit, std::string *text);

// Reads up to `size` bytes from the start of a regular file; the count read,
// 0 when it cannot be read.
size_t readFileHead(const char *path, char *buffer, size_t size);

// Whether a file name names its file on its own, without a base folder.
bool isAbsolutePath(const std::string &name);

// The host's file name in the form the PDF library opens: unchanged on
// POSIX. On Windows the library takes names as UTF-8 while the host hands
// them over in the ANSI code page; empty when the name cannot be converted.
std::string libraryFileName(const char *hostName);

}  // namespace platform
}  // namespace kestrel
