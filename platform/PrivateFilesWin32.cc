/*
 * Does the file work through the wide-character Windows calls. Paths arrive as UTF-8 and pass
 * through wideName first; its empty result stands for an empty name as well as one that cannot be
 * converted, and callers then fail before they touch the file system. userCacheFolder goes the
 * other way, turning the system's wide folder name into UTF-8.
 */
#include <windows.h>

#include <cstdlib>

#include "platform/PrivateFiles.h"

namespace kestrel {
namespace platform {

namespace {

std::wstring wideName(const std::string &utf8) {
  if (utf8.empty()) return std::wstring();
  // Length -1 makes the count include the closing zero: "ab" gives 3, and the resize below trims
  // it to 2. Malformed UTF-8 fails here instead of being replaced by other characters, which would
  // name a different file.
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, &wide[0], n) <= 0) return std::wstring();
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

std::string utf8Name(const wchar_t *wide) {
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string utf8(static_cast<size_t>(n), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], n, nullptr, nullptr) <= 0) return std::string();
  utf8.resize(static_cast<size_t>(n - 1));
  return utf8;
}

bool isFolder(const std::wstring &name) {
  DWORD attributes = GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::string userCacheFolder(const char *name) {
  const wchar_t *local = _wgetenv(L"LOCALAPPDATA");
  if (!local || !*local) return std::string();
  std::string folder = utf8Name(local);
  if (folder.empty()) return folder;
  // The folder's name starts with a capital there, as programs' folders do.
  std::string own(name);
  // Plain ASCII arithmetic, independent of the locale: "kestrel" becomes "Kestrel", and other
  // first characters stay.
  if (!own.empty() && own[0] >= 'a' && own[0] <= 'z') own[0] = static_cast<char>(own[0] - 'a' + 'A');
  return joinFileName(folder, own);
}

std::string joinFileName(const std::string &folder, const std::string &name) {
  if (folder.empty()) return name;
  char last = folder.back();
  return last == '\\' || last == '/' ? folder + name : folder + "\\" + name;
}

// The profile's own folders are the user's alone; a new folder takes the
// access rules of its parent.
bool makePrivateFolder(const std::string &folder) {
  std::wstring wide = wideName(folder);
  if (wide.empty()) return false;
  if (isFolder(wide)) return true;
  size_t slash = folder.find_last_of("\\/");
  // In "C:\a" the separator is at 2, so the recursion stops before the drive itself; in "C:\a\b"
  // it is at 4, and "C:\a" is made first.
  if (slash != std::string::npos && slash > 2 && !makePrivateFolder(folder.substr(0, slash))) return false;
  return CreateDirectoryW(wide.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool makePrivateFile(const std::string &path) {
  std::wstring wide = wideName(path);
  if (wide.empty()) return false;
  // OPEN_ALWAYS keeps the contents of an existing file. Sharing everything lets other programs go
  // on using it meanwhile.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool renameFile(const std::string &from, const std::string &to) {
  std::wstring a = wideName(from), b = wideName(to);
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of becoming a copy.
  return !a.empty() && !b.empty() && MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool removeFile(const std::string &path) {
  std::wstring wide = wideName(path);
  return !wide.empty() && DeleteFileW(wide.c_str());
}

uint64_t fileSizeOf(const std::string &path) {
  std::wstring wide = wideName(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (wide.empty() || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return 0;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4294967301.
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool readFilePlace(const std::string &path, uint64_t *volume, uint64_t *index) {
  std::wstring wide = wideName(path);
  if (wide.empty()) return false;
  // Access 0 asks for the file's metadata only, not its contents. A folder yields false, as
  // opening one would need FILE_FLAG_BACKUP_SEMANTICS.
  HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  if (!ok) return false;
  *volume = info.dwVolumeSerialNumber;
  *index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

}  // namespace platform
}  // namespace kestrel
