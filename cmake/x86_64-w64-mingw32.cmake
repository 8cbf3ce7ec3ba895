# Cross-building for 64-bit Windows with Debian's mingw-w64 (GCC with posix
# threads, so std::thread and std::mutex work). Libraries come only from the
# mingw sysroot and from KESTRIUM_WINDOWS_PREFIX, where scripts/build-windows
# installs what it builds from Debian's source packages; nothing of the Linux
# system's /usr is ever picked up.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(KESTRIUM_WINDOWS_PREFIX "" CACHE PATH "Where the Windows builds of libzip, curl and GoogleTest are installed")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${KESTRIUM_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run under Wine (64-bit: a 32-bit program would do nothing, silently).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# One .exe per program, without the compiler's runtime DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
