#include "wallpaper/picture_extensions.h"

#include <gtest/gtest.h>

#include <string>

namespace vistorra {
namespace {

TEST(PictureExtensionSet, HoldsTheThirtyNineExtensionsSorted)
{
    const std::vector<std::string> expected{
        ".BMP",  ".BW",  ".CEL", ".CUT", ".DIB", ".EMF", ".EPS", ".FAX", ".ICB",  ".ICO", ".JFIF", ".JPE", ".JPEG",
        ".JPG",  ".PBM", ".PCC", ".PCD", ".PCX", ".PDD", ".PGM", ".PIC", ".PNG",  ".PPM", ".PSD",  ".PSP", ".RGB",
        ".RGBA", ".RLA", ".RLE", ".RPF", ".SCR", ".SGI", ".TGA", ".TIF", ".TIFF", ".VDA", ".VST",  ".WIN", ".WMF"};
    EXPECT_EQ(PictureExtensionSet::fromRegistry().entries(), expected);
}

TEST(ExtensionOf, TakesTextFromTheLastDotUnlessASeparatorFollowsIt)
{
    const struct {
        std::string_view name;
        std::string_view extension;
    } cases[] = {
        {"photo.JPG", ".JPG"}, {"a.b.png", ".png"},  {".png", ".png"}, {"photo.", "."},
        {"photo", ""},         {"dir.x\\photo", ""}, {"c:photo", ""},  {"a.jpg:stream", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extensionOf(c.name), c.extension) << c.name;
    }
}

TEST(IsPictureName, MatchesTheRegisteredExtensionsInAnyCase)
{
    const auto set = PictureExtensionSet::fromRegistry();
    const struct {
        std::string_view name;
        bool picture;
    } cases[] = {
        {"photo.jpg", true}, {"photo.JPG", true},      {"Photo.Jpeg", true}, {"photo.txt.jpg", true}, {".png", true},
        {"saver.scr", true}, {"x.RGBA", true},         {"x.bw", true},       {"anim.gif", false},     {"photo", false},
        {"photo.", false},   {"photo.jpg.txt", false}, {".", false},         {"..", false},           {"x.jpgg", false},
        {"x.jfif2", false},  {"x.j", false},           {"", false},          {"фото.ЈРG", false},     {"x.tiff", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsPictureName(c.name, set), c.picture) << c.name;
    }
}

// A locale's order where the dotted and the dotless i are different letters (as in Turkish):
// "i" matches only "İ" and "I" only "ı", and a soft hyphen weighs nothing. Here written for
// ASCII and those few characters only.
class DottedIOrder final : public CaseInsensitiveOrder {
public:
    int compare(std::string_view a, std::string_view b) const override
    {
        const std::u32string x = fold(a);
        const std::u32string y = fold(b);
        return x < y ? -1 : x == y ? 0 : 1;
    }

private:
    static std::u32string fold(std::string_view text)
    {
        std::u32string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == 0xC4 && i + 1 < text.size() && (text[i + 1] == '\xb0' || text[i + 1] == '\xb1')) {
                out.push_back(text[++i] == '\xb0' ? U'i' : U'ı'); // İ, ı
            } else if (c == 0xC2 && i + 1 < text.size() && text[i + 1] == '\xad') {
                ++i; // soft hyphen
            } else if (c == 'I') {
                out.push_back(U'ı');
            } else {
                out.push_back(c >= 'a' && c <= 'z' && c != 'i' ? c - 'a' + 'A' : c);
            }
        }
        return out;
    }
};

TEST(IsPictureName, FollowsTheOrderItIsGiven)
{
    const DottedIOrder order;
    const auto set = PictureExtensionSet::fromRegistry(&order);
    EXPECT_EQ(set.entries().size(), 39u);
    const struct {
        std::string_view name;
        bool picture;
    } cases[] = {
        {"photo.TIF", true},  {"photo.tıf", true}, {"photo.tif", false},
        {"photo.TİF", false}, {"photo.jpg", true}, {"photo.j\xc2\xadpg", true},
        {"photo.gif", false}, {"x.RGBA", true},    {"photo.", false},
        {".", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsPictureName(c.name, set), c.picture) << c.name;
    }
}

} // namespace
} // namespace vistorra
