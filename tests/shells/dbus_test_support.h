#pragma once
// Helpers for tests that run against the real session services: running a command and
// reading its output, a bus of our own without any services, and the prepared picture file.

#include <gio/gio.h>

#include <string>
#include <vector>

namespace vistorra::testing {

struct CommandResult {
    int status = -1; // exit status, or -1 when it could not run or was killed
    std::string out;
    std::string err;
};

// Runs argv (no shell) and waits for it.
CommandResult runCommand(const std::vector<std::string>& argv);

// A session bus with no services to start on demand, for "the service is not installed".
class BareBus {
public:
    BareBus();
    ~BareBus();
    BareBus(const BareBus&) = delete;
    BareBus& operator=(const BareBus&) = delete;
    const std::string& address() const { return address_; }

private:
    GPid pid_ = 0;
    std::string folder_;
    std::string address_;
};

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

// A 24-bit BMP file of one colour, written as the program writes the prepared picture: a new
// file renamed over the old one.
void writeSolidBmp(const std::string& path, int width, int height, unsigned char red, unsigned char green,
                   unsigned char blue);

// The inode of path, or 0; two names of one file share it.
unsigned long long inodeOf(const std::string& path);

} // namespace vistorra::testing
