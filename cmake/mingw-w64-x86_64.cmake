# Cross-building for 64-bit Windows with mingw-w64's GCC, the flavour with POSIX threads
# (std::thread and std::mutex need them). Programs are linked statically: they need no DLL
# beyond the system's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_ASM_NASM_OBJECT_FORMAT win64)

# Libraries and headers come from the mingw sysroot and from the prefixes named in
# CMAKE_PREFIX_PATH (the image libraries built for mingw), never from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The static archives only: the sysroot's zlib also has an import library for zlib1.dll.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
# The Windows platform module puts ".dll.a" back in front of the suffixes after this file, so
# FindZLIB is told on its own; without it the programs would need zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# VISTORRA_WINDOWS_LIBS: the prefix of the image libraries built for mingw
# (scripts/windows-libs), searched like the sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VISTORRA_WINDOWS_LIBS)
if(VISTORRA_WINDOWS_LIBS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${VISTORRA_WINDOWS_LIBS})
endif()
