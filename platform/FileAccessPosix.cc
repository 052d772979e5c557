/*
 * Reads regular files through a descriptor whose type is checked after opening, so the check and
 * the reads concern the same file even if the path is replaced meanwhile. Both readers get their
 * descriptor from openRegular and close it themselves; isRegularFile asks by path and opens
 * nothing.
 */
#include "platform/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel {
namespace platform {

namespace {

// O_NONBLOCK: opening a FIFO must not wait for a writer.
int openRegular(const char *path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool isRegularFile(const char *path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool readRegularFile(const char *path, size_t limit, std::string *text) {
  int fd = openRegular(path);
  if (fd < 0) return false;
  text->clear();
  char buffer[8192];
  while (text->size() < limit) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    text->append(buffer, static_cast<size_t>(n));
  }
  // The last read may overshoot: with a limit of 10000, two full reads bring 16384 bytes, cut here
  // to 10000. A longer file still counts as success.
  if (text->size() > limit) text->resize(limit);
  close(fd);
  return true;
}

size_t readFileHead(const char *path, char *buffer, size_t size) {
  int fd = openRegular(path);
  if (fd < 0) return 0;
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, buffer + got, size - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  return got;
}

bool isAbsolutePath(const std::string &name) { return !name.empty() && name[0] == '/'; }

std::string libraryFileName(const char *hostName) { return hostName ? std::string(hostName) : std::string(); }

}  // namespace platform
}  // namespace kestrel
