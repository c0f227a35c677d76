#pragma once
// Reading prepared BMP files and reference PPM files back into plain RGB pixels, so that tests
// can compare what the program wrote with what an independent decoder made of the same file.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vistorra::testing {

struct RgbPicture {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    std::uint32_t paletteEntries = 0;
    std::vector<std::uint8_t> rgb; // top row first, 3 bytes a pixel
    std::string error;             // why the file could not be read, or empty
};

inline std::vector<std::uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size > 0 ? size : 0));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

inline std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// A BITMAPINFOHEADER BMP of 1, 4, 8 or 24 bits without compression, as the decoders write.
inline RgbPicture readBmp(const std::vector<std::uint8_t>& b)
{
    RgbPicture p;
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || le32(b, 14) != 40) {
        p.error = "not a BMP with a 40-byte header";
        return p;
    }
    p.width = static_cast<int>(le32(b, 18));
    p.height = static_cast<int>(le32(b, 22));
    p.bitsPerPixel = le16(b, 28);
    p.paletteEntries = le32(b, 46);
    const std::size_t offBits = le32(b, 10);
    const std::size_t stride = (static_cast<std::size_t>(p.width) * p.bitsPerPixel + 31) / 32 * 4;
    if (le32(b, 2) != b.size() || le32(b, 30) != 0 || offBits != 54 + 4 * p.paletteEntries ||
        le32(b, 34) != stride * p.height || offBits + stride * p.height != b.size()) {
        p.error = "inconsistent BMP header";
        return p;
    }
    p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
    for (int y = 0; y < p.height; ++y) {
        const std::uint8_t* row = b.data() + offBits + stride * static_cast<std::size_t>(p.height - 1 - y);
        for (int x = 0; x < p.width; ++x) {
            std::uint8_t* out = p.rgb.data() + (static_cast<std::size_t>(y) * p.width + x) * 3;
            if (p.bitsPerPixel == 24) {
                out[0] = row[3 * x + 2];
                out[1] = row[3 * x + 1];
                out[2] = row[3 * x];
                continue;
            }
            unsigned index = 0;
            if (p.bitsPerPixel == 8) {
                index = row[x];
            } else if (p.bitsPerPixel == 4) {
                index = (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xF;
            } else if (p.bitsPerPixel == 1) {
                index = (row[x / 8] >> (7 - x % 8)) & 1;
            } else {
                p.error = "unexpected depth";
                return p;
            }
            if (index >= p.paletteEntries) {
                p.error = "palette index out of range";
                return p;
            }
            const std::uint8_t* entry = b.data() + 54 + 4 * index;
            out[0] = entry[2];
            out[1] = entry[1];
            out[2] = entry[0];
        }
        // Row padding is part of the file and must be zero.
        const std::size_t used = (static_cast<std::size_t>(p.width) * p.bitsPerPixel + 7) / 8;
        for (std::size_t i = used; i < stride; ++i) {
            if (row[i] != 0) {
                p.error = "row padding is not zero";
                return p;
            }
        }
    }
    return p;
}

// A binary PPM (P6, maxval 255) as djpeg and ImageMagick write it.
inline RgbPicture readPpm(const std::vector<std::uint8_t>& b)
{
    RgbPicture p;
    std::string text(b.begin(), b.end());
    std::istringstream in(text);
    std::string magic;
    int maxval = 0;
    in >> magic >> p.width >> p.height >> maxval;
    if (magic != "P6" || maxval != 255 || p.width <= 0 || p.height <= 0) {
        p.error = "not a P6 PPM of maxval 255";
        return p;
    }
    const std::size_t start = static_cast<std::size_t>(in.tellg()) + 1;
    const std::size_t size = static_cast<std::size_t>(p.width) * p.height * 3;
    if (start + size > b.size()) {
        p.error = "PPM too short";
        return p;
    }
    p.rgb.assign(b.begin() + static_cast<std::ptrdiff_t>(start), b.begin() + static_cast<std::ptrdiff_t>(start + size));
    return p;
}

// The largest difference of any sample, or -1 when the sizes differ.
inline int maxDifference(const RgbPicture& a, const RgbPicture& b)
{
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) {
        return -1;
    }
    int worst = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        const int d = std::abs(int{a.rgb[i]} - int{b.rgb[i]});
        worst = d > worst ? d : worst;
    }
    return worst;
}

} // namespace vistorra::testing
