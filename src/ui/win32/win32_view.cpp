#include "ui/win32/win32_view.h"

#include <shellapi.h>

#include <stdexcept>
#include <utility>

#include "adapters/win32/wide_text.h"
#include "ui/win32/browse_dialog.h"
#include "ui/win32/resource_ids.h"

namespace vistorra::win32 {
namespace {

constexpr UINT kTrayCallback = WM_APP + 1;
constexpr UINT kTrayIconId = 1;
constexpr UINT_PTR kRotationTimerId = 1;
constexpr UINT kRotationPeriodMs = 1000;
constexpr UINT_PTR kWalkPumpTimerId = 2;
constexpr UINT kWalkPumpMs = 50;

HICON loadProgramIcon(HINSTANCE instance, int size)
{
    return static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(IDI_VISTORRA), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

void setMenuText(HMENU menu, UINT id, const std::wstring& text)
{
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_STRING;
    item.dwTypeData = const_cast<wchar_t*>(text.c_str());
    SetMenuItemInfoW(menu, id, FALSE, &item);
}

} // namespace

Win32View::Win32View(HINSTANCE instance) : instance_(instance) {}

Win32View::~Win32View()
{
    detach();
}

bool Win32View::attach(FormSetting& form)
{
    form_ = &form;

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Win32View::windowProc;
    windowClass.hInstance = instance_;
    windowClass.hIcon = loadProgramIcon(instance_, GetSystemMetrics(SM_CXICON));
    windowClass.hIconSm = loadProgramIcon(instance_, GetSystemMetrics(SM_CXSMICON));
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = kMainWindowClass;
    if (RegisterClassExW(&windowClass) == 0) {
        return false;
    }
    // The application window: top-level, not message-only, since the taskbar's re-creation is
    // announced to top-level windows only. It owns the options window and is shown, without
    // size, while that one is, so that the taskbar button bears the application's title.
    const std::wstring title = toWide(kApplicationTitle);
    window_ = CreateWindowExW(0, kMainWindowClass, title.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                              GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr,
                              nullptr, instance_, this);
    if (window_ == nullptr) {
        return false;
    }
    taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");

    buildMenu();
    trayIcon_ = loadProgramIcon(instance_, GetSystemMetrics(SM_CXSMICON));
    // When the notification area refuses the icon the program runs without one; it is added
    // again only when a new taskbar announces itself.
    addTrayIcon();

    timerRunning_ = SetTimer(window_, kRotationTimerId, kRotationPeriodMs, nullptr) != 0;
    return true;
}

void Win32View::detach()
{
    if (window_ == nullptr) {
        return;
    }
    if (timerRunning_) {
        KillTimer(window_, kRotationTimerId);
        timerRunning_ = false;
    }
    KillTimer(window_, kWalkPumpTimerId);
    removeTrayIcon();
    // From here on no event reaches the window logic.
    form_ = nullptr;
    if (options_) {
        options_->detach();
    }
    DestroyWindow(window_);
    window_ = nullptr;
    if (menu_ != nullptr) {
        DestroyMenu(menu_);
        menu_ = nullptr;
    }
    if (trayIcon_ != nullptr) {
        DestroyIcon(trayIcon_);
        trayIcon_ = nullptr;
    }
}

void Win32View::buildMenu()
{
    menu_ = CreatePopupMenu();
    AppendMenuW(menu_, MF_STRING, IDM_CHANGE_NOW, L"Сменить сейчас!");
    AppendMenuW(menu_, MF_STRING, IDM_ACTIVE_APP, toWide(form_->MActiveAppCaption).c_str());
    AppendMenuW(menu_, MF_STRING, IDM_OPTIONS, L"Опции...");
    AppendMenuW(menu_, MF_STRING, IDM_EXIT, L"Выход");
    // The default item is drawn bold and is what a double click on the icon chooses.
    SetMenuDefaultItem(menu_, IDM_CHANGE_NOW, FALSE);
}

bool Win32View::addTrayIcon()
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = kTrayIconId;
    data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    data.uCallbackMessage = kTrayCallback;
    data.hIcon = trayIcon_;
    lstrcpynW(data.szTip, kTrayTooltip, static_cast<int>(std::size(data.szTip)));
    // A taskbar that announces itself may still hold the icon (it refuses to add it twice):
    // then the icon is only brought up to date.
    trayIconAdded_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE || Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
    return trayIconAdded_;
}

void Win32View::removeTrayIcon()
{
    if (!trayIconAdded_) {
        return;
    }
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = kTrayIconId;
    Shell_NotifyIconW(NIM_DELETE, &data);
    trayIconAdded_ = false;
}

void Win32View::run(void (FormSetting::*handler)())
{
    if (form_ == nullptr) {
        return;
    }
    form_->RunHandler([&] { (form_->*handler)(); });
}

LRESULT CALLBACK Win32View::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* view = reinterpret_cast<Win32View*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (view == nullptr || view->window_ != window) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return view->handle(message, wParam, lParam);
}

