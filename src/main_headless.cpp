// The program without a front end: builds the state as the windowed program does, then runs
// the rotation timer's tick once a second. SIGTERM, SIGINT and SIGHUP end it as "Выход" ends
// the windowed program, within a second, also while a picture is prepared.
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "adapters/linux/exit_signals.h"
#include "app/form_setting.h"
#include "app/program.h"
#include "app/system_adapters.h"
#include "shells/linux/shells.h"

namespace {

// Waits until one of fds is readable or the timeout (-1: none) passes; the readable ones have
// revents set. False on the timeout or a failed poll.
bool waitReadable(pollfd* fds, nfds_t count, int timeoutMs)
{
    for (;;) {
        const int ready = ::poll(fds, count, timeoutMs);
        if (ready >= 0) {
            return ready > 0;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// The end of one piece of work aside, told through a pipe that poll watches beside the signals'.
class PipeAsideWait final : public vistorra::AsideWait {
public:
    explicit PipeAsideWait(class HeadlessView& view) : view_(view) {}
    ~PipeAsideWait() override
    {
        for (int fd : fds_) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    bool open() { return ::pipe2(fds_, O_CLOEXEC) == 0; }
    void wake() override
    {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(fds_[1], &byte, 1);
    }
    bool wait() override;

private:
    HeadlessView& view_;
    int fds_[2] = {-1, -1};
};

// The view of a program without windows: its event loop is the tick once a second, and the
// exit signals.
class HeadlessView final : public vistorra::FrontEnd {
public:
    explicit HeadlessView(int exitSignals) : exitSignals_(exitSignals) {}

    bool attach(vistorra::FormSetting& form) override
    {
        form_ = &form;
        return true;
    }
    void detach() override { form_ = nullptr; }
    bool ending() const { return ending_; }
    int exitSignals() const { return exitSignals_; }

    // A signal that has come takes the exit path: "Выход".
    void takeSignals()
    {
        if (exitSignals_ >= 0 && vistorra::takeExitSignals(exitSignals_) && form_ != nullptr && !form_->ExitRequested) {
            form_->RunHandler([this] { form_->MExitClick(); });
        }
    }

    void terminateApplication() override { ending_ = true; }

    std::shared_ptr<vistorra::AsideWait> makeAsideWait(vistorra::AsideWork) override
    {
        // Without the signals nothing could come meanwhile: the work runs here.
        if (exitSignals_ < 0) {
            return nullptr;
        }
        auto wait = std::make_shared<PipeAsideWait>(*this);
        return wait->open() ? wait : nullptr;
    }

    int runEventLoop() override
    {
        // The tick once a second; a signal ends the wait at once.
        auto nextTick = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!ending_) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - std::chrono::steady_clock::now());
            pollfd signals{exitSignals_, POLLIN, 0};
            if (left.count() > 0 && exitSignals_ >= 0 && waitReadable(&signals, 1, static_cast<int>(left.count()))) {
                takeSignals();
                continue;
            }
            if (left.count() > 0 && exitSignals_ < 0) {
                std::this_thread::sleep_for(left);
            }
            nextTick = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            if (form_ != nullptr && form_->TimerReloadEnabled) {
                form_->RunHandler([this] { form_->TimerReloadTimer(); });
            }
        }
        return 0;
    }

private:
    int exitSignals_;
    vistorra::FormSetting* form_ = nullptr;
    bool ending_ = false;
};

bool PipeAsideWait::wait()
{
    pollfd watched[2] = {{fds_[0], POLLIN, 0}, {view_.exitSignals(), POLLIN, 0}};
    while (!view_.ending()) {
        if (!waitReadable(watched, 2, -1)) {
            break;
        }
        if (watched[0].revents != 0) {
            return true;
        }
        if (watched[1].revents != 0) {
            view_.takeSignals();
        }
    }
    return false;
}

} // namespace

int main()
{
    const int exitSignals = vistorra::watchExitSignals();
    const auto system = vistorra::makeSystemAdapters();
    const auto shells = vistorra::makeSessionShellFactory();
    HeadlessView view(exitSignals);
    return vistorra::runProgram(system->platform(), *shells, view);
}
