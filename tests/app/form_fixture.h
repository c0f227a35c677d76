#pragma once
// The window logic with its program folder on a disk in memory, and fakes of the clock and the
// desktop shell, shown by a FakeView.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/form_setting.h"
#include "fake_view.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_system.h"
#include "support/gated_folder_source.h"
#include "support/memory_disk.h"
#include "support/test_platform.h"

namespace vistorra::testing {

struct Fixture {
    Fixture(MemoryDisk& disk, const std::string& programDir)
        : lister(disk.files), folders(disk.files), system(programDir, &disk.files),
          form(TestPlatform{disk.files, clock, lister, system, walkFolders, collation}, shells, view)
    {
        view.form = &form;
        form.FormCreate();
    }
    std::vector<std::string> paths() const
    {
        std::vector<std::string> out;
        for (const auto& e : form.DirectoryStorage.entries()) {
            out.push_back(e.path);
        }
        return out;
    }
    std::vector<Mark> marks() const
    {
        std::vector<Mark> out;
        for (const auto& e : form.DirectoryStorage.entries()) {
            out.push_back(e.mark);
        }
        return out;
    }
    // Pumps the walk as the user-interface thread's timer would, until it ends.
    void finishWalk()
    {
        while (form.WalkRunning()) {
            form.WalkPump(3);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    FakeClock clock{1'000'000};
    DirectoryLister& lister;
    FolderSource& folders;
    // What the walk lists: the disk, until a test puts a gate in its way.
    GatedFolderSource walkFolders{GatedFolderSource::kOpen, folders};
    ByteOrderCollation collation;
    FakeSystemInfo system;
    FakeShellFactory shells;
    FakeView view;
    FormSetting form;
};

} // namespace vistorra::testing
