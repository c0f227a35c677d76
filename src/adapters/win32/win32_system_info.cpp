#include "adapters/win32/win32_system_info.h"

#include <windows.h>

#include "adapters/win32/wide_text.h"
#include "util/error.h"

namespace vistorra {

std::string Win32SystemInfo::currentDirectory()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) {
            break;
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return win32::toUtf8(buffer);
        }
        buffer.resize(length);
    }
    throw Error("The current directory cannot be determined");
}

bool Win32SystemInfo::fileExists(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesW(win32::toSystemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::uint64_t physicalMemoryBytes()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!::GlobalMemoryStatusEx(&status)) {
        return 0;
    }
    return status.ullTotalPhys;
}

} // namespace vistorra
