#pragma once
// The start and the end of every program with a front end (the Qt and Win32 tray programs,
// vistorra-headless): the same state built over the system's adapters, the same order of exit.

#include "app/form_view.h"
#include "platform/desktop_shell.h"
#include <functional>
#include <optional>

#include "app/system_adapters.h"

namespace vistorra {

class FormSetting;

// A FormView with an event loop of its own.
class FrontEnd : public FormView {
public:
    // Makes what the front end shows (tray icon, timer) for form, before FormCreate; false
    // when it cannot.
    virtual bool attach(FormSetting& form) = 0;
    // Handles events until terminateApplication; the program's exit status.
    virtual int runEventLoop() = 0;
    // The exit sequence's share of the front end: tray icon removed, timer stopped; no event
    // reaches the window logic after it.
    virtual void detach() = 0;
};

// What a program does of its own around the common steps; each may be left empty.
struct ProgramSteps {
    // Before the front end is attached: a status to end with at once (another copy of the
    // program took the request), or nullopt to go on.
    std::function<std::optional<int>(FormSetting& form)> beforeAttach;
    // After FormCreate, before the event loop.
    std::function<void(FormSetting& form)> afterCreate;
    // After the exit sequence (Windows: COM shut down, once the shell object kept from the
    // last change is released).
    std::function<void()> afterExit;
};

// Builds the window logic over the system's services and the chosen desktop shells, attaches
// the front end, runs FormCreate and the event loop, then the exit sequence. When work aside
// was left running (a picture being prepared, a folder that does not answer), the process ends
// here without waiting for it; otherwise the exit status is returned.
int runProgram(const Platform& platform, DesktopShellFactory& shells, FrontEnd& frontEnd,
               const ProgramSteps& steps = {});

} // namespace vistorra
