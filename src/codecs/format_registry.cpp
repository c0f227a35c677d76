#include "codecs/format_registry.h"

#include "codecs/decoders.h"

namespace vistorra {
namespace {

constexpr PictureKind D = PictureKind::Drawable;
constexpr PictureKind B = PictureKind::Bitmap;

// Registration order matters only for how the extension set is built; lookups are by name.
constexpr std::array<FormatRow, kFormatCount> kRows{{
    {"bmp", "Windows bitmaps", B, decodeBmp},
    {"ico", "Windows icons", D, decodeIco},
    {"wmf", "Windows metafiles", D, decodeWmf},
    {"emf", "Windows enhanced meta files", D, decodeEmf},
    {"jfif", "JFIF images", D, decodeJpeg, true},
    {"jpg", "JPG images", D, decodeJpeg, true},
    {"jpe", "JPE images", D, decodeJpeg, true},
    {"jpeg", "JPEG images", D, decodeJpeg, true},
    {"rle", "Run length encoded Windows bitmaps", B, decodeBmp},
    {"dib", "Device independant Windows bitmaps", B, decodeBmp},
    {"win", "Truevision images", B, decodeTga},
    {"vst", "Truevision images", B, decodeTga},
    {"vda", "Truevision images", B, decodeTga},
    {"tga", "Truevision images", B, decodeTga},
    {"icb", "Truevision images", B, decodeTga},
    {"tiff", "Macintosh TIFF images", B, decodeTiff},
    {"tif", "PC TIF images", B, decodeTiff},
    {"fax", "GFI fax images", B, decodeTiff},
    {"eps", "Encapsulated Postscript images", B, decodeEps},
    {"pcx", "ZSoft Paintbrush images", B, decodePcx},
    {"pcc", "ZSoft Paintbrush images", B, decodePcx},
    {"scr", "Word 5.x screen capture images", B, decodePcx},
    {"rpf", "Alias/Wavefront images", B, decodeRla},
    {"rla", "Alias/Wavefront images", B, decodeRla},
    {"sgi", "SGI true color images", B, decodeSgi},
    {"rgba", "SGI true color images with alpha", B, decodeSgi},
    {"rgb", "SGI true color images", B, decodeSgi},
    {"bw", "SGI black/white images", B, decodeSgi},
    {"psd", "Photoshop images", B, decodePsd},
    {"pdd", "Photoshop images", B, decodePsd},
    {"ppm", "Portable pixel map images", B, decodePnm},
    {"pgm", "Portable gray map images", B, decodePnm},
    {"pbm", "Portable bitmap images", B, decodePnm},
    {"cel", "Autodesk images", B, decodeAutodesk},
    {"pic", "Autodesk images", B, decodeAutodesk},
    {"pcd", "Kodak Photo-CD images", B, decodePcd},
    {"cut", "Dr. Halo images", B, decodeCut},
    {"psp", "Paintshop Pro images", B, decodePsp},
    {"png", "Portable network graphic images", B, decodePng},
}};

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

} // namespace

const std::array<FormatRow, kFormatCount>& formatRegistry()
{
    return kRows;
}

const FormatRow* findFormat(std::string_view extension)
{
    for (const FormatRow& row : kRows) {
        if (equalsIgnoringAsciiCase(row.extension, extension)) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace vistorra
