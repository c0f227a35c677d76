#include "adapters/linux/posix_folder_source.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace vistorra {

std::optional<std::vector<Subfolder>> PosixFolderSource::subfolders(const std::string& folder)
{
    if (folder.empty()) {
        return std::nullopt;
    }
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return std::nullopt;
    }
    const int fd = dirfd(dir);
    std::vector<Subfolder> result;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        if (entry->d_type != DT_DIR && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) {
            continue;
        }
        // Following links: a link to a folder is a folder to the user, as in a file manager.
        struct stat st {};
        if (fstatat(fd, name, &st, 0) != 0 || !S_ISDIR(st.st_mode)) {
            continue;
        }
        result.push_back({name, {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}});
    }
    closedir(dir);
    return result;
}

std::optional<FolderId> PosixFolderSource::identify(const std::string& folder)
{
    struct stat st {};
    if (folder.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return std::nullopt;
    }
    return FolderId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace vistorra
