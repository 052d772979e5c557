// What tells one state of a file from another without reading it all: its
// place on its volume, its size, its times, and the bytes at its end.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel {
namespace platform {

struct FileIdentity {
  uint64_t volume = 0;     // device (Linux) or volume serial number (Windows)
  uint64_t index = 0;      // inode or file index on that volume
  uint64_t size = 0;
  int64_t modified = 0;    // last write, in the system's finest unit (ns, or 100 ns on Windows)
  int64_t changed = 0;     // last change of content or metadata, same unit; 0 where the system has none
  // The file's last bytes: every PDF update rewrites its trailer there.
  static constexpr int tailCapacity = 256;
  unsigned char tail[tailCapacity] = {};
  int tailLength = 0;

  bool operator==(const FileIdentity &other) const;
  bool operator!=(const FileIdentity &other) const { return !(*this == other); }
  // The fields in a fixed byte order, for storing and comparing.
  std::string serialized() const;
};

// Reads the identity of a regular file through one open handle, so the times
// and the tail belong to the same file; false for anything else or on error.
bool readFileIdentity(const char *path, FileIdentity *identity);

}  // namespace platform
}  // namespace kestrel
