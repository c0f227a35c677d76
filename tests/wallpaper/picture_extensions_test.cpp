#include "wallpaper/picture_extensions.h"

#include <gtest/gtest.h>

namespace vistorra {
namespace {

TEST(PictureExtensionSet, HoldsTheThirtyNineExtensionsSorted)
{
    const std::vector<std::string> expected{
        ".BMP", ".BW",  ".CEL", ".CUT", ".DIB",  ".EMF", ".EPS", ".FAX", ".ICB", ".ICO",  ".JFIF", ".JPE", ".JPEG",
        ".JPG", ".PBM", ".PCC", ".PCD", ".PCX",  ".PDD", ".PGM", ".PIC", ".PNG", ".PPM",  ".PSD",  ".PSP", ".RGB",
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
        {"photo.jpg", true},      {"photo.JPG", true},  {"Photo.Jpeg", true},  {"photo.txt.jpg", true},
        {".png", true},           {"saver.scr", true},  {"x.RGBA", true},      {"x.bw", true},
        {"anim.gif", false},      {"photo", false},     {"photo.", false},     {"photo.jpg.txt", false},
        {".", false},             {"..", false},        {"x.jpgg", false},     {"x.jfif2", false},
        {"x.j", false},           {"", false},          {"фото.ЈРG", false},   {"x.tiff", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsPictureName(c.name, set), c.picture) << c.name;
    }
}

} // namespace
} // namespace vistorra
