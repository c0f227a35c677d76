// win32_probe COMMAND: looks at or pokes the running vistorra.exe from another process, for
// program_test, printing what it finds as UTF-8 lines:
//   taskbar-created  broadcasts "TaskbarCreated", as a restarted taskbar does
//   remove-icon      removes the program's tray icon, as a taskbar that restarts loses it
//   tab-order        the options window's controls in the order Tab visits them, from the first
//   focus            the control of the options window that has the keyboard focus
//   minimize         the options window's minimise box
//   restore          a click on the taskbar button of the minimised program
//   close-button     the Close command of the taskbar button
//   state            the application window (hidden, iconic or shown) and the options window
//                    (hidden or shown)
//   options          the tray menu's "Опции..." (its command sent to the program's main window)
//   resize W H       the options window made W × H pixels, as dragging its frame does
//   controls         each child control of the options window: its class, its left, top, right
//                    and bottom on the screen, and its text, separated by tabs
//   wallpaper        the wallpaper the user's profile names (HKCU\Control Panel\Desktop,
//                    Wallpaper), in full whatever the console's code page; exit status 1 when
//                    there is no such value
// A control is printed as its class, then for a button its text. Exit status 1 when the
// program's window is not there. With VISTORRA_PROBE_DESKTOP set, the probe looks for it on
// that desktop (Wine's explorer /desktop=NAME,…) instead of its own.
#include <windows.h>

#include <shellapi.h>

#include "ui/win32/resource_ids.h"

#include <cstdio>
#include <string>

namespace {

std::string utf8(const std::wstring& text)
{
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

void print(const std::string& line)
{
    const std::string out = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
}

BOOL CALLBACK printControl(HWND control, LPARAM)
{
    wchar_t windowClass[64] = {};
    wchar_t text[128] = {};
    GetClassNameW(control, windowClass, 64);
    GetWindowTextW(control, text, 128);
    for (wchar_t& c : text) {
        c = c == L'\n' || c == L'\r' || c == L'\t' ? L' ' : c; // one line a control
    }
    RECT rect{};
    GetWindowRect(control, &rect);
    char place[64];
    std::snprintf(place, sizeof place, "%ld %ld %ld %ld", rect.left, rect.top, rect.right, rect.bottom);
    print(utf8(windowClass) + "\t" + place + "\t" + utf8(text));
    return TRUE;
}

std::string describe(HWND control)
{
    if (control == nullptr) {
        return "(none)";
    }
    wchar_t windowClass[64] = {};
    GetClassNameW(control, windowClass, 64);
    std::string line = utf8(windowClass);
    if (lstrcmpiW(windowClass, L"Button") == 0) {
        wchar_t text[128] = {};
        GetWindowTextW(control, text, 128);
        line += " " + utf8(text);
    }
    return line;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    wchar_t desktopName[128];
    if (GetEnvironmentVariableW(L"VISTORRA_PROBE_DESKTOP", desktopName, 128) - 1u < 127u) {
        HDESK desktop = OpenDesktopW(desktopName, 0, FALSE, GENERIC_ALL);
        if (desktop == nullptr || !SetThreadDesktop(desktop)) {
            return 3;
        }
    }
    if (command == L"taskbar-created") {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0, SMTO_ABORTIFHUNG, 5000,
                            &ignored);
        return 0;
    }
    if (command == L"wallpaper") {
        wchar_t path[4096];
        DWORD size = sizeof path;
        if (RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"Wallpaper", RRF_RT_REG_SZ, nullptr, path,
                         &size) != ERROR_SUCCESS) {
            return 1;
        }
        print(utf8(path));
        return 0;
    }
    if (command == L"remove-icon") {
        HWND main = FindWindowW(L"VistorraMainWindow", nullptr);
        if (main == nullptr) {
            return 1;
        }
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = main;
        data.uID = 1;
        return Shell_NotifyIconW(NIM_DELETE, &data) ? 0 : 1;
    }
    HWND main = FindWindowW(L"VistorraMainWindow", nullptr);
    if (command == L"options") {
        return main != nullptr && PostMessageW(main, WM_COMMAND, MAKEWPARAM(IDM_OPTIONS, 0), 0) ? 0 : 1;
    }
    HWND options = FindWindowW(L"VistorraOptionsWindow", nullptr);
    if (main == nullptr || options == nullptr) {
        return 1;
    }
    if (command == L"resize" && argc > 3) {
        // Sent, so that the probe ends once the window has laid itself out at its new size.
        return SetWindowPos(options, nullptr, 0, 0, _wtoi(argv[2]), _wtoi(argv[3]),
                            SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)
                   ? 0
                   : 1;
    }
    if (command == L"controls") {
        EnumChildWindows(options, &printControl, 0);
        return 0;
    }
    if (command == L"minimize") {
        return PostMessageW(options, WM_SYSCOMMAND, SC_MINIMIZE, 0) ? 0 : 1;
    }
    if (command == L"restore") {
        return PostMessageW(main, WM_SYSCOMMAND, SC_RESTORE, 0) ? 0 : 1;
    }
    if (command == L"close-button") {
        return PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0) ? 0 : 1;
    }
    if (command == L"state") {
        const char* application = !IsWindowVisible(main) ? "hidden" : IsIconic(main) ? "iconic" : "shown";
        print(std::string("application ") + application + ", options " +
              (IsWindowVisible(options) ? "shown" : "hidden"));
        return 0;
    }
    if (command == L"tab-order") {
        HWND first = GetNextDlgTabItem(options, nullptr, FALSE);
        HWND control = first;
        for (int count = 0; control != nullptr && count < 64; ++count) {
            print(describe(control));
            control = GetNextDlgTabItem(options, control, FALSE);
            if (control == first) {
                break;
            }
        }
        return 0;
    }
    if (command == L"focus") {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (!GetGUIThreadInfo(GetWindowThreadProcessId(options, nullptr), &info)) {
            return 1;
        }
        print(describe(info.hwndFocus));
        return 0;
    }
    return 2;
}
