#pragma once
// Which folder entries are pictures: those whose name ends in an extension of the format
// registry, compared without regard to case.

#include <string>
#include <string_view>
#include <vector>

#include "platform/case_insensitive_order.h"

namespace vistorra {

class PictureExtensionSet {
public:
    // Builds the set from the format registry: "." and the extension in upper case, sorted by
    // order, which lookups then use too. Without an order, ASCII letters match regardless of
    // case and everything else byte for byte. The order must outlive the set.
    static PictureExtensionSet fromRegistry(const CaseInsensitiveOrder* order = nullptr);

    // The entries in sorted order (".BMP", ".BW", …).
    const std::vector<std::string>& entries() const { return entries_; }

    // Whether extension (with its dot) is a member, regardless of letter case.
    bool contains(std::string_view extension) const;

private:
    std::vector<std::string> entries_;
    const CaseInsensitiveOrder* order_ = nullptr;
};

// The extension of a bare entry name: from the last "." to the end when the last of ".", "\"
// and ":" in the name is a "."; otherwise empty. "photo.JPG" gives ".JPG", "photo." gives ".".
std::string_view extensionOf(std::string_view name);

// Whether a folder entry's name is a picture name. "." and ".." never are.
bool IsPictureName(std::string_view name, const PictureExtensionSet& extensions);

} // namespace vistorra
