// The program without a front end: builds the state as the windowed program does, then runs
// the rotation timer's tick once a second until it is stopped by a signal.
#include <chrono>
#include <csignal>
#include <thread>

#include "app/form_setting.h"
#include "platform/linux/shells.h"
#include "platform/system_adapters.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

} // namespace

int main()
{
    std::signal(SIGTERM, [](int) { stopRequested = 1; });
    std::signal(SIGINT, [](int) { stopRequested = 1; });
    const auto system = vistorra::makeSystemAdapters();
    const auto shells = vistorra::makeSessionShellFactory();
    vistorra::FormView view;
    vistorra::FormSetting form(vistorra::systemPlatform(*system, *shells), view);
    try {
        form.FormCreate();
    } catch (...) {
    }
    while (!stopRequested) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (form.TimerReloadEnabled) {
            form.TimerReloadTimer();
        }
    }
    return 0;
}
