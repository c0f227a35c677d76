#pragma once
// The program's failures travel as exceptions whose message is what an error box shows.

#include <stdexcept>
#include <string>

namespace vistorra {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Replaces the one "%s" in pattern with argument: the error texts name a file or a value.
std::string formatMessage(const std::string& pattern, const std::string& argument);

} // namespace vistorra
