#pragma once
// Listing one folder's entries by name. Counting thousands of folders before every change is
// the program's hottest path, so the interface hands out names without allocating.

#include <string>
#include <string_view>

#include "util/function_ref.h"

namespace vistorra {

// What the visitor returns: go on with the next entry, or stop the listing early.
enum class Visit { Continue, Stop };

class DirectoryLister {
public:
    virtual ~DirectoryLister() = default;
    // Calls visit for every entry of folder in the order the system lists them: files and
    // subfolders, hidden ones, and "." and "..". The name is valid only during the call.
    // A folder that does not exist or cannot be read lists nothing and is not an error.
    virtual void list(const std::string& folder, FunctionRef<Visit(std::string_view name)> visit) = 0;
};

} // namespace vistorra
