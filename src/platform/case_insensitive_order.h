#pragma once
// The comparison that decides which names are pictures: the user's locale's string order with
// letter case ignored, by which the extension set is sorted and searched. On Windows it is
// the system's (CompareStringEx); elsewhere, and in tests, the ASCII letters' case is ignored
// and the rest compared as bytes.

#include <string_view>

namespace vistorra {

class CaseInsensitiveOrder {
public:
    virtual ~CaseInsensitiveOrder() = default;
    // Below zero when a sorts before b, zero when the two are equal with case ignored, above
    // zero when a sorts after b. Must be a total order consistent with its equality.
    virtual int compare(std::string_view a, std::string_view b) const = 0;
};

} // namespace vistorra
