// The X11 root window's wallpaper on monitors side by side, read back from the root window of
// servers that lay them out: Xephyr's Xinerama heads inside an Xvfb, and Xorg's dummy driver
// with RandR monitors set by xrandr; and the wallpaper painted again when RandR changes the
// screen (Xvfb).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bmp_builder.h"
#include "shells/linux/monitor_layout.h"
#include "shells/linux/x11_root_shell.h"
#include "support/child.h"
#include "support/temp_dir.h"
#include "x11_observer.h"

namespace vistorra {
namespace {

using testing::Child;
using testing::Observer;
using testing::TempDir;
using testing::XServer;
using testing::Xvfb;

constexpr int kPictureWidth = 20;
constexpr int kPictureHeight = 10;

// Left half red, right half blue, with a green pixel at (1, 1).
std::uint32_t marked(std::int32_t x, std::int32_t y)
{
    if (x == 1 && y == 1) {
        return 0x00FF00;
    }
    return x < kPictureWidth / 2 ? 0xFF0000 : 0x0000FF;
}

EnvironmentReader environmentWith(std::string display)
{
    return [display](const char* name) { return std::string(name) == "DISPLAY" ? display : std::string(); };
}

// The picture's corners where it lands centred on each monitor, and black just outside them
// and at the monitors' corners.
void expectCentredOnEach(const Observer& o, const std::vector<MonitorRect>& monitors)
{
    for (const MonitorRect& m : monitors) {
        SCOPED_TRACE(::testing::Message() << "monitor at " << m.x << "," << m.y << " " << m.width << "x" << m.height);
        const int left = static_cast<int>(m.x + (m.width - kPictureWidth) / 2);
        const int top = static_cast<int>(m.y + (m.height - kPictureHeight) / 2);
        EXPECT_EQ(o.pixel(0, left, top), 0xFF0000u);
        EXPECT_EQ(o.pixel(0, left + 1, top + 1), 0x00FF00u);
        EXPECT_EQ(o.pixel(0, left + kPictureWidth - 1, top + kPictureHeight - 1), 0x0000FFu);
        EXPECT_EQ(o.pixel(0, left - 1, top), 0u);
        EXPECT_EQ(o.pixel(0, left + kPictureWidth, top + kPictureHeight - 1), 0u);
        EXPECT_EQ(o.pixel(0, left, top + kPictureHeight), 0u);
        EXPECT_EQ(o.pixel(0, static_cast<int>(m.x), static_cast<int>(m.y)), 0u);
        EXPECT_EQ(o.pixel(0, static_cast<int>(m.x + m.width - 1), static_cast<int>(m.y + m.height - 1)), 0u);
    }
}

void showMarkedPicture(const std::string& display, const TempDir& dir)
{
    const auto file = dir.write("Orravist.bmp", testing::bmp24(kPictureWidth, kPictureHeight, marked));
    const auto shell = makeX11RootShellFactory(environmentWith(display))->create();
    shell->setWallpaper(file.string());
    shell->applyChanges();
}

// Runs a client such as xrandr against display; true when it ends with status 0.
bool run(const std::string& display, const std::vector<std::string>& argv)
{
    Child client(argv, {"DISPLAY=" + display});
    return client.wait(std::chrono::seconds(60)) == 0;
}

TEST(X11RootMonitors, XephyrHeadsSideBySideEachShowThePictureCentred)
{
    // Xephyr's RandR reports one monitor, the first screen's; its Xinerama heads cover the root.
    Xvfb host({"3000x1000x24"});
    ASSERT_FALSE(host.display().empty()) << "Xvfb did not start";
    XServer nested({"Xephyr", "+xinerama", "-screen", "1280x800+0+0", "-screen", "1280x800+1280+0"},
                   {"DISPLAY=" + host.display()});
    ASSERT_FALSE(nested.display().empty()) << "Xephyr did not start";
    TempDir dir;
    showMarkedPicture(nested.display(), dir);

    Observer o(nested.display());
    ASSERT_TRUE(o.ok());
    expectCentredOnEach(o, {{0, 0, 1280, 800}, {1280, 0, 1280, 800}});
    // The middle of the whole root, where a picture centred across the seam would be, is black.
    EXPECT_EQ(o.pixel(0, 1280, 400), 0u);
    EXPECT_EQ(o.pixmapSize(o.property(0, "_XROOTPMAP_ID")), (std::pair{2560, 800}));
}

// Xorg with the dummy video driver, one output of 3840 x 800, and no input devices of the
// machine's own.
class DummyXorg {
public:
    explicit DummyXorg(const TempDir& dir)
    {
        const auto config = dir.write("dummy.conf", R"(Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 64000
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
    Modeline "3840x800" 200.0 3840 3848 3856 3864 800 801 802 803
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual 3840 800
        Modes "3840x800"
    EndSubSection
EndSection
)");
        server_ = std::make_unique<XServer>(std::vector<std::string>{
            "Xorg", "-config", config.string(), "-logfile", (dir.path() / "xorg.log").string(), "-novtswitch"});
    }
    const std::string& display() const { return server_->display(); }

private:
    std::unique_ptr<XServer> server_;
};

TEST(X11RootMonitors, MonitorsSetWithXrandrOnXorgEachShowThePictureCentred)
{
    TempDir dir;
    DummyXorg xorg(dir);
    ASSERT_FALSE(xorg.display().empty()) << "Xorg with the dummy driver did not start: " << dir.path() / "xorg.log";
    const struct {
        const char* name;
        std::vector<MonitorRect> monitors;
    } cases[] = {
        {"two of unequal width", {{0, 0, 1280, 800}, {1280, 0, 2560, 800}}},
        {"three", {{0, 0, 1280, 800}, {1280, 0, 1280, 800}, {2560, 0, 1280, 800}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"A", "B", "C"}) {
            run(xorg.display(), {"xrandr", "--delmonitor", name}); // fails for a monitor not set
        }
        for (std::size_t i = 0; i < c.monitors.size(); ++i) {
            const MonitorRect& m = c.monitors[i];
            const std::string geometry = std::to_string(m.width) + "/300x" + std::to_string(m.height) + "/200+" +
                                         std::to_string(m.x) + "+" + std::to_string(m.y);
            // The first takes the output, so that the output's own monitor goes.
            ASSERT_TRUE(run(xorg.display(), {"xrandr", "--setmonitor", std::string(1, static_cast<char>('A' + i)),
                                             geometry, i == 0 ? "DUMMY0" : "none"}));
        }
        showMarkedPicture(xorg.display(), dir);
        Observer o(xorg.display());
        ASSERT_TRUE(o.ok());
        expectCentredOnEach(o, c.monitors);
        EXPECT_EQ(o.pixmapSize(o.property(0, "_XROOTPMAP_ID")), (std::pair{3840, 800}));
    }
}

// Waits, within a generous bound, until the published pixmap has the given size.
bool publishedSizeBecomes(const Observer& o, std::pair<int, int> size)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (o.pixmapSize(o.property(0, "_XROOTPMAP_ID")) == size) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(X11RootMonitors, AScreenResizedByRandrIsPaintedAgainFromThePictureInMemory)
{
    Xvfb x({"1280x800x24"});
    ASSERT_FALSE(x.display().empty());
    TempDir dir;
    const auto file = dir.write("Orravist.bmp", testing::bmp24(kPictureWidth, kPictureHeight, marked));
    const auto shell = makeX11RootShellFactory(environmentWith(x.display()))->create();
    shell->setPreparedPicture(std::make_shared<const Bitmap>(testing::bitmap24(kPictureWidth, kPictureHeight, marked)));
    shell->setWallpaper(file.string());
    shell->applyChanges();
    Observer o(x.display());
    ASSERT_TRUE(o.ok());
    expectCentredOnEach(o, {{0, 0, 1280, 800}});

    // The file is gone: what shows after the change comes from the picture the shell holds.
    std::filesystem::remove(file);
    ASSERT_TRUE(run(x.display(),
                    {"xrandr", "--newmode", "640x480", "25", "640", "648", "656", "664", "480", "481", "482", "483"}));
    ASSERT_TRUE(run(x.display(), {"xrandr", "--addmode", "screen", "640x480"}));
    ASSERT_TRUE(run(x.display(), {"xrandr", "--output", "screen", "--mode", "640x480", "--fb", "640x480"}));
    ASSERT_TRUE(publishedSizeBecomes(o, {640, 480}));
    expectCentredOnEach(o, {{0, 0, 640, 480}});

    ASSERT_TRUE(run(x.display(), {"xrandr", "--output", "screen", "--mode", "1280x800", "--fb", "1280x800"}));
    ASSERT_TRUE(publishedSizeBecomes(o, {1280, 800}));
    expectCentredOnEach(o, {{0, 0, 1280, 800}});
}

TEST(X11RootMonitors, ALayoutChangeAfterAnotherSetterLeavesItsWallpaper)
{
    Xvfb x({"1280x800x24"});
    ASSERT_FALSE(x.display().empty());
    TempDir dir;
    const auto shell = makeX11RootShellFactory(environmentWith(x.display()))->create();
    shell->setWallpaper(dir.write("Orravist.bmp", testing::solidBmp(8, 8, 0xFF0000)).string());
    shell->applyChanges();
    // Another program sets the root afterwards, as a setter of its own does.
    setX11RootWallpaper(x.display(), dir.write("other.bmp", testing::solidBmp(1280, 800, 0x00FF00)).string());
    Observer o(x.display());
    const xcb_pixmap_t others = o.property(0, "_XROOTPMAP_ID");

    ASSERT_TRUE(run(x.display(),
                    {"xrandr", "--newmode", "640x480", "25", "640", "648", "656", "664", "480", "481", "482", "483"}));
    ASSERT_TRUE(run(x.display(), {"xrandr", "--addmode", "screen", "640x480"}));
    ASSERT_TRUE(run(x.display(), {"xrandr", "--output", "screen", "--mode", "640x480", "--fb", "640x480"}));
    // Nothing to wait for but time: a repaint would come within a tenth of a second of the
    // change. A slow machine can only hide the fault here, never fail a sound shell.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(o.property(0, "_XROOTPMAP_ID"), others);
    EXPECT_EQ(o.pixel(0, 320, 240), 0x00FF00u);
}

TEST(MonitorLayout, ThePickedLayoutCoversMostOfTheRoot)
{
    const std::vector<MonitorRect> halves{{0, 0, 100, 50}, {100, 0, 100, 50}};
    const std::vector<MonitorRect> whole{{0, 0, 200, 50}};
    const std::vector<MonitorRect> first{{0, 0, 100, 50}};
    const struct {
        const char* name;
        std::vector<MonitorRect> randr, xinerama, expected;
    } cases[] = {
        {"Xephyr: one RandR monitor, two heads", first, halves, halves},
        {"monitors set by xrandr show in both", halves, halves, halves},
        {"as much covered: RandR's", whole, halves, whole},
        {"RandR alone", halves, {}, halves},
        {"Xinerama alone", {}, halves, halves},
        {"none: the whole root", {}, {}, whole},
        {"cut to the root, empty ones dropped",
         {{-10, -10, 60, 70}, {150, 0, 100, 50}, {300, 0, 10, 10}},
         {},
         {{0, 0, 50, 50}, {150, 0, 50, 50}}},
        {"mirrored monitors count once",
         {{0, 0, 200, 50}, {0, 0, 200, 50}},
         halves,
         {{0, 0, 200, 50}, {0, 0, 200, 50}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chooseMonitorLayout(c.randr, c.xinerama, 200, 50), c.expected) << c.name;
    }
}

} // namespace
} // namespace vistorra
