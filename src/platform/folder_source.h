#pragma once
// The folders below a folder, for the browse dialog's tree and its walk. Unlike
// DirectoryLister it tells folders from files (links to folders count as folders) and names
// each folder by an identity of the system's, so that a walk can notice a folder reached again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/path.h"

namespace vistorra {

// Which folder a path leads to, whatever the road: device and inode on POSIX systems, volume
// serial number and file index on Windows.
struct FolderId {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    friend bool operator==(const FolderId&, const FolderId&) = default;
};

struct Subfolder {
    std::string name; // the bytes the system gives, not necessarily valid UTF-8
    FolderId id;
};

class FolderSource {
public:
    virtual ~FolderSource() = default;
    // The subfolders of folder, hidden ones included, "." and ".." left out, in the system's
    // order; nullopt when folder cannot be listed (missing, no access, not a folder).
    virtual std::optional<std::vector<Subfolder>> subfolders(const std::string& folder) = 0;
    // The folder's own identity; nullopt when it cannot be examined.
    virtual std::optional<FolderId> identify(const std::string& folder) = 0;
};

// The order of names within one level of the browse dialog's tree and of its walk: what the
// user's file manager shows.
class NameCollation {
public:
    virtual ~NameCollation() = default;
    // Negative, zero or positive as a sorts before, with or after b. Zero for names that the
    // order does not tell apart, such as "Photos" and "photos", or "07" and "7".
    virtual int compare(std::string_view a, std::string_view b) const = 0;
    // A strict total order for sorting: compare, and the bytes between names it calls equal,
    // so that the order never depends on the order in which the system listed the names.
    bool less(std::string_view a, std::string_view b) const
    {
        const int order = compare(a, b);
        return order != 0 ? order < 0 : a < b;
    }
};

// Plain byte order, for tests that spell out a walk.
class ByteOrderCollation final : public NameCollation {
public:
    int compare(std::string_view a, std::string_view b) const override { return a.compare(b); }
};

// The path of child name inside folder: one separator between them, none doubled at a root.
inline std::string childPath(const std::string& folder, std::string_view name)
{
    return path::join(folder, name);
}

} // namespace vistorra
