/*
 * Finds the cache folder from the environment and makes, moves, measures and identifies files with
 * plain POSIX calls, passing names on as raw bytes. A failed call comes back as false, 0 or an
 * empty string.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/PrivateFiles.h"

namespace kestrel {
namespace platform {

std::string userCacheFolder(const char *name) {
  // Only an absolute XDG_CACHE_HOME counts; a relative one is to be ignored.
  const char *xdg = getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return joinFileName(xdg, name);
  const char *home = getenv("HOME");
  if (home && home[0] == '/') return joinFileName(joinFileName(home, ".cache"), name);
  return std::string();
}

std::string joinFileName(const std::string &folder, const std::string &name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool makePrivateFolder(const std::string &folder) {
  if (folder.empty()) return false;
  struct stat st;
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = folder.find_last_of('/');
  // With only /a present, /a/b/c first recurses to make /a/b, then adds c. A slash at position 0
  // ends the recursion, as the root needs no making.
  if (slash != std::string::npos && slash > 0 && !makePrivateFolder(folder.substr(0, slash))) return false;
  // Another process may have made the folder since the stat above; EEXIST therefore counts as
  // success.
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool makePrivateFile(const std::string &path) {
  // Without O_TRUNC or O_EXCL an existing file keeps its contents and mode. O_NOFOLLOW refuses a
  // symbolic link as the last part of the path.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool renameFile(const std::string &from, const std::string &to) { return rename(from.c_str(), to.c_str()) == 0; }

bool removeFile(const std::string &path) { return unlink(path.c_str()) == 0; }

uint64_t fileSizeOf(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

bool readFilePlace(const std::string &path, uint64_t *volume, uint64_t *index) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  *volume = static_cast<uint64_t>(st.st_dev);
  *index = static_cast<uint64_t>(st.st_ino);
  return true;
}

}  // namespace platform
}  // namespace kestrel
