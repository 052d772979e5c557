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

# With the -posix thread model, std::recursive_mutex starts from a static
# initializer and its destructor is empty: the native mutex that winpthreads
# allocates at the first lock is never freed. The PDF library keeps one in
# every dictionary, array, cross-reference table, catalog, page and document,
# so every opened file would leave them behind. libstdc++'s switch below gives
# the type a constructor and a destructor that frees it, as its own Windows
# configuration already does for std::mutex. The library's build uses this
# file too, so its objects get that destructor.
set(KESTREL_MINGW_CXX_FLAGS "-D_GTHREAD_USE_RECURSIVE_MUTEX_INIT_FUNC=1")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse ${KESTREL_MINGW_CXX_FLAGS}")

# Libraries and headers come from the mingw sysroot and the given prefixes
# only, never from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KESTREL_MINGW_TRIPLET} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
