# Cross-compiling for 32-bit Windows with Debian's mingw-w64.
# The -posix compilers are named explicitly: the -win32 thread model lacks
# std::recursive_mutex and std::thread, which the PDF library needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KESTREL_MINGW_TRIPLET i686-w64-mingw32)

set(CMAKE_C_COMPILER ${KESTREL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTREL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTREL_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${KESTREL_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${KESTREL_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

# SSE2 doubles as on x86_64, not the x87 unit's 80-bit intermediates: the
# layout's tolerance comparisons then decide alike in every build.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# Libraries and headers come from the mingw sysroot and the given prefixes
# only, never from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KESTREL_MINGW_TRIPLET} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
