#include "shells/win32/active_desktop_shell.h"

#include <windows.h>
// <wininet.h> before <shlobj.h>, which declares IActiveDesktop only after it.
#include <wininet.h>
//
#include <shlobj.h>

#include <cstdio>
#include <string>

#include "adapters/win32/wide_text.h"

namespace vistorra::win32 {
namespace {

// AD_APPLY_ALL saves, regenerates and refreshes; AD_APPLY_FORCE makes the desktop reload the
// file even when its path is the previous change's.
constexpr DWORD kApplyFlags = AD_APPLY_ALL | AD_APPLY_FORCE;
static_assert(kApplyFlags == 15);

std::string hresultText(const char* call, HRESULT result)
{
    char text[80];
    std::snprintf(text, sizeof text, "%s failed: 0x%08lX", call, static_cast<unsigned long>(result));
    return text;
}

class ActiveDesktopShell final : public DesktopShell {
public:
    ActiveDesktopShell(IActiveDesktop* desktop, WallpaperFallback fallback) : desktop_(desktop), fallback_(fallback) {}
    ~ActiveDesktopShell() override { desktop_->Release(); }
    ActiveDesktopShell(const ActiveDesktopShell&) = delete;
    ActiveDesktopShell& operator=(const ActiveDesktopShell&) = delete;

    void setWallpaper(const std::string& path) override
    {
        path_ = toWide(path);
        activeDesktop_ = desktop_->SetWallpaper(path_.c_str(), 0);
    }

    // A refusal of Active Desktop would leave the desktop as it was with nobody told, and the
    // change counted as done: the system parameters set the wallpaper then, and when they
    // fail too, the change has failed.
    void applyChanges() override
    {
        if (SUCCEEDED(activeDesktop_)) {
            activeDesktop_ = desktop_->ApplyChanges(kApplyFlags);
            if (SUCCEEDED(activeDesktop_)) {
                return;
            }
        }
        if (!fallback_(path_.c_str())) {
            const DWORD error = GetLastError();
            char text[80];
            std::snprintf(text, sizeof text, "; SystemParametersInfoW(SPI_SETDESKWALLPAPER) failed: %lu",
                          static_cast<unsigned long>(error));
            throw ShellError(hresultText("Active Desktop", activeDesktop_) + text);
        }
    }

private:
    IActiveDesktop* desktop_;
    WallpaperFallback fallback_;
    std::wstring path_;
    HRESULT activeDesktop_ = S_OK; // what SetWallpaper, then ApplyChanges answered
};

} // namespace

std::shared_ptr<DesktopShell> ActiveDesktopShellFactory::create()
{
    IUnknown* object = nullptr;
    const HRESULT created = CoCreateInstance(CLSID_ActiveDesktop, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                             IID_IUnknown, reinterpret_cast<void**>(&object));
    if (FAILED(created) || object == nullptr) {
        throw ShellError(hresultText("CoCreateInstance(CLSID_ActiveDesktop)", created));
    }
    IActiveDesktop* desktop = nullptr;
    const HRESULT queried = object->QueryInterface(IID_IActiveDesktop, reinterpret_cast<void**>(&desktop));
    object->Release();
    if (FAILED(queried) || desktop == nullptr) {
        throw ShellError(hresultText("QueryInterface(IID_IActiveDesktop)", queried));
    }
    return makeActiveDesktopShell(desktop, fallback_);
}

std::shared_ptr<DesktopShell> makeActiveDesktopShell(IActiveDesktop* desktop, WallpaperFallback fallback)
{
    try {
        return std::make_shared<ActiveDesktopShell>(desktop, fallback);
    } catch (...) {
        desktop->Release();
        throw;
    }
}

bool setWallpaperThroughSystemParameters(const wchar_t* path)
{
    return SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, const_cast<wchar_t*>(path),
                                 SPIF_UPDATEINIFILE | SPIF_SENDCHANGE) != FALSE;
}

} // namespace vistorra::win32
