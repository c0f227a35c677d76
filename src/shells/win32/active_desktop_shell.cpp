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
    explicit ActiveDesktopShell(IActiveDesktop* desktop) : desktop_(desktop) {}
    ~ActiveDesktopShell() override { desktop_->Release(); }
    ActiveDesktopShell(const ActiveDesktopShell&) = delete;
    ActiveDesktopShell& operator=(const ActiveDesktopShell&) = delete;

    // Neither result is looked at: the shell reports no failure the program could act on.
    void setWallpaper(const std::string& path) override
    {
        const std::wstring wide = toWide(path);
        desktop_->SetWallpaper(wide.c_str(), 0);
    }
    void applyChanges() override { desktop_->ApplyChanges(kApplyFlags); }

private:
    IActiveDesktop* desktop_;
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
    try {
        return std::make_shared<ActiveDesktopShell>(desktop);
    } catch (...) {
        desktop->Release();
        throw;
    }
}

} // namespace vistorra::win32
