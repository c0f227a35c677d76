#pragma once
// The desktop shell of Windows: the shell's Active Desktop object, made afresh for every
// change in the user-interface thread's single-threaded apartment.

#include "platform/desktop_shell.h"

namespace vistorra::win32 {

class ActiveDesktopShellFactory final : public DesktopShellFactory {
public:
    // CoCreateInstance(CLSID_ActiveDesktop) for IUnknown, then its IActiveDesktop; the IUnknown
    // is released before returning, the IActiveDesktop when the last copy of the result goes.
    // Throws ShellError when either call fails.
    std::shared_ptr<DesktopShell> create() override;
};

} // namespace vistorra::win32
