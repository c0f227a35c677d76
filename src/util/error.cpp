#include "util/error.h"

namespace vistorra {

std::string formatMessage(const std::string& pattern, const std::string& argument)
{
    auto at = pattern.find("%s");
    if (at == std::string::npos) {
        return pattern;
    }
    return pattern.substr(0, at) + argument + pattern.substr(at + 2);
}

} // namespace vistorra
