#include "shells/dbus_test_support.h"

#include "support/session_bus_config.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace vistorra::testing {

CommandResult runCommand(const std::vector<std::string>& argv)
{
    std::vector<gchar*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<gchar*>(a.c_str()));
    }
    args.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint wait = 0;
    CommandResult result;
    if (g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &wait,
                     nullptr)) {
        result.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    }
    result.out = out ? out : "";
    result.err = err ? err : "";
    g_free(out);
    g_free(err);
    return result;
}

BareBus::BareBus()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vistorra-bus-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    folder_ = pattern;
    const std::string config = writeSessionBusConfig(folder_);
    const std::string configArgument = "--config-file=" + config;
    const gchar* argv[] = {"dbus-daemon", configArgument.c_str(), "--nofork", "--print-address=1", nullptr};
    gint out = -1;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                  &pid_, nullptr, &out, nullptr, nullptr)) {
        throw std::runtime_error("cannot start dbus-daemon");
    }
    char c = 0;
    while (::read(out, &c, 1) == 1 && c != '\n') {
        address_ += c;
    }
    ::close(out);
}

BareBus::~BareBus()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name)
{
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    if (value) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv()
{
    if (had_) {
        ::setenv(name_.c_str(), old_.c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

void writeSolidBmp(const std::string& path, int width, int height, unsigned char red, unsigned char green,
                   unsigned char blue)
{
    const int stride = (width * 3 + 3) / 4 * 4;
    const std::uint32_t imageSize = static_cast<std::uint32_t>(stride * height);
    std::string file;
    const auto u16 = [&](std::uint32_t v) {
        file += static_cast<char>(v & 0xFF);
        file += static_cast<char>((v >> 8) & 0xFF);
    };
    const auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    file += "BM";
    u32(54 + imageSize);
    u32(0);
    u32(54);
    u32(40);
    u32(static_cast<std::uint32_t>(width));
    u32(static_cast<std::uint32_t>(height));
    u16(1);
    u16(24);
    u32(0);
    u32(imageSize);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (int y = 0; y < height; ++y) {
        std::string row;
        for (int x = 0; x < width; ++x) {
            row += static_cast<char>(blue);
            row += static_cast<char>(green);
            row += static_cast<char>(red);
        }
        row.resize(static_cast<std::size_t>(stride), '\0');
        file += row;
    }
    const std::string temporary = path + ".new";
    std::ofstream(temporary, std::ios::binary) << file;
    std::filesystem::rename(temporary, path);
}

unsigned long long inodeOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<unsigned long long>(info.st_ino) : 0;
}

} // namespace vistorra::testing
