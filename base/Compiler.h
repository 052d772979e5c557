// Compiler hints for the layout engine's hot paths, and whether the address
// checker is on (the freed-record lists keep nothing then, so that it sees
// every record freed for real).
#pragma once

#if defined(__GNUC__)
#define KESTREL_ALWAYS_INLINE inline __attribute__((always_inline))
#define KESTREL_NOINLINE __attribute__((noinline))
#define KESTREL_COLD __attribute__((noinline, cold))
#else
#define KESTREL_ALWAYS_INLINE inline
#define KESTREL_NOINLINE
#define KESTREL_COLD
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTREL_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(KESTREL_ADDRESS_SANITIZER)
#define KESTREL_ADDRESS_SANITIZER 1
#endif
