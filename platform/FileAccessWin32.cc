#include "platform/FileAccess.h"

#include <windows.h>

namespace kestrel {
namespace platform {

namespace {

// Names such as CON, NUL, COM1 or a pipe open as character or pipe handles:
// only disk files are read.
HANDLE openRegular(const char *path) {
  if (!path) return INVALID_HANDLE_VALUE;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

}  // namespace

bool isRegularFile(const char *path) {
  HANDLE file = openRegular(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool readRegularFile(const char *path, size_t limit, std::string *text) {
  HANDLE file = openRegular(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  text->clear();
  char buffer[8192];
  while (text->size() < limit) {
    DWORD n = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      CloseHandle(file);
      return false;
    }
    if (n == 0) break;
    text->append(buffer, n);
  }
  if (text->size() > limit) text->resize(limit);
  CloseHandle(file);
  return true;
}

size_t readFileHead(const char *path, char *buffer, size_t size) {
  HANDLE file = openRegular(path);
  if (file == INVALID_HANDLE_VALUE) return 0;
  size_t got = 0;
  while (got < size) {
    DWORD n = 0;
    DWORD want = static_cast<DWORD>(size - got);
    if (!ReadFile(file, buffer + got, want, &n, nullptr) || n == 0) break;
    got += n;
  }
  CloseHandle(file);
  return got;
}

// "\\server\share\x", "\x" (the current drive's root) and "C:\x"; "C:x" is
// relative to the drive's current folder and is not.
bool isAbsolutePath(const std::string &name) {
  if (name.empty()) return false;
  if (name[0] == '\\' || name[0] == '/') return true;
  return name.size() >= 3 && name[1] == ':' && (name[2] == '\\' || name[2] == '/');
}

// Invalid UTF-8 must never reach the library: its conversion of such a name
// writes past the end of its buffer.
std::string libraryFileName(const char *hostName) {
  if (!hostName || !*hostName) return std::string();
  int wide = MultiByteToWideChar(CP_ACP, 0, hostName, -1, nullptr, 0);
  if (wide <= 0) return std::string();
  std::wstring name(static_cast<size_t>(wide), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, hostName, -1, &name[0], wide) <= 0) return std::string();
  int bytes = WideCharToMultiByte(CP_UTF8, 0, name.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string utf8(static_cast<size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, name.c_str(), -1, &utf8[0], bytes, nullptr, nullptr) <= 0)
    return std::string();
  utf8.resize(static_cast<size_t>(bytes - 1));  // the terminating zero
  return utf8;
}

}  // namespace platform
}  // namespace kestrel
