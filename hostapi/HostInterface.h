// The content plug-in interface as the host defines it: field types, result
// codes, request flags and the default-parameters record. Written from the
// interface's published values; only what the module uses is here.
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define KESTREL_HOSTCALL __stdcall
#else
#define KESTREL_HOSTCALL
#endif

// On Windows the module definition file names the exports, undecorated.
#if defined(_WIN32)
#define KESTREL_EXPORT extern "C"
#else
#define KESTREL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace kestrel {

// Field types (results of successful calls).
constexpr int ft_nomorefields = 0;
constexpr int ft_numeric_32 = 1;
constexpr int ft_numeric_floating = 3;
constexpr int ft_string = 8;
constexpr int ft_fulltext = 9;
constexpr int ft_datetime = 10;

// Result codes.
constexpr int ft_nosuchfield = -1;
constexpr int ft_fileerror = -2;
constexpr int ft_fieldempty = -3;
constexpr int ft_delayed = 0;

// Request flags of ContentGetValue.
constexpr int CONTENT_DELAYIFSLOW = 1;

// Longest text the host takes: 259 bytes and the terminating zero.
constexpr int hostMaxPath = 260;

// The module's file name; the 64-bit edition of the host loads its own.
#if defined(_WIN64)
constexpr const char *moduleFileName = "Kestrel.wdx64";
#else
constexpr const char *moduleFileName = "Kestrel.wdx";
#endif

}  // namespace kestrel

// The record handed to ContentSetDefaultParams. Hosts state their own size
// (a Linux host passes a 4096-byte path), so only the leading fields are read.
struct ContentDefaultParamStruct {
  int32_t size;
  uint32_t PluginInterfaceVersionLow;
  uint32_t PluginInterfaceVersionHi;
  char DefaultIniName[260];
};
