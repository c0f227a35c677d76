#include "adapters/linux/posix_directory_lister.h"

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace vistorra {

void PosixDirectoryLister::list(const std::string& folder, FunctionRef<Visit(std::string_view name)> visit)
{
    // An empty path would open the current directory; it names no folder of the list.
    if (folder.empty()) {
        return;
    }
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        if (visit(std::string_view(entry->d_name, std::strlen(entry->d_name))) == Visit::Stop) {
            break;
        }
    }
    closedir(dir);
}

std::optional<FileStamp> PosixDirectoryLister::stamp(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

} // namespace vistorra
