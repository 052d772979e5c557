/*
 * Puts a SQLite VFS in front of the system's, so that tests can refuse opens, fill the disk or
 * kill the process at a chosen write. The first call of fileFaults installs it as the default;
 * connections opened without naming a VFS then reach it, and it checks the switches in vfsOpen and
 * fileWrite and hands the rest to the system's VFS in base. An open file has two parts, our header
 * and the real file object, and the file functions find the second through the first. Switches and
 * counters are shared by the whole process.
 */
#include "support/FaultyFiles.h"

#include <sqlite3.h>

#include <csignal>
#include <cstring>

namespace kestrel {
namespace testing {

namespace {

FileFaults faults;
// Bytes passed on since the last reset, over all files together; rewriting the same page counts
// again.
std::atomic<long> bytesWritten{0};
std::atomic<long> writes{0};
sqlite3_vfs *base = nullptr;
sqlite3_vfs faulty;
sqlite3_io_methods methods;

// The system's file object follows ours in the memory SQLite gives.
struct FaultyFile {
  // Has to be first: SQLite knows only a sqlite3_file pointer, and realOf casts it back to the
  // whole struct.
  sqlite3_file header;
  sqlite3_file *real;
};

sqlite3_file *realOf(sqlite3_file *f) { return reinterpret_cast<FaultyFile *>(f)->real; }
const sqlite3_io_methods *realMethods(sqlite3_file *f) { return realOf(f)->pMethods; }

int fileClose(sqlite3_file *f) { return realMethods(f)->xClose(realOf(f)); }
int fileRead(sqlite3_file *f, void *bytes, int n, sqlite3_int64 at) {
  return realMethods(f)->xRead(realOf(f), bytes, n, at);
}
int fileWrite(sqlite3_file *f, const void *bytes, int n, sqlite3_int64 at) {
  long k = writes.fetch_add(1) + 1;
  long kill = faults.killAtWrite.load();
  // Counted from 1 and checked before anything is written, so killAtWrite = 3 lets two writes
  // through and the third never reaches the file.
  if (kill >= 0 && k >= kill) raise(SIGKILL);
  long limit = faults.writableBytes.load();
  // A refused write is not added to the count. With a limit of 4096, a first write of 4096 bytes
  // passes and a next one of 1 byte fails.
  if (limit >= 0 && bytesWritten.load() + n > limit) return SQLITE_FULL;
  bytesWritten.fetch_add(n);
  return realMethods(f)->xWrite(realOf(f), bytes, n, at);
}
int fileTruncate(sqlite3_file *f, sqlite3_int64 size) { return realMethods(f)->xTruncate(realOf(f), size); }
int fileSync(sqlite3_file *f, int flags) { return realMethods(f)->xSync(realOf(f), flags); }
int fileSize(sqlite3_file *f, sqlite3_int64 *size) { return realMethods(f)->xFileSize(realOf(f), size); }
int fileLock(sqlite3_file *f, int level) { return realMethods(f)->xLock(realOf(f), level); }
int fileUnlock(sqlite3_file *f, int level) { return realMethods(f)->xUnlock(realOf(f), level); }
int fileReserved(sqlite3_file *f, int *out) { return realMethods(f)->xCheckReservedLock(realOf(f), out); }
int fileControl(sqlite3_file *f, int op, void *arg) { return realMethods(f)->xFileControl(realOf(f), op, arg); }
int fileSectorSize(sqlite3_file *f) { return realMethods(f)->xSectorSize(realOf(f)); }
int fileCharacteristics(sqlite3_file *f) { return realMethods(f)->xDeviceCharacteristics(realOf(f)); }
int fileShmMap(sqlite3_file *f, int region, int size, int extend, void volatile **p) {
  return realMethods(f)->xShmMap(realOf(f), region, size, extend, p);
}
int fileShmLock(sqlite3_file *f, int offset, int n, int flags) {
  return realMethods(f)->xShmLock(realOf(f), offset, n, flags);
}
void fileShmBarrier(sqlite3_file *f) { realMethods(f)->xShmBarrier(realOf(f)); }
int fileShmUnmap(sqlite3_file *f, int remove) { return realMethods(f)->xShmUnmap(realOf(f), remove); }
int fileFetch(sqlite3_file *f, sqlite3_int64 at, int n, void **p) {
  return realMethods(f)->xFetch(realOf(f), at, n, p);
}
int fileUnfetch(sqlite3_file *f, sqlite3_int64 at, void *p) { return realMethods(f)->xUnfetch(realOf(f), at, p); }

int vfsOpen(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags) {
  FaultyFile *file = reinterpret_cast<FaultyFile *>(f);
  // SQLite calls xClose even after a failed open unless pMethods is null, so it is cleared before
  // the refusal can return.
  file->header.pMethods = nullptr;
  if (faults.refuseOpens.load()) return SQLITE_CANTOPEN;
  file->real = reinterpret_cast<sqlite3_file *>(file + 1);
  int code = base->xOpen(base, name, file->real, flags, outFlags);
  // A real open may fail and still set its methods; the wrapper then has to offer xClose too, so
  // that the real file gets closed.
  if (file->real->pMethods) file->header.pMethods = &methods;
  return code;
}
int vfsDelete(sqlite3_vfs *, const char *name, int sync) { return base->xDelete(base, name, sync); }
int vfsAccess(sqlite3_vfs *, const char *name, int flags, int *out) { return base->xAccess(base, name, flags, out); }
int vfsFullPathname(sqlite3_vfs *, const char *name, int n, char *out) {
  return base->xFullPathname(base, name, n, out);
}
int vfsRandomness(sqlite3_vfs *, int n, char *out) { return base->xRandomness(base, n, out); }
int vfsSleep(sqlite3_vfs *, int microseconds) { return base->xSleep(base, microseconds); }
int vfsCurrentTime(sqlite3_vfs *, double *out) { return base->xCurrentTime(base, out); }
int vfsLastError(sqlite3_vfs *, int n, char *out) { return base->xGetLastError(base, n, out); }
int vfsCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out) { return base->xCurrentTimeInt64(base, out); }

void install() {
  // Taken before the registration below makes ours the default; looked up afterwards it would be
  // our own layer, which would then call itself without end.
  base = sqlite3_vfs_find(nullptr);
  methods = {};
  methods.iVersion = 3;
  methods.xClose = fileClose;
  methods.xRead = fileRead;
  methods.xWrite = fileWrite;
  methods.xTruncate = fileTruncate;
  methods.xSync = fileSync;
  methods.xFileSize = fileSize;
  methods.xLock = fileLock;
  methods.xUnlock = fileUnlock;
  methods.xCheckReservedLock = fileReserved;
  methods.xFileControl = fileControl;
  methods.xSectorSize = fileSectorSize;
  methods.xDeviceCharacteristics = fileCharacteristics;
  methods.xShmMap = fileShmMap;
  methods.xShmLock = fileShmLock;
  methods.xShmBarrier = fileShmBarrier;
  methods.xShmUnmap = fileShmUnmap;
  methods.xFetch = fileFetch;
  methods.xUnfetch = fileUnfetch;
  faulty = {};
  faulty.iVersion = 2;
  // SQLite allocates this many bytes for a file: our part with the real object right behind it,
  // where vfsOpen places it.
  faulty.szOsFile = static_cast<int>(sizeof(FaultyFile)) + base->szOsFile;
  faulty.mxPathname = base->mxPathname;
  faulty.zName = "kestrel-test-faults";
  faulty.xOpen = vfsOpen;
  faulty.xDelete = vfsDelete;
  faulty.xAccess = vfsAccess;
  faulty.xFullPathname = vfsFullPathname;
  faulty.xRandomness = vfsRandomness;
  faulty.xSleep = vfsSleep;
  faulty.xCurrentTime = vfsCurrentTime;
  faulty.xGetLastError = vfsLastError;
  faulty.xCurrentTimeInt64 = vfsCurrentTimeInt64;
  sqlite3_vfs_register(&faulty, 1);
}

}  // namespace

// Clears the switches along with the counts, so call it before setting a limit, not after.
void FileFaults::reset() {
  refuseOpens = false;
  writableBytes = -1;
  killAtWrite = -1;
  bytesWritten = 0;
  writes = 0;
}

FileFaults &fileFaults() {
  // The static's initializer runs install a single time, even when several threads call.
  static bool installed = (install(), true);
  (void)installed;
  return faults;
}

}  // namespace testing
}  // namespace kestrel
