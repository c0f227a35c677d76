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

} // namespace vistorra
