// Compiler hints for the layout engine's hot paths.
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
