// The LXQt shell against pcmanfm-qt's desktop on Xvfb with a private session bus.
#include "shells/linux/lxqt_shell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <xcb/xcb.h>

#include "bmp_builder.h"
#include "shells/linux/child_process.h"
#include "support/child.h"
#include "support/temp_dir.h"

namespace vistorra {
namespace {

using namespace std::chrono_literals;
using testing::Child;
using testing::TempDir;

constexpr std::uint32_t kDesktopColour = 0x102030;

// The colour at (x, y) of the screen, windows included, as 0xRRGGBB.
std::uint32_t screenPixel(const std::string& display, int x, int y)
{
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    std::uint32_t colour = 0xDEADBEEF;
    if (xcb_connection_has_error(c) == 0) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(x),
                                              static_cast<std::int16_t>(y), 1, 1, ~0u),
                                nullptr),
            &std::free);
        if (image && xcb_get_image_data_length(image.get()) >= 4) {
            const std::uint8_t* d = xcb_get_image_data(image.get());
            colour = static_cast<std::uint32_t>(d[2]) << 16 | d[1] << 8 | d[0];
        }
    }
    xcb_disconnect(c);
    return colour;
}

bool waitForPixel(const std::string& display, int x, int y, std::uint32_t colour)
{
    for (int i = 0; i < 100; ++i) {
        if (screenPixel(display, x, y) == colour) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

TEST(LxqtShell, HandsTheWallpaperToPcmanfmQtsDesktopEvenForTheSamePath)
{
    if (!programInPath("pcmanfm-qt") || !programInPath("dbus-daemon")) {
        GTEST_SKIP() << "pcmanfm-qt or dbus-daemon is not installed (scripts/setup installs them)";
    }
    testing::SessionBus bus;
    testing::Xvfb x({"320x240x24"});
    ASSERT_FALSE(bus.address().empty()) << "no session bus";
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    TempDir home;
    // The desktop's own settings: a plain colour, pictures centred at their own size (an LXQt
    // session's profile shows wallpapers; pcmanfm-qt's bare default shows none).
    home.write("config/pcmanfm-qt/default/settings.conf",
               "[Desktop]\nWallpaperMode=center\nBgColor=#102030\nShowHidden=false\n");
    home.mkdir("runtime");
    std::filesystem::permissions(home.path() / "runtime", std::filesystem::perms::owner_all);
    const std::map<std::string, std::string> session = {
        {"DISPLAY", x.display()},
        {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
        {"HOME", home.path().string()},
        {"XDG_CONFIG_HOME", (home.path() / "config").string()},
        {"XDG_RUNTIME_DIR", (home.path() / "runtime").string()},
    };
    std::vector<std::string> variables{"QT_QPA_PLATFORM=xcb"};
    for (const auto& [name, value] : session) {
        variables.push_back(name + "=" + value);
    }
    Child desktop({"pcmanfm-qt", "--desktop"}, variables);
    ASSERT_TRUE(waitForPixel(x.display(), 5, 5, kDesktopColour)) << "pcmanfm-qt's desktop did not appear";
    ASSERT_TRUE(pcmanfmDesktopRunning("/proc"));

    const auto file = home.write("Orravist.bmp", testing::solidBmp(64, 48, 0xFF0000));
    const auto factory = makeLxqtShellFactory([&](const char* name) {
        const auto it = session.find(name);
        return it == session.end() ? std::string() : it->second;
    });
    auto shell = factory->create();
    shell->setWallpaper(file.string());
    shell->applyChanges();
    EXPECT_TRUE(waitForPixel(x.display(), 160, 120, 0xFF0000));
    EXPECT_EQ(screenPixel(x.display(), 5, 5), kDesktopColour);

    home.write("Orravist.bmp", testing::solidBmp(64, 48, 0x00FF00));
    shell = factory->create();
    shell->setWallpaper(file.string());
    shell->applyChanges();
    EXPECT_TRUE(waitForPixel(x.display(), 160, 120, 0x00FF00));
}

} // namespace
} // namespace vistorra
