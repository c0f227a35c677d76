#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/desktop_shell.h"

namespace vistorra {

// Records what the change operation asks of the desktop; can refuse on demand.
class FakeShellFactory final : public DesktopShellFactory {
public:
    struct Call {
        std::string what; // "set" or "apply"
        std::string path;
    };

    bool refuseCreate = false;     // create() throws ShellError
    bool failSetWallpaper = false; // setWallpaper throws
    bool runsAside = false;        // the shells may run on a worker thread
    int created = 0;
    std::vector<Call> calls;
    std::shared_ptr<const Bitmap> lastPicture; // what the last setPreparedPicture handed over

    std::shared_ptr<DesktopShell> create() override
    {
        if (refuseCreate) {
            throw ShellError("no desktop shell");
        }
        ++created;
        auto shell = std::make_shared<Shell>(*this);
        lastCreated_ = shell;
        return shell;
    }
    // The shell object made last, while something still holds it.
    std::shared_ptr<DesktopShell> lastCreated() const { return lastCreated_.lock(); }

    // The shell objects still alive, held by the program or by a change in progress.
    long liveShells() const { return alive_; }

private:
    class Shell final : public DesktopShell {
    public:
        explicit Shell(FakeShellFactory& owner) : owner_(owner) { ++owner_.alive_; }
        ~Shell() override { --owner_.alive_; }
        void setWallpaper(const std::string& path) override
        {
            if (owner_.failSetWallpaper) {
                throw ShellError("setWallpaper refused");
            }
            owner_.calls.push_back({"set", path});
        }
        void setPreparedPicture(std::shared_ptr<const Bitmap> picture) override
        {
            owner_.lastPicture = std::move(picture);
        }
        void applyChanges() override { owner_.calls.push_back({"apply", {}}); }
        bool mayRunAside() const override { return owner_.runsAside; }

    private:
        FakeShellFactory& owner_;
    };

    long alive_ = 0;
    std::weak_ptr<DesktopShell> lastCreated_;
};

} // namespace vistorra
