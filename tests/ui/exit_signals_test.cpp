// The programs end as "Выход" ends them when the session asks them to: SIGTERM (log-out,
// `systemctl --user stop`, `kill`), SIGINT and SIGHUP give exit status 0, between changes and
// while a picture is being prepared. Both run in a folder of their own on Xvfb, changing the
// wallpaper at every tick.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/child.h"
#include "support/temp_dir.h"
#include "support/tiny_bmp.h"
#include "x_session.h"

namespace vistorra {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::waitUntil;

// A PostScript program that never ends: drawn in the sandbox, it holds a preparation until
// the sandbox's time limit, with the sandbox a child process of the program meanwhile.
constexpr const char* kEndlessEps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n{ } loop\n";

struct SignalCase {
    const char* program; // file name in the build's src folder
    int signal;
    bool whilePreparing;
};

std::string caseName(const ::testing::TestParamInfo<SignalCase>& info)
{
    std::string name = info.param.program;
    std::erase(name, '-');
    name += info.param.signal == SIGTERM ? "Term" : info.param.signal == SIGINT ? "Int" : "Hup";
    return name + (info.param.whilePreparing ? "WhilePreparing" : "BetweenChanges");
}

// Whether process pid has a descendant process of that name: bwrap is the sandbox a
// preparation draws PostScript in, under the sandbox's keeper.
bool hasDescendant(pid_t pid, const std::string& name, int depth = 3)
{
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream children(task.path() / "children");
        for (std::string child; children >> child;) {
            std::ifstream comm("/proc/" + child + "/comm");
            std::string command;
            if ((std::getline(comm, command) && command == name) ||
                (depth > 1 && hasDescendant(std::stoi(child), name, depth - 1))) {
                return true;
            }
        }
    }
    return false;
}

class ExitSignals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(ExitSignals, EndTheProgramAsExitDoesWithStatusZero)
{
    const SignalCase& c = GetParam();
    testing::ExportedXvfb xvfb;
    ASSERT_TRUE(xvfb.ok());
    TempDir dir;
    if (c.whilePreparing) {
        dir.write("pictures/endless.eps", kEndlessEps);
    } else {
        dir.write("pictures/a.bmp", testing::tinyBmp(10, 20, 30));
    }
    dir.write("folder.dat", dir.withSlash() + "pictures\r\n");
    dir.write("Init.ini", "[System]\r\nInterval=0:00:00\r\nCheckStartChange=1\r\n"
                          "[TFormSettingDirectoryStorage]\r\nCount=1\r\nItem0=1\r\n");

    testing::Child program({std::string(VISTORRA_PROGRAMS) + "/" + c.program},
                           {"XDG_CURRENT_DESKTOP=", "DESKTOP_SESSION=", "WAYLAND_DISPLAY="}, true, dir.path().string());
    ASSERT_TRUE(program.started());
    // Between changes: once the start-up change has written its file the program is running,
    // changing the wallpaper now and then. While preparing: the sandbox drawing the picture runs.
    const bool ready =
        c.whilePreparing ? waitUntil([&] { return hasDescendant(program.pid(), "bwrap"); }, std::chrono::seconds(60))
                         : waitUntil([&] { return fs::exists(dir.path() / "Orravist.bmp"); }, std::chrono::seconds(60));
    ASSERT_TRUE(ready) << (c.whilePreparing ? "no preparation started" : "the start-up change did not run");

    ::kill(program.pid(), c.signal);

    EXPECT_EQ(program.wait(std::chrono::seconds(30)), 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, ExitSignals,
                         ::testing::ValuesIn(std::vector<SignalCase>{
                             {"vistorra", SIGTERM, false},
                             {"vistorra", SIGINT, false},
                             {"vistorra", SIGHUP, false},
                             {"vistorra", SIGTERM, true},
                             {"vistorra", SIGINT, true},
                             {"vistorra", SIGHUP, true},
                             {"vistorra-headless", SIGTERM, false},
                             {"vistorra-headless", SIGINT, false},
                             {"vistorra-headless", SIGHUP, false},
                             {"vistorra-headless", SIGTERM, true},
                             {"vistorra-headless", SIGINT, true},
                             {"vistorra-headless", SIGHUP, true},
                         }),
                         caseName);

} // namespace
} // namespace vistorra
