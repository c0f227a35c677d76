#pragma once
// Numbers in Init.ini: decimal with an optional sign, or hexadecimal after "$", "0x" or "0X".

#include <cstdint>
#include <optional>
#include <string_view>

namespace vistorra {

// The 32-bit value of text, or nothing when text is not one of the number forms (empty,
// other characters, or out of the 32-bit range). Blanks around the number are not allowed;
// the profile reader has already trimmed the value.
std::optional<std::int32_t> parseNumberText(std::string_view text);

} // namespace vistorra
