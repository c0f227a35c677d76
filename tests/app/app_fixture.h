#pragma once
// The main window logic over files on a disk in memory, with a fake clock, a fake desktop
// shell and a view that counts the recounts.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/form_setting.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_system.h"
#include "support/memory_disk.h"
#include "support/test_platform.h"
#include "support/tiny_bmp.h"
#include "util/path.h"
#include "wallpaper/prepare.h"

namespace vistorra::testing {

// Counts the recounts: each attempt of a change begins with one.
class RecordingView final : public FormView {
public:
    void countLabelChanged() override { ++recounts; }
    int recounts = 0;
};

// Lets the work aside run on the runner's thread, as the windowed program does, and meanwhile
// calls whileWaiting (for the preparation, and a shell step that may run aside) or
// whileCounting (for a count) here: the events that come while it runs. Once the handlers have asked the program to
// end, the work is not waited for; the runner joins it when the window logic goes.
class AsideView final : public FormView {
public:
    void countLabelChanged() override { ++recounts; }
    void terminateApplication() override { ++terminated; }
    std::shared_ptr<AsideWait> makeAsideWait(AsideWork what) override
    {
        if (what == AsideWork::Count) {
            ++countsAside;
            return std::make_shared<Wait>(*this, whileCounting);
        }
        ++asides;
        return std::make_shared<Wait>(*this, whileWaiting);
    }

    std::function<void()> whileWaiting;
    std::function<void()> whileCounting;
    int recounts = 0;
    int terminated = 0;
    int asides = 0;      // preparations and shell steps run aside so far
    int countsAside = 0; // counts run aside so far

private:
    class Wait final : public AsideWait {
    public:
        Wait(AsideView& view, std::function<void()> meanwhile) : view_(view), meanwhile_(std::move(meanwhile)) {}
        void wake() override
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
            changed_.notify_all();
        }
        bool wait() override
        {
            if (meanwhile_) {
                meanwhile_();
            }
            if (view_.terminated > 0) {
                return false;
            }
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return woken_; });
            return true;
        }

    private:
        AsideView& view_;
        std::function<void()> meanwhile_;
        std::mutex mutex_;
        std::condition_variable changed_;
        bool woken_ = false;
    };
};

// A listing made to take time on the fake clock (a slow disk), or to come with a change on
// the disk.
class SlowLister final : public DirectoryLister {
public:
    SlowLister(FakeClock& clock, DirectoryLister& lister) : clock_(clock), lister_(lister) {}
    void list(const std::string& folder, FunctionRef<Visit(std::string_view name)> visit) override
    {
        if (beforeListing) {
            beforeListing();
        }
        if (delayPerListing != 0) {
            clock_.advance(delayPerListing);
        }
        lister_.list(folder, visit);
    }
    std::optional<FileStamp> stamp(const std::string& path) override { return lister_.stamp(path); }
    DurationMs delayPerListing = 0;
    std::function<void()> beforeListing; // what else happens on the disk as a folder is listed

private:
    FakeClock& clock_;
    DirectoryLister& lister_;
};

// Passes creation on to the fake and notes how many shell objects were alive just before each.
class ObservingShellFactory final : public DesktopShellFactory {
public:
    explicit ObservingShellFactory(FakeShellFactory& inner) : inner_(inner) {}
    std::shared_ptr<DesktopShell> create() override
    {
        liveBeforeCreate.push_back(inner_.liveShells());
        return inner_.create();
    }
    std::vector<long> liveBeforeCreate;

private:
    FakeShellFactory& inner_;
};

// Local time of day on an arbitrary day, in milliseconds.
constexpr LocalTimeMs at(int hours, int minutes, int seconds = 0)
{
    return 20000 * kOneDayMs + ((hours * 60LL + minutes) * 60 + seconds) * 1000;
}

class AppFixture : public ::testing::Test {
public:
    AppFixture()
    {
        form.ProgramDir = path::withTrailingSeparator(dir.mkdir("program"));
        pictures = dir.mkdir("pictures");
        form.PictureExtensions = PictureExtensionSet::fromRegistry();
        form.DirectoryStorage.setMark(form.DirectoryStorage.append(pictures), Mark::Checked);
        form.Random.seed(12345);
    }

    void writePicture(const std::string& name, const std::string& content) { dir.write("pictures/" + name, content); }
    std::string preparedPath() const { return form.ProgramDir + kPreparedFileName; }
    bool preparedExists() const { return dir.files.isFile(preparedPath()); }
    int sets() const { return countCalls("set"); }
    int applies() const { return countCalls("apply"); }
    int countCalls(const std::string& what) const
    {
        int n = 0;
        for (const auto& call : shells.calls) {
            n += call.what == what ? 1 : 0;
        }
        return n;
    }

    MemoryDisk dir;
    std::string pictures;
    FakeClock clock{at(10, 0)};
    SlowLister lister{clock, dir.files};
    FakeSystemInfo system{dir.root(), &dir.files};
    FakeShellFactory shells;
    ObservingShellFactory observedShells{shells};
    RecordingView view;
    FormSetting form{TestPlatform{dir.files, clock, lister, system, dir.files}, observedShells, view};
};

} // namespace vistorra::testing
