#pragma once
// The smallest useful picture that decodes: a 2 x 2 24-bit BMP of one colour, written byte by
// byte so that it does not depend on the program's own BMP code.

#include <cstdint>
#include <string>

namespace vistorra::testing {

// 14-byte file header, 40-byte info header, two rows of 6 pixel bytes padded to 8.
inline std::string tinyBmp(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    std::string file;
    const auto u16 = [&](std::uint32_t v) {
        file.push_back(static_cast<char>(v & 0xff));
        file.push_back(static_cast<char>((v >> 8) & 0xff));
    };
    const auto u32 = [&](std::uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    file += "BM";
    u32(70); // file size
    u32(0);  // reserved
    u32(54); // pixel offset
    u32(40); // info header size
    u32(2);  // width
    u32(2);  // height, bottom-up
    u16(1);  // planes
    u16(24); // bits per pixel
    u32(0);  // BI_RGB
    u32(16); // image size
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 2; ++x) {
            file.push_back(static_cast<char>(blue));
            file.push_back(static_cast<char>(green));
            file.push_back(static_cast<char>(red));
        }
        file.append(2, '\0');
    }
    return file;
}

} // namespace vistorra::testing
