#include "ui/win32/browse_dialog.h"

#include <shlobj.h>

#include "adapters/win32/wide_text.h"
#include "app/window_places.h"

namespace vistorra::win32 {
namespace {

void placeDialog(HWND dialog)
{
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    if (dpi <= 0) {
        dpi = 96;
    }
    SetWindowPos(dialog, nullptr, MulDiv(kBrowseDialog.left, dpi, 96), MulDiv(kBrowseDialog.top, dpi, 96),
                 MulDiv(kBrowseDialog.width, dpi, 96), MulDiv(kBrowseDialog.height, dpi, 96),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// The shell places and sizes its dialog itself after telling it is initialised; the place is
// set once more as soon as the dialog's messages are running.
void CALLBACK placeLater(HWND dialog, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(dialog, timer);
    placeDialog(dialog);
}

int CALLBACK browseCallback(HWND dialog, UINT message, LPARAM, LPARAM)
{
    if (message == BFFM_INITIALIZED) {
        SetWindowTextW(dialog, L"FormBrowse");
        if (HWND cancel = GetDlgItem(dialog, IDCANCEL); cancel != nullptr) {
            SetWindowTextW(cancel, L"Отмена");
        }
        placeDialog(dialog);
        SetTimer(dialog, 1, 0, &placeLater);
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
