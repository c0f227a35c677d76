#pragma once
// The desktop shell of Windows: the shell's Active Desktop object, made afresh for every
// change in the user-interface thread's single-threaded apartment. Where Active Desktop does
// not work (editions without it; Wine, whose object answers E_NOTIMPL), the wallpaper is set
// through the system parameters instead.

#include "platform/desktop_shell.h"

struct IActiveDesktop;

namespace vistorra::win32 {

// Sets the wallpaper to the picture at path without Active Desktop; false when the system
// refuses. The program's is setWallpaperThroughSystemParameters; tests give their own.
using WallpaperFallback = bool (*)(const wchar_t* path);

// SystemParametersInfoW(SPI_SETDESKWALLPAPER) with SPIF_UPDATEINIFILE | SPIF_SENDCHANGE: the
// setting kept in the user's profile and every program told. The style is left as it is.
bool setWallpaperThroughSystemParameters(const wchar_t* path);

class ActiveDesktopShellFactory final : public DesktopShellFactory {
public:
    explicit ActiveDesktopShellFactory(WallpaperFallback fallback = &setWallpaperThroughSystemParameters)
        : fallback_(fallback)
    {
    }
    // CoCreateInstance(CLSID_ActiveDesktop) for IUnknown, then its IActiveDesktop; the IUnknown
    // is released before returning, the IActiveDesktop when the last copy of the result goes.
    // Throws ShellError when either call fails.
    std::shared_ptr<DesktopShell> create() override;

private:
    WallpaperFallback fallback_;
};

// The shell over desktop, whose reference it takes over (released when the last copy of the
// result goes, or here when making it fails). setWallpaper calls SetWallpaper(path, 0) and
// applyChanges ApplyChanges(AD_APPLY_ALL | AD_APPLY_FORCE); when either fails, applyChanges
// hands the path to fallback instead (ApplyChanges is not called after a failed SetWallpaper),
// and throws ShellError when that fails too.
std::shared_ptr<DesktopShell> makeActiveDesktopShell(IActiveDesktop* desktop, WallpaperFallback fallback);

} // namespace vistorra::win32
