#pragma once
// A test's folder on a disk held in memory: the core's tests see the same files, and can order
// the same failures, on every system. Paths in the helpers are relative and written with "/";
// path() gives the full path in the system's own style.

#include <string>
#include <string_view>

#include "fakes/memory_file_system.h"
#include "util/path.h"

namespace vistorra::testing {

class MemoryDisk {
public:
    MemoryDisk() { files.makeFolder(root()); }

    // The test's folder, "/disk" or "C:\disk".
    static std::string root() { return path::kNative == path::Style::Windows ? "C:\\disk" : "/disk"; }
    // The full path of relative, in the system's style; the folder itself for "".
    std::string path(std::string_view relative = {}) const
    {
        std::string full = root();
        std::size_t start = 0;
        while (start < relative.size()) {
            std::size_t end = relative.find('/', start);
            if (end == std::string_view::npos) {
                end = relative.size();
            }
            full = path::join(full, relative.substr(start, end - start));
            start = end + 1;
        }
        return full;
    }
    // The folder's path with a trailing separator, as the program keeps its own folder.
    std::string withSeparator() const { return path::withTrailingSeparator(root()); }

    std::string write(std::string_view relative, std::string_view content = {})
    {
        files.writeFile(path(relative), content);
        return path(relative);
    }
    std::string mkdir(std::string_view relative)
    {
        files.makeFolder(path(relative));
        return path(relative);
    }
    std::string read(std::string_view relative) const { return files.content(path(relative)).value_or("<none>"); }
    bool exists(std::string_view relative) const { return files.exists(path(relative)); }

    MemoryFileSystem files;
};

} // namespace vistorra::testing
