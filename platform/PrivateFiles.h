// Files of the user's own that other users may not read: the folder the
// text cache lives in and the files in it. Names are UTF-8 on Windows, as
// the system's wide names converted; as the system takes them elsewhere.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel {
namespace platform {

// The user's folder for caches, with `name` appended: $XDG_CACHE_HOME/name
// (or ~/.cache/name) on Linux, %LOCALAPPDATA%\Name on Windows. Empty when
// the environment names none.
std::string userCacheFolder(const char *name);

// `folder` and `name` joined with the system's separator.
std::string joinFileName(const std::string &folder, const std::string &name);

// Makes the folder and any missing parents, for the user alone (0700); an
// existing folder is left as it is. False when it cannot be made.
bool makePrivateFolder(const std::string &folder);

// Makes an empty file for the user alone (0600) unless it exists.
bool makePrivateFile(const std::string &path);

// Moves a file, replacing the target; removes a file. False on failure or
// when there is nothing to move or remove.
bool renameFile(const std::string &from, const std::string &to);
bool removeFile(const std::string &path);

// The size of a file, 0 when there is none.
uint64_t fileSizeOf(const std::string &path);

// Which file a name names now: its volume and index on the volume (for a
// file held open elsewhere, to notice it was removed or replaced). False
// when there is none.
bool readFilePlace(const std::string &path, uint64_t *volume, uint64_t *index);

}  // namespace platform
}  // namespace kestrel
