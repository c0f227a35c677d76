// The wallpaper change and the rotation timer's tick.
#include "app/change_wall.h"

#include <new>

#include "app/form_setting.h"
#include "codecs/decode_status.h"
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
    ChangeBudget budget(platform_.clock);
    changeWallWithin(budget);
}

// One change: attempts until the shell has the new picture, the count is 0, or the budget
// is spent. Failures of the recount and the pick are not caught: they reach the caller.
FormSetting::ChangeOutcome FormSetting::changeWallWithin(ChangeBudget& budget)
{
    while (budget.startAttempt()) {
        BaseScanExecute();
        if (PictureCount == 0) {
            return ChangeOutcome::NoPictures;
        }
        const std::string picture = PickPicture();
        try {
            PreparationContext context = platform_.preparation;
            context.files = &files();
            PrepareWallpaperBitmap(picture, ProgramDir, context);
        } catch (const PictureError&) {
            budget.failed(ChangeFailure::Picture);
            continue;
        } catch (const std::bad_alloc&) {
            // Too big for memory; a smaller picture may well fit.
            budget.failed(ChangeFailure::Picture);
            continue;
        } catch (...) {
            budget.failed(ChangeFailure::Lasting);
            continue;
        }

        const std::string prepared = ProgramDir + kPreparedFileName;
        if (!platform_.system.fileExists(prepared)) {
            // Someone removed the file under us: a complete change first. When it has shown a
            // picture, this change's shell step follows all the same, with the file that change
            // prepared. When it found no picture or gave up, there is no file to hand over: this
            // change ends as that one did, and the wallpaper stays as it was.
            budget.failed(ChangeFailure::Lasting);
            const ChangeOutcome nested = changeWallWithin(budget);
            if (nested != ChangeOutcome::Shown) {
                return nested;
            }
        }

        try {
            // A new shell object for every change; the one kept from the previous change is
            // released only once the new one exists, and stays when none can be made.
            const std::shared_ptr<DesktopShell> shell = platform_.shells.create();
            ActiveDesktopRef = shell;
            shell->setWallpaper(prepared);
            shell->applyChanges();
            return ChangeOutcome::Shown;
        } catch (...) {
            budget.failed(ChangeFailure::Lasting);
        }
    }
    return ChangeOutcome::GaveUp;
}

void FormSetting::TimerReloadTimer()
{
    if (platform_.clock.now() < LastChangeTime + ChangeInterval) {
        return;
    }
    // Set before the change, so that neither its length nor its failure moves the schedule.
    LastChangeTime = platform_.clock.now();
    ChangeWallExecute();
}

} // namespace vistorra
