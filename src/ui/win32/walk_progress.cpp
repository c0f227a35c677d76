#include "ui/win32/walk_progress.h"

#include <commctrl.h>

#include "adapters/win32/wide_text.h"
#include "app/form_setting.h"

namespace vistorra::win32 {
namespace {

constexpr const wchar_t* kWalkProgressClass = L"VistorraWalkProgress";
constexpr int kCancelId = 3001;

} // namespace

WalkProgress::WalkProgress(HINSTANCE instance, std::function<void()> onCancel)
    : instance_(instance), onCancel_(std::move(onCancel))
{
}

WalkProgress::~WalkProgress()
{
    hide();
    if (window_ != nullptr) {
        DestroyWindow(window_);
    }
    if (font_ != nullptr) {
        DeleteObject(font_);
    }
}

void WalkProgress::show(HWND owner, std::size_t found, const std::string& folder)
{
    if (window_ == nullptr) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &WalkProgress::windowProc;
        windowClass.hInstance = instance_;
        windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        windowClass.lpszClassName = kWalkProgressClass;
        RegisterClassExW(&windowClass);

        HDC screen = GetDC(nullptr);
        int dpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        if (dpi <= 0) {
            dpi = 96;
        }
        const auto scaled = [dpi](int value) { return MulDiv(value, dpi, 96); };
        font_ = CreateFontW(-MulDiv(8, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                            L"MS Sans Serif");
        RECT frame{0, 0, scaled(380), scaled(92)};
        const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT);
        RECT ownerPlace{};
        GetWindowRect(owner, &ownerPlace);
        const int width = frame.right - frame.left;
        const int height = frame.bottom - frame.top;
        const std::wstring title = toWide(kApplicationTitle);
        window_ = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kWalkProgressClass, title.c_str(), style,
                                  (ownerPlace.left + ownerPlace.right - width) / 2,
                                  (ownerPlace.top + ownerPlace.bottom - height) / 2, width, height, owner, nullptr,
                                  instance_, this);
        const auto make = [this](const wchar_t* windowClass, const wchar_t* text, DWORD style, int x, int y, int w,
                                 int h, int id) {
            HWND control = CreateWindowExW(0, windowClass, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, window_,
                                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
            return control;
        };
        count_ = make(WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, scaled(10), scaled(10), scaled(360), scaled(16), 0);
        folder_ = make(WC_STATICW, L"", SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, scaled(10), scaled(30), scaled(360),
                       scaled(16), 0);
        make(WC_BUTTONW, L"Отмена", WS_TABSTOP | BS_PUSHBUTTON, scaled(290), scaled(58), scaled(80), scaled(25),
             kCancelId);
    }
    owner_ = owner;
    SetWindowTextW(count_, (L"Найдено папок: " + std::to_wstring(found)).c_str());
    SetWindowTextW(folder_, toWide(folder).c_str());
    if (!IsWindowVisible(window_)) {
        EnableWindow(owner_, FALSE);
        ShowWindow(window_, SW_SHOW);
    }
}

void WalkProgress::hide()
{
    if (!showing()) {
        return;
    }
    // The owner takes input again before this window goes, so that it becomes the active one.
    EnableWindow(owner_, TRUE);
    ShowWindow(window_, SW_HIDE);
}

bool WalkProgress::preTranslate(MSG& message)
{
    if (!showing() || (message.hwnd != window_ && !IsChild(window_, message.hwnd))) {
        return false;
    }
    return IsDialogMessageW(window_, &message) != FALSE;
}

LRESULT CALLBACK WalkProgress::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<WalkProgress*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
        // Its close box, Escape and "Отмена" all stop the walk; the window goes when it ends.
        if (message == WM_CLOSE ||
            (message == WM_COMMAND && (LOWORD(wParam) == kCancelId || LOWORD(wParam) == IDCANCEL))) {
            if (self->onCancel_) {
                self->onCancel_();
            }
            return 0;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace vistorra::win32
