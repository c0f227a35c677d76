#include "ui/win32/browse_dialog.h"

#include <shlobj.h>

#include "platform/win32/wide_text.h"

namespace vistorra::win32 {
namespace {

// The dialog's place and size at 96 dots per inch.
constexpr int kLeft = 449;
constexpr int kTop = 183;
constexpr int kWidth = 278;
constexpr int kHeight = 314;

int CALLBACK browseCallback(HWND dialog, UINT message, LPARAM, LPARAM)
{
    if (message == BFFM_INITIALIZED) {
        HDC screen = GetDC(nullptr);
        int dpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        if (dpi <= 0) {
            dpi = 96;
        }
        SetWindowTextW(dialog, L"FormBrowse");
        SetWindowPos(dialog, nullptr, MulDiv(kLeft, dpi, 96), MulDiv(kTop, dpi, 96), MulDiv(kWidth, dpi, 96),
                     MulDiv(kHeight, dpi, 96), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return 0;
}

} // namespace

std::wstring withoutTrailingBackslash(std::wstring path)
{
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) {
        path.pop_back();
    }
    // "C:" alone names the drive's current folder, not its root.
    if (path.size() == 2 && path[1] == L':') {
        path.push_back(L'\\');
    }
    return path;
}

std::optional<std::string> runBrowseDialog(HWND owner)
{
    wchar_t display[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.pidlRoot = nullptr; // the desktop
    info.pszDisplayName = display;
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_NONEWFOLDERBUTTON;
    info.lpfn = &browseCallback;
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (chosen == nullptr) {
        return std::nullopt;
    }
    wchar_t path[MAX_PATH * 4] = {};
    const bool named =
        SHGetPathFromIDListEx(chosen, path, static_cast<DWORD>(std::size(path)), GPFIDL_DEFAULT) != FALSE;
    CoTaskMemFree(chosen);
    if (!named) {
        return std::nullopt;
    }
    return toUtf8(withoutTrailingBackslash(path));
}

} // namespace vistorra::win32
