#pragma once
// The wallpaper of LXQt: its desktop is pcmanfm-qt's, which takes a new wallpaper from a
// second pcmanfm-qt started with --set-wallpaper (it hands the request to the running one).

#include <memory>
#include <string>

#include "shells/linux/shells.h"

namespace vistorra {

// create() hands the wallpaper to pcmanfm-qt when its desktop runs for this user, and falls
// back to the X11 root window otherwise (LXQt with another desktop, or none). procRoot is
// where the processes are listed; tests pass their own.
std::unique_ptr<DesktopShellFactory> makeLxqtShellFactory(EnvironmentReader environment = processEnvironment(),
                                                          std::string procRoot = "/proc");

// Whether a "pcmanfm-qt --desktop" of this user is running, by the process list in procRoot.
bool pcmanfmDesktopRunning(const std::string& procRoot);

} // namespace vistorra
