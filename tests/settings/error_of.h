#pragma once

#include <exception>
#include <string>

namespace vistorra::testing {

// The message of the exception that call throws, or "no exception".
template <typename Call> std::string errorOf(Call&& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no exception";
}

} // namespace vistorra::testing
