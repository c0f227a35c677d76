#include "adapters/linux/posix_directory_lister.h"

#include <cstring>
#include <dirent.h>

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

} // namespace vistorra
