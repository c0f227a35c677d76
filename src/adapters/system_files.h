#pragma once
// The Files of the system this build is for, for the programs' adapters and for tests on the
// real disk.

#ifdef _WIN32
#include "adapters/win32/win32_files.h"
#else
#include "adapters/posix/posix_files.h"
#endif

namespace vistorra {

#ifdef _WIN32
using SystemFiles = Win32Files;
#else
using SystemFiles = PosixFiles;
#endif

} // namespace vistorra
