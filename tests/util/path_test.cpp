// The path rules of both systems, whichever one the test runs on.
#include "util/path.h"

#include <gtest/gtest.h>

namespace vistorra::path {
namespace {

constexpr Style P = Style::Posix;
constexpr Style W = Style::Windows;

TEST(Path, JoinsWithOneSeparatorAndKeepsARootsOwn)
{
    const struct {
        Style style;
        std::string_view folder, name, joined;
    } cases[] = {
        {P, "/a", "b", "/a/b"},      {P, "/a/", "b", "/a/b"},       {P, "/", "b", "/b"},
        {P, "", "b", "b"},           {P, "/a\\", "b", "/a\\/b"},    {W, "C:\\a", "b", "C:\\a\\b"},
        {W, "C:\\", "b", "C:\\b"},   {W, "C:\\a/", "b", "C:\\a/b"}, {W, "\\\\srv\\share", "b", "\\\\srv\\share\\b"},
        {W, "C:\\a", "", "C:\\a\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(join(c.folder, c.name, c.style), c.joined) << c.folder << " + " << c.name;
    }
}

TEST(Path, AFolderEndsInOneSeparatorAndARootKeepsItsOwn)
{
    const struct {
        Style style;
        std::string folder, withSeparator;
    } cases[] = {
        {P, "/tmp", "/tmp/"},    {P, "/tmp/", "/tmp/"},
        {P, "/", "/"},           {P, "", ""},
        {W, "C:\\", "C:\\"},     {W, "C:\\x", "C:\\x\\"},
        {W, "Z:\\a/", "Z:\\a/"}, {W, "\\\\srv\\share", "\\\\srv\\share\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(withTrailingSeparator(c.folder, c.style), c.withSeparator) << c.folder;
    }
    EXPECT_EQ(separator(P), '/');
    EXPECT_EQ(separator(W), '\\');
}

TEST(Path, TakesTheBaseNameAndItsExtension)
{
    const struct {
        Style style;
        std::string_view path, base, extension;
    } cases[] = {
        {P, "/a/photo.JPG", "photo.JPG", "JPG"},
        {P, "/a.d/photo", "photo", ""},
        {P, "a.b.png", "a.b.png", "png"},
        {P, "/a/photo.", "photo.", ""},
        {P, "/a/.png", ".png", "png"},
        {P, "/a\\b.png", "a\\b.png", "png"},
        {P, "/a/", "", ""},
        {W, "C:\\a\\photo.jpg", "photo.jpg", "jpg"},
        {W, "C:\\a.d\\photo", "photo", ""},
        {W, "C:/a/photo.tif", "photo.tif", "tif"},
        {W, "C:photo.bmp", "photo.bmp", "bmp"},
        {W, "C:\\Orravist.bmp", "Orravist.bmp", "bmp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(baseName(c.path, c.style), c.base) << c.path;
        EXPECT_EQ(extension(c.path, c.style), c.extension) << c.path;
    }
}

} // namespace
} // namespace vistorra::path
