// Every file under tests/data/<family>/crashers/, of every decoder family: preparing it fails
// with a PictureError and leaves the previous prepared file as it was, and the decoder that
// its extension selects leaves no picture behind. Where the file's name begins with an error
// ("truncated-", "corrupt-", "unsupported-", "toolarge-"), that is the error it must give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/system_files.h"
#include "codecs/format_registry.h"
#include "picture_compare.h"
#include "support/temp_dir.h"
#include "wallpaper/prepare.h"

namespace vistorra {
namespace {

namespace fs = std::filesystem;

const fs::path kData = VISTORRA_TEST_DATA;

std::optional<DecodeStatus> statusNamedBy(std::string_view fileName)
{
    const struct {
        std::string_view prefix;
        DecodeStatus status;
    } kPrefixes[] = {{"truncated-", DecodeStatus::Truncated},
                     {"corrupt-", DecodeStatus::Corrupt},
                     {"unsupported-", DecodeStatus::Unsupported},
                     {"toolarge-", DecodeStatus::TooLarge}};
    for (const auto& p : kPrefixes) {
        if (fileName.starts_with(p.prefix)) {
            return p.status;
        }
    }
    return std::nullopt;
}

// "<family>/crashers/<file>" for every crasher of every family, sorted.
std::vector<std::string> everyCrasher()
{
    std::vector<std::string> files;
    for (const auto& family : fs::directory_iterator(kData)) {
        const fs::path folder = family.path() / "crashers";
        if (!fs::is_directory(folder)) {
            continue;
        }
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                files.push_back((family.path().filename() / "crashers" / entry.path().filename()).generic_string());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

class Crasher : public ::testing::TestWithParam<std::string> {};

TEST_P(Crasher, FailsWithItsErrorAndLeavesThePreparedFileAlone)
{
    const fs::path source = kData / GetParam();
    const std::optional<DecodeStatus> named = statusNamedBy(source.filename().string());

    const FormatRow* format = findFormat(source.extension().string().substr(1));
    ASSERT_NE(format, nullptr) << "a crasher's extension is a picture extension";
    Bitmap bitmap;
    const DecodeStatus decoded = format->decode(testing::readBytes(source.string()), {}, bitmap);
    EXPECT_NE(decoded, DecodeStatus::Ok);
    EXPECT_TRUE(bitmap.empty());
    if (named) {
        EXPECT_EQ(decoded, *named);
    }

    const testing::TempDir dir;
    dir.write(kPreparedFileName, "previous picture");
    SystemFiles files;
    try {
        PrepareWallpaperBitmap(files, source.string(), dir.withSlash());
        ADD_FAILURE() << "prepared without an error";
    } catch (const PictureError& e) {
        if (named) {
            EXPECT_EQ(e.status(), *named);
        }
    }
    EXPECT_EQ(dir.read(kPreparedFileName), "previous picture");
}

INSTANTIATE_TEST_SUITE_P(All, Crasher, ::testing::ValuesIn(everyCrasher()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             name.erase(name.find("/crashers"), std::string_view("/crashers").size());
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });

TEST(Crashers, EveryFamilyWithCrashersIsFound)
{
    const std::vector<std::string> files = everyCrasher();
    for (const char* family : {"bmp", "ico", "jpeg", "png", "tiff", "eps", "tga", "pcx", "pnm", "sgi", "rla",
                               "autodesk", "psd", "psp", "pcd", "cut"}) {
        EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const std::string& f) {
            return f.starts_with(std::string(family) + "/");
        })) << family;
    }
}

} // namespace
} // namespace vistorra
