#include "adapters/win32/win32_folder_source.h"

#include <windows.h>

#include "adapters/win32/wide_text.h"
#include "util/path.h"

namespace vistorra {

std::optional<std::vector<Subfolder>> Win32FolderSource::subfolders(const std::string& folder)
{
    if (folder.empty()) {
        return std::nullopt;
    }
    const std::wstring pattern = win32::toSystemPath(path::join(folder, "*"));
    WIN32_FIND_DATAW entry{};
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        // An empty drive root lists nothing and is no error.
        if (::GetLastError() == ERROR_FILE_NOT_FOUND && identify(folder)) {
            return std::vector<Subfolder>{};
        }
        return std::nullopt;
    }
    std::vector<Subfolder> result;
    do {
        const std::wstring_view wide(entry.cFileName);
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || wide == L"." || wide == L"..") {
            continue;
        }
        std::string name = win32::toUtf8(wide);
        // A link whose folder is gone is no folder.
        if (const auto id = identify(path::join(folder, name))) {
            result.push_back({std::move(name), *id});
        }
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
    return result;
}

std::optional<FolderId> Win32FolderSource::identify(const std::string& folder)
{
    if (folder.empty()) {
        return std::nullopt;
    }
    // Backup semantics open a folder; without FILE_FLAG_OPEN_REPARSE_POINT a link is followed.
    HANDLE handle = ::CreateFileW(win32::toSystemPath(folder).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
    ::CloseHandle(handle);
    if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return std::nullopt;
    }
    return FolderId{info.dwVolumeSerialNumber, std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

} // namespace vistorra
