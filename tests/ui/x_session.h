#pragma once
// The front end finds its X display and session bus in the environment, as the program does:
// these start the shared test servers (support/child.h) and point DISPLAY and
// DBUS_SESSION_BUS_ADDRESS at them while they live. Nothing uses a fixed display number,
// socket path or /tmp name.

#include <cstdlib>
#include <string>

#include "support/child.h"

namespace vistorra::testing {

class ExportedXvfb : public Xvfb {
public:
    ExportedXvfb() : Xvfb({"1024x768x24"})
    {
        if (ok()) {
            ::setenv("DISPLAY", display().c_str(), 1);
        }
    }
    bool ok() const { return !display().empty(); }
};

class ExportedSessionBus : public SessionBus {
public:
    ExportedSessionBus()
    {
        if (ok()) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", address().c_str(), 1);
        }
    }
    bool ok() const { return !address().empty(); }
};

} // namespace vistorra::testing
