/*
 * Takes a file's numbers from fstat and its last bytes from pread, both on one descriptor. The
 * result is gathered in a local copy, so the caller's identity stays untouched on failure.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileIdentity.h"

namespace kestrel {
namespace platform {

bool readFileIdentity(const char *path, FileIdentity *identity) {
  if (!path) return false;
  // O_NONBLOCK: a FIFO must not wait for a writer.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    FileIdentity id;
    id.volume = static_cast<uint64_t>(st.st_dev);
    id.index = static_cast<uint64_t>(st.st_ino);
    id.size = static_cast<uint64_t>(st.st_size);
    id.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.changed = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    // A file of 1000 bytes gives 256 bytes from offset 744; one of 100 bytes is taken whole from
    // offset 0.
    uint64_t want = id.size < FileIdentity::tailCapacity ? id.size : FileIdentity::tailCapacity;
    off_t at = static_cast<off_t>(id.size - want);
    while (id.tailLength < static_cast<int>(want)) {
      ssize_t n = pread(fd, id.tail + id.tailLength, want - static_cast<uint64_t>(id.tailLength), at + id.tailLength);
      if (n <= 0) break;
      id.tailLength += static_cast<int>(n);
    }
    // Fewer bytes than the size promised, as when the file shrinks after fstat, make the call
    // fail.
    ok = id.tailLength == static_cast<int>(want);
    if (ok) *identity = id;
  }
  close(fd);
  return ok;
}

}  // namespace platform
}  // namespace kestrel
