// The sway shell against a real headless sway, run as an unprivileged user (sway refuses to
// run as root), checked by grim's screenshots.
#include "shells/linux/sway_shell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

#include "bmp_builder.h"
#include "shells/linux/child_process.h"
#include "support/child.h"
#include "support/temp_dir.h"

namespace vistorra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Child;
using testing::TempDir;

constexpr const char* kTestUser = "vistorra-test";
constexpr int kWidth = 320;
constexpr int kHeight = 240;

class HeadlessSway {
public:
    HeadlessSway()
    {
        if (::geteuid() != 0) {
            problem_ = "needs root to run sway as " + std::string(kTestUser);
            return;
        }
        for (const char* program : {"sway", "grim", "swaybg", "setpriv"}) {
            if (!programInPath(program)) {
                problem_ = std::string(program) + " is not installed (scripts/setup installs it)";
                return;
            }
        }
        // The user is looked up once the script has ended: on a new machine it is the script
        // that makes it.
        Child setup({"bash", std::string(VISTORRA_TEST_SCRIPTS) + "/setup_test_user.sh", kTestUser}, {}, false);
        const bool madeUser = setup.wait(120s) == 0;
        const passwd* user = madeUser ? ::getpwnam(kTestUser) : nullptr;
        if (!user) {
            failure_ = "cannot make the test user";
            return;
        }
        uid_ = user->pw_uid;
        gid_ = user->pw_gid;
        std::string pattern = (fs::temp_directory_path() / "vistorra-sway-XXXXXX").string();
        runtime_ = ::mkdtemp(pattern.data());
        std::ofstream(runtime_ / "config") << "output * resolution " << kWidth << "x" << kHeight << "\n";
        if (::chown(runtime_.c_str(), uid_, gid_) != 0) {
            failure_ = "cannot hand the runtime folder to the test user";
            return;
        }
        sway_ = Child(asUser({"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
                              "SWAYSOCK=" + socket(), "sway", "-c", (runtime_ / "config").string()}));
        // A loaded machine may take long to start it: the bound is for a sway that never will.
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        while ((waylandDisplay_.empty() || !fs::exists(socket())) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
            for (const auto& entry : fs::directory_iterator(runtime_)) {
                const std::string name = entry.path().filename().string();
                if (name.starts_with("wayland-") && !name.ends_with(".lock")) {
                    waylandDisplay_ = name;
                }
            }
        }
        if (waylandDisplay_.empty() || !fs::exists(socket())) {
            failure_ = "headless sway did not start within 90 s";
        }
    }
    ~HeadlessSway()
    {
        sway_.stop();
        std::error_code ignored;
        fs::remove_all(runtime_, ignored);
    }

    // Why the test cannot run here (not root, a program missing): it is skipped.
    const std::string& problem() const { return problem_; }
    // Why sway could not be set up where it should have been: the test fails.
    const std::string& failure() const { return failure_; }
    std::string socket() const { return (runtime_ / "ipc.sock").string(); }
    const std::string& waylandDisplay() const { return waylandDisplay_; }
    const fs::path& runtime() const { return runtime_; }

    // The colour of screen pixel (x, y) as 0xRRGGBB, by grim.
    std::uint32_t pixel(int x, int y) const
    {
        const fs::path shot = runtime_ / "shot.ppm";
        fs::remove(shot);
        Child grim(asUser({"WAYLAND_DISPLAY=" + waylandDisplay_, "grim", "-t", "ppm", shot.string()}));
        if (grim.wait(20s) != 0) {
            return 0xDEADBEEF;
        }
        std::ifstream in(shot, std::ios::binary);
        std::string magic;
        int width = 0, height = 0, maxValue = 0;
        in >> magic >> width >> height >> maxValue;
        in.get();
        if (magic != "P6" || maxValue != 255 || x >= width || y >= height) {
            return 0xDEADBEEF;
        }
        in.seekg(static_cast<std::streamoff>(y * width + x) * 3, std::ios::cur);
        unsigned char rgb[3] = {};
        in.read(reinterpret_cast<char*>(rgb), 3);
        return static_cast<std::uint32_t>(rgb[0]) << 16 | rgb[1] << 8 | rgb[2];
    }

