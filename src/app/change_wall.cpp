// The wallpaper change and the rotation timer's tick.
#include "app/form_setting.h"

#include "wallpaper/prepare.h"

namespace vistorra {

void FormSetting::ChangeWallExecute()
{
    // Placeholder until the change operation lands: recount, pick, prepare, hand to the shell.
    BaseScanExecute();
    if (PictureCount == 0) {
        return;
    }
    const std::string picture = PickPicture();
    try {
        PrepareWallpaperBitmap(picture, ProgramDir);
        auto shell = platform_.shells.create();
        ActiveDesktopRef = shell;
        shell->setWallpaper(ProgramDir + kPreparedFileName);
        shell->applyChanges();
    } catch (...) {
    }
}

void FormSetting::TimerReloadTimer()
{
    if (platform_.clock.now() < LastChangeTime + ChangeInterval) {
        return;
    }
    LastChangeTime = platform_.clock.now();
    ChangeWallExecute();
}

} // namespace vistorra
