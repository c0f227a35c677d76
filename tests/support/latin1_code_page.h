#pragma once
// ISO 8859-1 as a settings code page: one byte a character, and no byte for any character
// beyond U+00FF. Small enough to write here, and a real single-byte code page like the ones
// Windows keeps its settings files in.

#include <optional>
#include <string>
#include <string_view>

#include "platform/code_page.h"

namespace vistorra::testing {

class Latin1CodePage final : public CodePage {
public:
    std::string toText(std::string_view bytes) const override
    {
        std::string text;
        for (unsigned char c : bytes) {
            if (c < 0x80) {
                text.push_back(static_cast<char>(c));
            } else {
                text.push_back(static_cast<char>(0xC0 | (c >> 6)));
                text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
        return text;
    }
    std::optional<std::string> toBytes(std::string_view text) const override
    {
        std::string bytes;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x80) {
                bytes.push_back(static_cast<char>(c));
            } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
                bytes.push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F)));
            } else {
                return std::nullopt;
            }
        }
        return bytes;
    }
};

} // namespace vistorra::testing
