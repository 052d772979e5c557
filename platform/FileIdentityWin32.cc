/*
 * Gathers a file's identity from one open handle: first the attributes, then the change time where
 * there is one, then the tail. The caller's identity is written only once the whole tail has been
 * read.
 */
#include <windows.h>

#include "platform/FileAccess.h"
#include "platform/FileIdentity.h"

namespace kestrel {
namespace platform {

namespace {

// Joins the two halves into one count of 100-ns units. The high half is widened before the shift,
// which would not fit in 32 bits.
int64_t fileTimeValue(const FILETIME &t) {
  return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

}  // namespace

bool readFileIdentity(const char *path, FileIdentity *identity) {
  if (!path) return false;
  // Sharing reads, writes and deletion lets the open succeed while another program has the file
  // open for writing, and does not stop that program from renaming it.
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
            !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  if (ok) {
    FileIdentity id;
    id.volume = info.dwVolumeSerialNumber;
    id.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    id.modified = fileTimeValue(info.ftLastWriteTime);
    // The change time moves with every write and rename, whatever the write
    // time was set back to; not every file system keeps one.
    FILE_BASIC_INFO basic;
    // When the call fails, changed keeps its initial 0.
    if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) id.changed = basic.ChangeTime.QuadPart;
    uint64_t want = id.size < FileIdentity::tailCapacity ? id.size : FileIdentity::tailCapacity;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(id.size - want);
    DWORD got = 0;
    ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
         ReadFile(file, id.tail, static_cast<DWORD>(want), &got, nullptr) && got == want;
    id.tailLength = static_cast<int>(got);
    if (ok) *identity = id;
  }
  CloseHandle(file);
  return ok;
}

}  // namespace platform
}  // namespace kestrel