    // Polls until the pixel has the colour (the wallpaper appears once swaybg has drawn).
    bool waitForPixel(int x, int y, std::uint32_t colour) const
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (pixel(x, y) == colour) {
                return true;
            }
            std::this_thread::sleep_for(250ms);
        }
        return false;
    }

private:
    std::vector<std::string> asUser(std::vector<std::string> command) const
    {
        std::vector<std::string> argv{"setpriv",
                                      "--reuid=" + std::to_string(uid_),
                                      "--regid=" + std::to_string(gid_),
                                      "--clear-groups",
                                      "--",
                                      "env",
                                      "-i",
                                      "PATH=/usr/local/bin:/usr/bin:/bin",
                                      "HOME=" + runtime_.string(),
                                      "XDG_RUNTIME_DIR=" + runtime_.string()};
        argv.insert(argv.end(), command.begin(), command.end());
        return argv;
    }

    std::string problem_;
    std::string failure_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    fs::path runtime_;
    std::string waylandDisplay_;
    Child sway_;
};

// Left half red, right half blue, at the output's size, so "fill" shows it unscaled.
std::string halves(std::uint32_t left, std::uint32_t right)
{
    return testing::bmp24(kWidth, kHeight, [=](std::int32_t x, std::int32_t) { return x < kWidth / 2 ? left : right; });
}

// A folder the unprivileged compositor can read.
class ReadableDir : public TempDir {
public:
    ReadableDir()
    {
        fs::permissions(path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    }
};

TEST(SwayShell, SetsTheBackgroundThroughSwaysSocketEvenForTheSamePath)
{
    HeadlessSway sway;
    if (!sway.problem().empty()) {
        GTEST_SKIP() << sway.problem();
    }
    ASSERT_TRUE(sway.failure().empty()) << sway.failure();
    ReadableDir dir;
    const auto file = dir.write("Orravist.bmp", halves(0xFF0000, 0x0000FF));
    const auto factory = makeSwayShellFactory(
        [&](const char* name) { return std::string(name) == "SWAYSOCK" ? sway.socket() : std::string(); });

    auto shell = factory->create();
    shell->setWallpaper(file.string());
    shell->applyChanges();
    EXPECT_TRUE(sway.waitForPixel(10, 120, 0xFF0000));
    EXPECT_TRUE(sway.waitForPixel(310, 120, 0x0000FF));

    dir.write("Orravist.bmp", halves(0x00FF00, 0xFFFFFF));
    shell = factory->create();
    shell->setWallpaper(file.string());
    shell->applyChanges();
    EXPECT_TRUE(sway.waitForPixel(10, 120, 0x00FF00));
    EXPECT_TRUE(sway.waitForPixel(310, 120, 0xFFFFFF));

    // A missing file is not handed on (sway would accept it and show nothing).
    shell = factory->create();
    shell->setWallpaper((dir.path() / "missing.bmp").string());
    EXPECT_NO_THROW(shell->applyChanges());
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(sway.pixel(10, 120), 0x00FF00u);

    EXPECT_THROW(runSwayCommand(sway.socket(), "no-such-command"), ShellError);
    EXPECT_NO_THROW(runSwayCommand(sway.socket(), swayBackgroundCommand(file.string())));
}

TEST(SwayShell, StartsSwaybgOnAWaylandCompositorWithoutSwaysSocket)
{
    HeadlessSway sway;
    if (!sway.problem().empty()) {
        GTEST_SKIP() << sway.problem();
    }
    ASSERT_TRUE(sway.failure().empty()) << sway.failure();
    ReadableDir dir;
    const auto file = dir.write("Orravist.bmp", halves(0xFF0000, 0x0000FF));
    const auto factory = makeSwayShellFactory([&](const char* name) {
        const std::string n = name;
        return n == "WAYLAND_DISPLAY" ? sway.waylandDisplay() : n == "XDG_RUNTIME_DIR" ? sway.runtime().string() : "";
    });
    for (std::uint32_t colour : {0xFF0000u, 0x00FF00u, 0xFFFF00u}) {
        dir.write("Orravist.bmp", halves(colour, 0x0000FF));
        const auto shell = factory->create();
        shell->setWallpaper(file.string());
        shell->applyChanges();
        EXPECT_TRUE(sway.waitForPixel(10, 120, colour)) << std::hex << colour;
    }
}

} // namespace
} // namespace vistorra
