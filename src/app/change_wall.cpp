// The wallpaper change and the rotation timer's tick.
#include "app/change_wall.h"

#include <atomic>
#include <exception>
#include <memory>
#include <new>

#include "app/form_setting.h"
#include "codecs/decode_status.h"
#include "settings/settings_keys.h"
#include "wallpaper/prepare.h"

namespace vistorra {

bool ChangeBudget::startAttempt()
{
    const LocalTimeMs now = clock_.now();
    // The local clock may be set back during a change; measure from the new time then.
    if (now < start_) {
        start_ = now;
    }
    if (attempts_ >= kMaxChangeAttempts || lastingFailures_ >= kMaxLastingChangeFailures ||
        now - start_ >= kChangeRetryTimeMs) {
        return false;
    }
    ++attempts_;
    return true;
}

void ChangeBudget::failed(ChangeFailure failure)
{
    if (failure == ChangeFailure::Lasting) {
        ++lastingFailures_;
    }
}

void FormSetting::ChangeWallExecute()
{
    if (changeRunning_) {
        return;
    }
    const Raised running(changeRunning_);
    ChangeBudget budget(platform_.clock);
    changeWallWithin(budget);
}

bool FormSetting::waitAside(AsideWork what, std::function<void()> work)
{
    auto failure = std::make_shared<std::exception_ptr>();
    const bool ended = aside_.run(view_, what, [failure, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            *failure = std::current_exception();
        }
    });
    if (!ended || ExitRequested) {
        return false;
    }
    if (*failure) {
        std::rethrow_exception(*failure);
    }
    return true;
}

bool FormSetting::prepareAside(const std::string& picture, std::shared_ptr<const Bitmap>& prepared)
{
    // Copies of what it reads, and the program's files, which outlive it: a preparation the
    // program no longer waits for outlives this call. "Выход" abandons a preparation under
    // way, which then must not put its file in place while the program ends (which under Wine
    // takes long enough for a large picture to finish).
    PreparationContext context = platform_.preparation;
    auto abandoned = std::make_shared<std::atomic<bool>>(false);
    context.abandoned = abandoned;
    auto bitmap = std::make_shared<Bitmap>();
    const bool ended =
        waitAside(AsideWork::Preparation, [picture, programDir = ProgramDir, context, &files = files(), bitmap] {
            // The preparation removes what killed preparations left; what a "Применить" cut
            // short left goes with it, so that no change leaves a stale file of ours behind.
            files.removeStaleTemporaries(programDir, [](std::string_view name) {
                return name == settings_keys::kSettingsFileName || name == settings_keys::kFolderFileName;
            });
            *bitmap = PrepareWallpaperBitmap(files, picture, programDir, context);
        });
    if (!ended) {
        abandoned->store(true);
    }
    prepared = ended ? std::move(bitmap) : nullptr;
    return ended;
}

bool FormSetting::showPrepared(const std::shared_ptr<DesktopShell>& shell, const std::string& prepared,
                               std::shared_ptr<const Bitmap> picture)
{
    auto show = [shell, prepared, picture = std::move(picture)] {
        shell->setPreparedPicture(picture);
        shell->setWallpaper(prepared);
        shell->applyChanges();
    };
    if (!shell->mayRunAside()) {
        show();
        return true;
    }
    return waitAside(AsideWork::ShellStep, show);
}

bool FormSetting::drawAside(const FailedPictures& failed, PictureDraw& draw)
{
    // Copies of what it reads, as for the preparation; the generator comes back advanced.
    struct Drawn {
        PictureDraw draw;
        RandomGenerator random;
    };
    auto drawn = std::make_shared<Drawn>();
    drawn->random = Random;
    DirectoryLister& lister = platform_.lister;
    if (!waitAside(AsideWork::Count,
                   [drawn, &lister, list = DirectoryStorage.checkedOnly(), extensions = PictureExtensions, failed] {
                       drawn->draw = drawPicture(list, lister, extensions, failed, drawn->random);
                   })) {
        return false;
    }
    Random = drawn->random;
    draw = std::move(drawn->draw);
    return true;
}

// One change: attempts until the shell has the new picture, the count is 0, or the budget
// is spent. Failures of the recount and the pick are not caught: they reach the caller.
FormSetting::ChangeOutcome FormSetting::changeWallWithin(ChangeBudget& budget)
{
    while (budget.startAttempt()) {
        // The recount and the pick, over one listing of the folders.
        PictureDraw draw;
        if (!drawAside(budget.failedPictures, draw)) {
            return ChangeOutcome::Abandoned;
        }
        showCount(draw.count);
        if (PictureCount == 0) {
            return ChangeOutcome::NoPictures;
        }
        if (draw.onlyFailed) {
            // Every picture there is failed in this change, and none has changed since.
            return ChangeOutcome::GaveUp;
        }
        const std::string& picture = draw.path;
        const auto pictureFailed = [&] {
            budget.failed(ChangeFailure::Picture);
            if (!draw.name.empty()) {
                budget.failedPictures.add(draw.folder, draw.name, draw.stamp);
            }
        };
        std::shared_ptr<const Bitmap> prepared;
        try {
            if (!prepareAside(picture, prepared)) {
                return ChangeOutcome::Abandoned;
            }
        } catch (const PictureError&) {
            pictureFailed();
            continue;
        } catch (const std::bad_alloc&) {
            // Too big for memory; a smaller picture may well fit.
            pictureFailed();
            continue;
        } catch (...) {
            budget.failed(ChangeFailure::Lasting);
            continue;
        }

        const std::string preparedFile = ProgramDir + kPreparedFileName;
        if (!platform_.system.fileExists(preparedFile)) {
            // Someone removed the file under us: a complete change first. When it has shown a
            // picture, this change's shell step follows all the same, with the file that change
            // prepared. When it found no picture or gave up, there is no file to hand over: this
            // change ends as that one did, and the wallpaper stays as it was.
            budget.failed(ChangeFailure::Lasting);
            const ChangeOutcome nested = changeWallWithin(budget);
            if (nested != ChangeOutcome::Shown) {
                return nested;
            }
            prepared = nullptr; // the file is that change's picture, not this one's
        }

        try {
            // A new shell object for every change; the one kept from the previous change is
            // released only once the new one exists, and stays when none can be made.
            const std::shared_ptr<DesktopShell> shell = shells_.create();
            ActiveDesktopRef = shell;
            if (!showPrepared(shell, preparedFile, std::move(prepared))) {
                return ChangeOutcome::Abandoned;
            }
            return ChangeOutcome::Shown;
        } catch (...) {
            budget.failed(ChangeFailure::Lasting);
        }
    }
    return ChangeOutcome::GaveUp;
}

void FormSetting::TimerReloadTimer()
{
    if (changeRunning_ || platform_.clock.now() < LastChangeTime + ChangeInterval) {
        return;
    }
    // Set before the change, so that neither its length nor its failure moves the schedule.
    LastChangeTime = platform_.clock.now();
    ChangeWallExecute();
}

} // namespace vistorra
