// The X11 root window shell against a real X server (Xvfb).
#include "shells/linux/x11_root_shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <xcb/xcb.h>

#include "bmp_builder.h"
#include "support/child.h"
#include "support/temp_dir.h"
#include "x11_observer.h"

namespace vistorra {
namespace {

using testing::TempDir;
using testing::Xvfb;

using testing::Observer;

EnvironmentReader environmentWith(std::string display)
{
    return [display](const char* name) { return std::string(name) == "DISPLAY" ? display : std::string(); };
}

// Left half red, right half blue, with a green pixel at (1, 1).
std::uint32_t halves(std::int32_t x, std::int32_t y, std::int32_t width)
{
    if (x == 1 && y == 1) {
        return 0x00FF00;
    }
    return x < width / 2 ? 0xFF0000 : 0x0000FF;
}

TEST(X11RootShell, ShowsThePictureCentredOnEveryScreenAndPublishesThePixmap)
{
    Xvfb x({"64x48x24", "40x30x24"});
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    TempDir dir;
    const auto file =
        dir.write("Orravist.bmp", testing::bmp24(20, 10, [](auto px, auto py) { return halves(px, py, 20); }));

    const auto factory = makeX11RootShellFactory(environmentWith(x.display()));
    const auto shell = factory->create();
    shell->setWallpaper(file.string());
    shell->applyChanges();

    Observer o(x.display());
    ASSERT_TRUE(o.ok());
    // Screen 0 is 64x48: the picture's corner lands at (22, 19); screen 1 (40x30) at (10, 10).
    const struct {
        int screen, left, top, width, height;
    } screens[] = {{0, 22, 19, 64, 48}, {1, 10, 10, 40, 30}};
    for (const auto& s : screens) {
        SCOPED_TRACE(s.screen);
        EXPECT_EQ(o.pixel(s.screen, s.left, s.top), 0xFF0000u);
        EXPECT_EQ(o.pixel(s.screen, s.left + 1, s.top + 1), 0x00FF00u);
        EXPECT_EQ(o.pixel(s.screen, s.left + 19, s.top + 9), 0x0000FFu);
        EXPECT_EQ(o.pixel(s.screen, s.left - 1, s.top), 0u);
        EXPECT_EQ(o.pixel(s.screen, s.left + 20, s.top + 9), 0u);
        EXPECT_EQ(o.pixel(s.screen, s.left, s.top + 10), 0u);
        EXPECT_EQ(o.pixel(s.screen, 0, 0), 0u);

        const xcb_pixmap_t published = o.property(s.screen, "_XROOTPMAP_ID");
        EXPECT_NE(published, XCB_NONE);
        EXPECT_EQ(o.property(s.screen, "ESETROOT_PMAP_ID"), published);
        EXPECT_EQ(o.pixmapSize(published), (std::pair{s.width, s.height}));
    }
}

TEST(X11RootShell, ShowsANewPictureUnderTheSamePathAndCropsOneLargerThanTheScreen)
{
    Xvfb x({"32x32x24"});
    ASSERT_FALSE(x.display().empty());
    TempDir dir;
    const auto file = dir.write("Orravist.bmp", testing::solidBmp(8, 8, 0xFF0000));
    const auto factory = makeX11RootShellFactory(environmentWith(x.display()));
    Observer o(x.display());

    auto shell = factory->create();
    shell->setWallpaper(file.string());
    shell->applyChanges();
    EXPECT_EQ(o.pixel(0, 16, 16), 0xFF0000u);

    // A picture twice the screen's size, replaced under the same name: its middle shows.
    dir.write("Orravist.bmp", testing::bmp24(64, 64, [](auto px, auto py) {
                  return px == 16 && py == 16 ? 0xFFFFFFu : (px >= 16 && px < 48 ? 0x0000FFu : 0xFF0000u);
              }));
    shell = factory->create();
    shell->setWallpaper(file.string());
    shell->applyChanges();
    EXPECT_EQ(o.pixel(0, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(o.pixel(0, 31, 31), 0x0000FFu);
}

TEST(X11RootShell, FreesThePreviousPixmapSoManyChangesDoNotGrowTheServer)
{
    Xvfb x({"1920x1080x24"});
    ASSERT_FALSE(x.display().empty());
    TempDir dir;
    Observer o(x.display());
    const auto factory = makeX11RootShellFactory(environmentWith(x.display()));
    std::vector<xcb_pixmap_t> pixmaps;
    long rssAfterFirstChanges = 0;
    constexpr int kChanges = 30;
    for (int i = 0; i < kChanges; ++i) {
        const std::uint32_t colour = (i % 2 ? 0x00FF00u : 0x0000FFu) | static_cast<std::uint32_t>(i) << 16;
        const auto file = dir.write("Orravist.bmp", testing::solidBmp(1920, 1080, colour));
        const auto shell = factory->create();
        shell->setWallpaper(file.string());
        shell->applyChanges();
        ASSERT_EQ(o.pixel(0, 960, 540), colour) << "change " << i;
        pixmaps.push_back(o.property(0, "_XROOTPMAP_ID"));
        if (i == 2) {
            rssAfterFirstChanges = x.server().residentKib();
        }
    }
    // Only the last pixmap is alive: each setter's was freed by the next one. (The server
    // hands a killed client's ids to a later client, so an old id may name the newest pixmap.)
    EXPECT_EQ(o.pixmapSize(pixmaps.back()), (std::pair{1920, 1080}));
    for (std::size_t i = 0; i + 1 < pixmaps.size(); ++i) {
        if (pixmaps[i] != pixmaps.back()) {
            EXPECT_EQ(o.pixmapSize(pixmaps[i]), (std::pair{0, 0})) << "pixmap of change " << i << " is still alive";
        }
    }
    EXPECT_GT(std::set<xcb_pixmap_t>(pixmaps.begin(), pixmaps.end()).size(), 1u);
    // A kept pixmap costs 8 MiB: 27 of them would be over 200 MiB. Without leaks the server
    // grows by 8 to 16 MiB here (its own buffers).
    const long growthKib = x.server().residentKib() - rssAfterFirstChanges;
    RecordProperty("xvfb_growth_kib", static_cast<int>(growthKib));
    EXPECT_LT(growthKib, 64 * 1024) << "the X server grew by " << growthKib << " KiB";
}

TEST(X11RootShell, CreateFailsWithoutAReachableDisplay)
{
    for (const char* display : {"", ":65001", "nohost.invalid:0"}) {
        const auto factory = makeX11RootShellFactory(environmentWith(display));
        EXPECT_THROW(factory->create(), ShellError) << display;
    }
}

TEST(X11RootShell, AFileItCannotShowLeavesTheWallpaperAndDoesNotThrowFromApply)
{
    Xvfb x({"16x16x24"});
    ASSERT_FALSE(x.display().empty());
    TempDir dir;
    const auto good = dir.write("good.bmp", testing::solidBmp(16, 16, 0x123456));
    const auto bad = dir.write("bad.bmp", "BM not really");
    setX11RootWallpaper(x.display(), good.string());
    EXPECT_THROW(setX11RootWallpaper(x.display(), bad.string()), ShellError);
    EXPECT_THROW(setX11RootWallpaper(x.display(), (dir.path() / "missing.bmp").string()), ShellError);

    const auto shell = makeX11RootShellFactory(environmentWith(x.display()))->create();
    shell->setWallpaper(bad.string());
    EXPECT_NO_THROW(shell->applyChanges());
    Observer o(x.display());
    EXPECT_EQ(o.pixel(0, 8, 8), 0x123456u);
}

TEST(X11RootShell, RefusesAScreenThatIsNotTrueColour)
{
    Xvfb x({"16x16x8"});
    ASSERT_FALSE(x.display().empty());
    TempDir dir;
    const auto file = dir.write("Orravist.bmp", testing::solidBmp(4, 4, 0xFF0000));
    EXPECT_THROW(setX11RootWallpaper(x.display(), file.string()), ShellError);
}

} // namespace
} // namespace vistorra
