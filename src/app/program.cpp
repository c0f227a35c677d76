#include "app/program.h"

#include <cstdlib>

#include "app/form_setting.h"

namespace vistorra {

int runProgram(const Platform& platform, DesktopShellFactory& shells, FrontEnd& frontEnd, const ProgramSteps& steps)
{
    FormSetting form(platform, shells, frontEnd);
    if (steps.beforeAttach) {
        if (const std::optional<int> ended = steps.beforeAttach(form)) {
            return *ended;
        }
    }
    int status = 1;
    // The tray icon and the timer exist before start-up runs; ticks and menu commands wait
    // for the event loop.
    if (frontEnd.attach(form)) {
        form.RunHandler([&] { form.FormCreate(); });
        if (steps.afterCreate) {
            steps.afterCreate(form);
        }
        // Ended already during start-up (a signal or "Выход" while the start-up change ran).
        status = form.ExitRequested ? 0 : frontEnd.runEventLoop();
    }
    frontEnd.detach();
    // Releases the desktop shell object kept from the last change, before COM goes.
    form.ExitSequence();
    if (steps.afterExit) {
        steps.afterExit();
    }
    if (form.asideRunner().workAbandoned()) {
        // Work still running on its thread is not waited for: the process ends now. What a
        // preparation leaves (a temporary file) the next one removes.
        std::_Exit(status);
    }
    return status;
}

} // namespace vistorra
