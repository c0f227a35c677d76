#include "adapters/win32/win32_directory_lister.h"

#include <windows.h>

#include "adapters/win32/wide_text.h"
#include "util/path.h"

namespace vistorra {

void Win32DirectoryLister::list(const std::string& folder, FunctionRef<Visit(std::string_view name)> visit)
{
    // An empty path would list the current drive's root; it names no folder of the list.
    if (folder.empty()) {
        return;
    }
    const std::wstring pattern = win32::toSystemPath(path::join(folder, "*.*"));
    WIN32_FIND_DATAW entry{};
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::string name = win32::toUtf8(entry.cFileName);
        if (visit(name) == Visit::Stop) {
            break;
        }
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
}

std::optional<FileStamp> Win32DirectoryLister::stamp(const std::string& path)
{
    if (path.empty()) {
        return std::nullopt;
    }
    // Attributes only, every kind of sharing allowed: a file another program writes has a stamp too.
    HANDLE handle = ::CreateFileW(win32::toSystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
    ::CloseHandle(handle);
    if (!known) {
        return std::nullopt;
    }
    return FileStamp{info.dwVolumeSerialNumber, std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow,
                     static_cast<std::int64_t>(std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32 |
                                               info.ftLastWriteTime.dwLowDateTime)};
}

} // namespace vistorra
