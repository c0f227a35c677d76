// The program without a front end: builds the state as the windowed program does, then runs
// the rotation timer's tick once a second. SIGTERM, SIGINT and SIGHUP end it as "Выход" ends
// the windowed program, within a second, also while a picture is prepared.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "adapters/linux/exit_signals.h"
#include "app/form_setting.h"
#include "app/system_adapters.h"
#include "shells/linux/shells.h"

namespace {

// Waits for whichever comes first: fd readable, or the timeout (-1: none). True when readable.
bool waitReadable(int fd, int timeoutMs)
{
    pollfd watched{fd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&watched, 1, timeoutMs);
        if (ready >= 0) {
            return ready > 0;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// The view of a program without windows: the preparation runs on a thread of its own while
// this one watches for the exit signals.
class HeadlessView final : public vistorra::FormView {
public:
    explicit HeadlessView(int exitSignals) : exitSignals_(exitSignals) {}

    void attach(vistorra::FormSetting& form) { form_ = &form; }
    bool ending() const { return ending_; }
    bool workAbandoned() const { return workAbandoned_; }

    // A signal that has come takes the exit path: "Выход".
    void takeSignals()
    {
        if (exitSignals_ >= 0 && vistorra::takeExitSignals(exitSignals_) && form_ != nullptr && !form_->ExitRequested) {
            form_->RunHandler([this] { form_->MExitClick(); });
        }
    }

    void terminateApplication() override { ending_ = true; }

    bool runAside(std::function<void()> work) override
    {
        if (exitSignals_ < 0) {
            work();
            return true;
        }
        // The worker tells of its end through a pipe, which poll watches beside the signals'.
        struct Ended {
            int fds[2] = {-1, -1};
            ~Ended()
            {
                for (int fd : fds) {
                    if (fd >= 0) {
                        ::close(fd);
                    }
                }
            }
        };
        auto ended = std::make_shared<Ended>();
        if (::pipe2(ended->fds, O_CLOEXEC) != 0) {
            work();
            return true;
        }
        std::thread worker([ended, work = std::move(work)] {
            pthread_setname_np(pthread_self(), vistorra::kPreparationThreadName);
            work();
            const char byte = 1;
            [[maybe_unused]] const ssize_t ignored = ::write(ended->fds[1], &byte, 1);
        });
        pollfd watched[2] = {{ended->fds[0], POLLIN, 0}, {exitSignals_, POLLIN, 0}};
        while (!ending_) {
            if (::poll(watched, 2, -1) < 0 && errno != EINTR) {
                break;
            }
            if (watched[0].revents != 0) {
                worker.join();
                return true;
            }
            if (watched[1].revents != 0) {
                takeSignals();
            }
        }
        worker.detach();
        workAbandoned_ = true;
        return false;
    }

private:
    int exitSignals_;
    vistorra::FormSetting* form_ = nullptr;
    bool ending_ = false;
    bool workAbandoned_ = false;
};

} // namespace

int main()
{
    const int exitSignals = vistorra::watchExitSignals();
    const auto system = vistorra::makeSystemAdapters();
    const auto shells = vistorra::makeSessionShellFactory();
    HeadlessView view(exitSignals);
    vistorra::FormSetting form(vistorra::systemPlatform(*system, *shells), view);
    view.attach(form);
    try {
        form.FormCreate();
    } catch (...) {
    }
    // The tick once a second; a signal ends the wait at once.
    auto nextTick = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!view.ending()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - std::chrono::steady_clock::now());
        if (left.count() > 0 && exitSignals >= 0 && waitReadable(exitSignals, static_cast<int>(left.count()))) {
            view.takeSignals();
            continue;
        }
        if (left.count() > 0 && exitSignals < 0) {
            std::this_thread::sleep_for(left);
        }
        nextTick = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        if (form.TimerReloadEnabled) {
            form.RunHandler([&] { form.TimerReloadTimer(); });
        }
    }
    form.ExitSequence();
    if (view.workAbandoned()) {
        // As the windowed program: a preparation still running is not waited for.
        std::_Exit(0);
    }
    return 0;
}