LRESULT Win32View::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == taskbarCreated_ && taskbarCreated_ != 0) {
        // Explorer was restarted: its new notification area knows no icon until it is added.
        addTrayIcon();
        return 0;
    }
    switch (message) {
    case kTrayCallback:
        if (wParam == kTrayIconId) {
            onTrayMouse(static_cast<UINT>(lParam));
        }
        return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == 0 && lParam == 0) {
            runCommand(LOWORD(wParam));
            return 0;
        }
        break;
    case WM_TIMER:
        if (wParam == kRotationTimerId) {
            if (form_ != nullptr && form_->TimerReloadEnabled) {
                run(&FormSetting::TimerReloadTimer);
            }
            return 0;
        }
        if (wParam == kWalkPumpTimerId) {
            if (form_ != nullptr) {
                form_->RunHandler([this] { form_->WalkPump(); });
            }
            return 0;
        }
        break;
    case WM_QUERYENDSESSION:
        // The logon may always end; nothing is saved.
        return TRUE;
    case WM_CLOSE:
        // Never closed for good: "Выход" ends the program. The Close of the taskbar button
        // closes the options window it stands for.
        if (options_ && options_->showing()) {
            run(&FormSetting::Close);
        }
        return 0;
    case WM_SIZE:
        // Minimised and restored through its taskbar button, or with the options window.
        if (options_ && (wParam == SIZE_MINIMIZED || wParam == SIZE_RESTORED)) {
            options_->followOwner(wParam == SIZE_MINIMIZED);
        }
        break;
    case WM_ACTIVATE:
        // Activated through its taskbar button: the options window takes the activation.
        if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0 && options_ && options_->showing()) {
            SetActiveWindow(options_->window());
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

void Win32View::onTrayMouse(UINT mouseMessage)
{
    switch (mouseMessage) {
    case WM_RBUTTONDOWN:
        rightButtonDown_ = true;
        break;
    case WM_RBUTTONUP:
        // The menu opens only for a click whose press was on the icon too.
        if (rightButtonDown_) {
            rightButtonDown_ = false;
            showTrayMenu();
        }
        break;
    case WM_LBUTTONDBLCLK: {
        // The default item that is enabled, as the menu would choose it; the change otherwise.
        const UINT id = GetMenuDefaultItem(menu_, FALSE, 0);
        if (id != static_cast<UINT>(-1)) {
            PostMessageW(window_, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        } else {
            run(&FormSetting::ChangeWallExecute);
        }
        break;
    }
    default:
        break;
    }
}

void Win32View::showTrayMenu()
{
    // A drag or a captured mouse in the program's active window must not outlive the menu.
    if (HWND active = GetActiveWindow(); active != nullptr) {
        SendMessageW(active, WM_CANCELMODE, 0, 0);
    }
    // Without the foreground the menu would not close on a click elsewhere; the null message
    // after it lets a second click on the icon open it again at once.
    SetForegroundWindow(window_);
    POINT at{};
    GetCursorPos(&at);
    TrackPopupMenu(menu_, TPM_RIGHTBUTTON | TPM_RIGHTALIGN | TPM_BOTTOMALIGN, at.x, at.y, 0, window_, nullptr);
    PostMessageW(window_, WM_NULL, 0, 0);
    SetForegroundWindow(window_);
}

void Win32View::runCommand(UINT id)
{
    // The tray menu's items and what each runs.
    constexpr std::pair<UINT, void (FormSetting::*)()> kCommands[] = {
        {IDM_CHANGE_NOW, &FormSetting::ChangeWallExecute},
        {IDM_ACTIVE_APP, &FormSetting::MActiveAppClick},
        {IDM_OPTIONS, &FormSetting::MOptionsClick},
        {IDM_EXIT, &FormSetting::MExitClick},
    };
    for (const auto& [command, handler] : kCommands) {
        if (command == id) {
            run(handler);
            return;
        }
    }
}

void Win32View::timerEnabledChanged()
{
    if (form_ == nullptr) {
        return;
    }
    setMenuText(menu_, IDM_ACTIVE_APP, toWide(form_->MActiveAppCaption));
    if (timerRunning_) {
        KillTimer(window_, kRotationTimerId);
        timerRunning_ = false;
    }
    if (form_->TimerReloadEnabled) {
        // Started afresh: the first tick comes one period later.
        timerRunning_ = SetTimer(window_, kRotationTimerId, kRotationPeriodMs, nullptr) != 0;
        if (!timerRunning_) {
            throw std::runtime_error("Not enough timers available");
        }
    }
}

void Win32View::terminateApplication()
{
    PostQuitMessage(0);
}

bool Win32View::preTranslate(MSG& message)
{
    if (progress_ && progress_->preTranslate(message)) {
        return true;
    }
    return options_ && options_->preTranslate(message);
}

void Win32View::showOptions()
{
    // Made at its first showing: a program idle in the tray loads no controls for it.
    if (!options_ && form_ != nullptr) {
        options_ = std::make_unique<OptionsWindow>(instance_, *form_, window_);
    }
    if (options_ && options_->created()) {
        options_->showAndRaise();
    }
}

std::optional<std::string> Win32View::runBrowseDialog()
{
    return win32::runBrowseDialog(options_ ? options_->window() : window_);
}

void Win32View::walkStateChanged()
{
    if (form_ == nullptr || !form_->WalkRunning()) {
        KillTimer(window_, kWalkPumpTimerId);
        if (progress_) {
            progress_->hide();
        }
        return;
    }
    SetTimer(window_, kWalkPumpTimerId, kWalkPumpMs, nullptr);
    if (!progress_) {
        progress_ = std::make_unique<WalkProgress>(instance_, [this] { run(&FormSetting::CancelWalk); });
    }
    const FolderWalk& walk = *form_->Walk;
    progress_->show(options_ ? options_->window() : window_, walk.foundCount(), walk.currentFolder());
}

bool Win32View::pumpMessagesAside()
{
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // For the main loop, which ends on it too.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        if (preTranslate(message)) {
            continue;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return true;
}

namespace {

// An event the worker sets, waited for beside the message queue.
class EventAsideWait final : public AsideWait {
public:
    explicit EventAsideWait(Win32View& view) : view_(view) {}
    ~EventAsideWait() override
    {
        if (ended_ != nullptr) {
            ::CloseHandle(ended_);
        }
    }
    bool made() const { return ended_ != nullptr; }
    void wake() override { ::SetEvent(ended_); }
    bool wait() override
    {
        // Messages go on meanwhile, as in the main loop, until the work ends or the program
        // ends: the quit message (posted meanwhile, or before this call) ends this loop and is
        // posted again for the main loop.
        while (view_.pumpMessagesAside()) {
            const DWORD woke = ::MsgWaitForMultipleObjectsEx(1, &ended_, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            if (woke != WAIT_OBJECT_0 + 1) {
                // The work ended (or the wait failed, which leaves nothing to wait for but its end).
                return true;
            }
        }
        return false;
    }

private:
    Win32View& view_;
    HANDLE ended_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

} // namespace

std::shared_ptr<AsideWait> Win32View::makeAsideWait(AsideWork)
{
    auto wait = std::make_shared<EventAsideWait>(*this);
    return wait->made() ? wait : nullptr;
}

int Win32View::runEventLoop()
{
    MSG message;
    BOOL got;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0 && got != -1) {
        if (preTranslate(message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return got == 0 ? static_cast<int>(message.wParam) : 1;
}

void Win32View::showError(const std::string& text)
{
    const std::wstring title = toWide(kApplicationTitle);
    MessageBoxW(options_ && options_->showing() ? options_->window() : window_, toWide(text).c_str(), title.c_str(),
                MB_OK | MB_ICONERROR);
}

} // namespace vistorra::win32
