#pragma once
// Helper programs that some desktops need (swaybg, pcmanfm-qt), started from an argument
// vector: no shell ever sees a path.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "shells/linux/shells.h"

namespace vistorra {

// Starts program (looked up in PATH) with argv[0] = program and the given arguments. The child
// inherits this process's environment, except that each variable in `passed` takes the value
// that `environment` gives it (or is removed when that is empty), so a shell factory made for
// another session's variables hands them on. Standard input and output go to /dev/null.
// Throws ShellError when the program cannot be started.
pid_t spawnChild(const std::string& program, const std::vector<std::string>& arguments,
                 const EnvironmentReader& environment, const std::vector<std::string>& passed);

// Waits up to timeout for the child to end and returns its wait status; a child still running
// then is killed and reaped, and -1 is returned.
int waitChild(pid_t pid, std::chrono::milliseconds timeout);

// Asks the child to end (SIGTERM), then kills it after the grace time, and reaps it.
void stopChild(pid_t pid, std::chrono::milliseconds grace);

// Whether spawnChild would find program in this process's PATH.
bool programInPath(const std::string& program);

} // namespace vistorra
