#pragma once
// Listing one folder's entries by name. Counting thousands of folders before every change is
// the program's hottest path, so the interface hands out names without allocating.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/function_ref.h"

namespace vistorra {

// What tells one file from another that later takes its name: the file's identity on its
// volume and its last modification.
struct FileStamp {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    std::int64_t modified = 0; // in the system's own units
    bool operator==(const FileStamp&) const = default;
};

// What the visitor returns: go on with the next entry, or stop the listing early.
enum class Visit { Continue, Stop };

class DirectoryLister {
public:
    virtual ~DirectoryLister() = default;
    // Calls visit for every entry of folder in the order the system lists them: files and
    // subfolders, hidden ones, and "." and "..". The name is valid only during the call.
    // A folder that does not exist or cannot be read lists nothing and is not an error.
    virtual void list(const std::string& folder, FunctionRef<Visit(std::string_view name)> visit) = 0;
    // The stamp of the entry at path, not following a last link; nullopt when there is none
    // or the system cannot tell.
    virtual std::optional<FileStamp> stamp(const std::string& path)
    {
        (void)path;
        return std::nullopt;
    }
};

} // namespace vistorra
