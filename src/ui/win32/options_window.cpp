#include "ui/win32/options_window.h"

#include <commctrl.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "adapters/win32/wide_text.h"
#include "app/window_places.h"
#include "ui/win32/resource_ids.h"

namespace vistorra::win32 {
namespace {

constexpr COLORREF kBlue = RGB(0, 0, 255);

// Control identifiers; 1 and 2 (IDOK, IDCANCEL) are left out on purpose: Enter and Escape
// close nothing in this window.
enum ControlId : int {
    kDirectoryStorage = 1001,
    kRemoveAll,
    kRemove,
    kAdd,
    kInterval,
    kOk,
    kApply,
    kCancel,
    kStartChange,
    kSelectAll,
    kUnSelectAll,
    kDirectoryLabel,
    kCountLabel,
    kIntervalLabel,
};

// What each push button runs.
constexpr std::pair<int, void (FormSetting::*)()> kButtonHandlers[] = {
    {kAdd, &FormSetting::BAddClick},
    {kRemove, &FormSetting::BRemoveClick},
    {kRemoveAll, &FormSetting::BRemoveAllClick},
    {kSelectAll, &FormSetting::BSSelectAllClick},
    {kUnSelectAll, &FormSetting::BSUnSelectAllClick},
    {kApply, &FormSetting::BApplyClick},
    {kOk, &FormSetting::BOkClick},
    {kCancel, &FormSetting::FormDestroy},
};

// The list's state images: 1 unchecked, 2 checked, 3 grayed (index 0 is "no image").
HIMAGELIST makeMarkImages(int size)
{
    HIMAGELIST images = ImageList_Create(size, size, ILC_COLOR32, 3, 0);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    for (UINT state : {0u, static_cast<UINT>(DFCS_CHECKED), static_cast<UINT>(DFCS_CHECKED | DFCS_INACTIVE)}) {
        HBITMAP bitmap = CreateCompatibleBitmap(screen, size, size);
        HGDIOBJ old = SelectObject(dc, bitmap);
        RECT all{0, 0, size, size};
        FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
        RECT box{1, 1, size - 2, size - 2};
        DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_FLAT | state);
        SelectObject(dc, old);
        ImageList_Add(images, bitmap, nullptr);
        DeleteObject(bitmap);
    }
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return images;
}

// The buttons' glyphs, drawn as a few thick strokes.
enum class Glyph { RemoveAll, Remove, Add, Ok, Apply, Cancel };

HIMAGELIST makeGlyph(Glyph glyph, int size)
{
    constexpr COLORREF kKey = RGB(255, 0, 255);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, size, size);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    RECT all{0, 0, size, size};
    HBRUSH key = CreateSolidBrush(kKey);
    FillRect(dc, &all, key);
    DeleteObject(key);
    const auto line = [&](COLORREF colour, std::initializer_list<POINT> points) {
        HPEN pen = CreatePen(PS_SOLID, std::max(2, size / 6), colour);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        const POINT* p = points.begin();
        MoveToEx(dc, p->x * size / 16, p->y * size / 16, nullptr);
        for (++p; p != points.end(); ++p) {
            LineTo(dc, p->x * size / 16, p->y * size / 16);
        }
        SelectObject(dc, oldPen);
        DeleteObject(pen);
    };
    const COLORREF red = RGB(200, 30, 30);
    const COLORREF green = RGB(30, 140, 40);
    const COLORREF blue = RGB(30, 60, 200);
    switch (glyph) {
    case Glyph::RemoveAll:
        line(red, {{2, 2}, {9, 9}});
        line(red, {{9, 2}, {2, 9}});
        line(red, {{7, 7}, {14, 14}});
        line(red, {{14, 7}, {7, 14}});
        break;
    case Glyph::Remove:
    case Glyph::Cancel:
        line(red, {{3, 3}, {13, 13}});
        line(red, {{13, 3}, {3, 13}});
        break;
    case Glyph::Add:
        line(green, {{8, 2}, {8, 14}});
        line(green, {{2, 8}, {14, 8}});
        break;
    case Glyph::Ok:
        line(green, {{2, 8}, {6, 12}, {14, 3}});
        break;
    case Glyph::Apply:
        line(blue, {{2, 8}, {6, 12}, {14, 3}});
        break;
    }
    SelectObject(dc, oldBitmap);
    HIMAGELIST images = ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, 1, 0);
    ImageList_AddMasked(images, bitmap, kKey);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return images;
}

void setGlyph(HWND button, HIMAGELIST images)
{
    BUTTON_IMAGELIST list{};
    list.himl = images;
    list.margin = RECT{4, 0, 0, 0};
    list.uAlign = BUTTON_IMAGELIST_ALIGN_LEFT;
    SendMessageW(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list));
}

} // namespace

OptionsWindow::OptionsWindow(HINSTANCE instance, FormSetting& form, HWND owner) : instance_(instance), form_(form)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &OptionsWindow::windowProc;
    windowClass.hInstance = instance_;
    windowClass.hIcon =
        static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_VISTORRA), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = kOptionsWindowClass;
    RegisterClassExW(&windowClass);

    HDC screen = GetDC(nullptr);
    dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    if (dpi_ <= 0) {
        dpi_ = 96;
    }
    face_ = GetSysColorBrush(COLOR_BTNFACE);

    // WS_EX_CONTROLPARENT: Tab moves between the controls, in the order they are made. An owned
    // window has no taskbar button of its own: the application window's stands for it.
    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kOptionsWindowClass, L"Опции Vistorra", WS_OVERLAPPEDWINDOW,
                              scaled(kOptionsWindow.frame.left), scaled(kOptionsWindow.frame.top),
                              scaled(kOptionsWindow.frame.width), scaled(kOptionsWindow.frame.height), owner, nullptr,
                              instance_, this);
    if (window_ == nullptr) {
        return;
    }
    createControls();
    makeScaledResources();
    showSettingsControls();
    showFolders();
    showCount();
    layout();
}

OptionsWindow::~OptionsWindow()
{
    detached_ = true;
    if (window_ != nullptr) {
        DestroyWindow(window_);
    }
    if (marks_ != nullptr) {
        ImageList_Destroy(marks_);
    }
    for (HIMAGELIST images : glyphs_) {
        ImageList_Destroy(images);
    }
    for (HFONT font : {font_, boldFont_, titleFont_}) {
        if (font != nullptr) {
            DeleteObject(font);
        }
    }
}

void OptionsWindow::createControls()
{
    const auto make = [this](DWORD exStyle, const wchar_t* windowClass, const wchar_t* text, DWORD style, int id,
                             HFONT font) {
        HWND control = CreateWindowExW(exStyle, windowClass, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window_,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return control;
    };
    // Made in tab order: the list, the top panel's buttons, then the bottom panel's controls.
    DirectoryStorage = make(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                            WS_TABSTOP | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_OWNERDATA | LVS_SHOWSELALWAYS,
                            kDirectoryStorage, font_);
    BRemoveAll = make(0, WC_BUTTONW, L"Удалить все", WS_TABSTOP | BS_PUSHBUTTON, kRemoveAll, font_);
    BRemove = make(0, WC_BUTTONW, L"Удалить", WS_TABSTOP | BS_PUSHBUTTON, kRemove, font_);
    BAdd = make(0, WC_BUTTONW, L"Добавить", WS_TABSTOP | BS_PUSHBUTTON, kAdd, font_);
    EInterval = make(WS_EX_CLIENTEDGE, WC_EDITW, L"", WS_TABSTOP | ES_LEFT, kInterval, boldFont_);
    BOk = make(0, WC_BUTTONW, L"ОК", WS_TABSTOP | BS_PUSHBUTTON, kOk, font_);
    BApply = make(0, WC_BUTTONW, L"Применить", WS_TABSTOP | BS_PUSHBUTTON, kApply, font_);
    BCancel = make(0, WC_BUTTONW, L"Отмена", WS_TABSTOP | BS_PUSHBUTTON, kCancel, font_);
    CheckStartChange =
        make(0, WC_BUTTONW, L"Менять обои при старте", WS_TABSTOP | BS_AUTOCHECKBOX, kStartChange, font_);
    // Not in the tab order: the labels and the two flat buttons.
    LDirectory = make(0, WC_STATICW, L"Папки с рисунками:", SS_LEFT | SS_NOPREFIX, kDirectoryLabel, titleFont_);
    LCountJpg = make(0, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, kCountLabel, boldFont_);
    Label1 = make(0, WC_STATICW, L"Интервал смены\nобоев", SS_CENTER | SS_NOPREFIX, kIntervalLabel, boldFont_);
    BSSelectAll = make(0, WC_BUTTONW, L"", BS_OWNERDRAW, kSelectAll, font_);
    BSUnSelectAll = make(0, WC_BUTTONW, L"", BS_OWNERDRAW, kUnSelectAll, font_);

    ListView_SetCallbackMask(DirectoryStorage, LVIS_STATEIMAGEMASK);
    ListView_SetExtendedListViewStyle(DirectoryStorage, LVS_EX_FULLROWSELECT);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = scaled(kOptionsWindow.clientWidth);
    ListView_InsertColumn(DirectoryStorage, 0, &column);

    SendMessageW(EInterval, EM_SETLIMITTEXT, IntervalField::kLength, 0);
    SetWindowSubclass(EInterval, &OptionsWindow::intervalProc, 1, reinterpret_cast<DWORD_PTR>(this));

    tooltips_ =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance_, nullptr);
    SendMessageW(tooltips_, TTM_SETMAXTIPWIDTH, 0, scaled(400));
    const auto hint = [this](HWND control, const wchar_t* text) {
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = window_;
        tool.uId = reinterpret_cast<UINT_PTR>(control);
        tool.lpszText = const_cast<wchar_t*>(text);
        SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    };
    hint(DirectoryStorage,
         L"Список сканируемых папок \nна наличие рисунков, если снята \nпометка, то папка не сканируется");
    hint(BSSelectAll, L"Выделить все папки");
    hint(BSUnSelectAll, L"Убрать все пометки с папок");
}

void OptionsWindow::makeScaledResources()
{
    const auto makeFont = [this](int points, int weight) {
        return CreateFontW(-MulDiv(points, dpi_, 72), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                           L"MS Sans Serif");
    };
    HFONT oldFonts[] = {font_, boldFont_, titleFont_};
    HIMAGELIST oldMarks = marks_;
    font_ = makeFont(8, FW_NORMAL);
    boldFont_ = makeFont(8, FW_BOLD);
    titleFont_ = makeFont(10, FW_BOLD);
    for (HWND control : {DirectoryStorage, BRemoveAll, BRemove, BAdd, BOk, BApply, BCancel, CheckStartChange,
                         BSSelectAll, BSUnSelectAll}) {
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    }
    for (HWND control : {EInterval, LCountJpg, Label1}) {
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(boldFont_), TRUE);
    }
    SendMessageW(LDirectory, WM_SETFONT, reinterpret_cast<WPARAM>(titleFont_), TRUE);
    marks_ = makeMarkImages(scaled(16));
    ListView_SetImageList(DirectoryStorage, marks_, LVSIL_STATE);
    std::vector<HIMAGELIST> oldGlyphs = std::move(glyphs_);
    glyphs_.clear();
    const std::pair<HWND, Glyph> buttons[] = {
        {BRemoveAll, Glyph::RemoveAll}, {BRemove, Glyph::Remove}, {BAdd, Glyph::Add}, {BOk, Glyph::Ok},
        {BApply, Glyph::Apply},         {BCancel, Glyph::Cancel}};
    for (const auto& [button, glyph] : buttons) {
        glyphs_.push_back(makeGlyph(glyph, scaled(16)));
        setGlyph(button, glyphs_.back());
    }
    for (HIMAGELIST images : oldGlyphs) {
        ImageList_Destroy(images);
    }
    for (HFONT font : oldFonts) {
        if (font != nullptr) {
            DeleteObject(font);
        }
    }
    if (oldMarks != nullptr) {
        ImageList_Destroy(oldMarks);
    }
}

void OptionsWindow::layout()
{
    RECT client{};
    GetClientRect(window_, &client);
    const int w = client.right;
    const int h = client.bottom;
    const auto place = [](HWND control, int x, int y, int width, int height) {
        MoveWindow(control, x, y, std::max(0, width), std::max(0, height), TRUE);
    };
    // A control at its place in its panel, the panel's corner at (x, y).
    const auto placeIn = [&](HWND control, const WindowBox& box, int x, int y) {
        place(control, x + scaled(box.left), y + scaled(box.top), scaled(box.width), scaled(box.height));
    };
    // The top and bottom panels keep their height across the full width, the right panel its
    // width; the list fills the rest. The bottom panel's buttons keep their distance from the
    // right edge, its other controls from the left.
    const int top = scaled(kOptionsWindow.topPanel);
    const int bottom = h - scaled(kOptionsWindow.bottomPanel);
    const int right = w - scaled(kOptionsWindow.rightPanel);
    placeIn(LDirectory, kOptionsWindow.directoryLabel, 0, 0);
    placeIn(BRemoveAll, kOptionsWindow.removeAll, 0, 0);
    placeIn(BRemove, kOptionsWindow.remove, 0, 0);
    placeIn(BAdd, kOptionsWindow.add, 0, 0);
    place(DirectoryStorage, 0, top, right, bottom - top);
    ListView_SetColumnWidth(DirectoryStorage, 0, std::max(0, right - GetSystemMetrics(SM_CXVSCROLL) - scaled(4)));
    placeIn(BSSelectAll, kOptionsWindow.selectAll, right, top);
    placeIn(BSUnSelectAll, kOptionsWindow.unselectAll, right, top);
    placeIn(LCountJpg, kOptionsWindow.countLabel, 0, bottom);
    placeIn(Label1, kOptionsWindow.intervalLabel, 0, bottom);
    placeIn(EInterval, kOptionsWindow.interval, 0, bottom);
    placeIn(CheckStartChange, kOptionsWindow.startChange, 0, bottom);
    const int shift = w - scaled(kOptionsWindow.clientWidth);
    placeIn(BOk, kOptionsWindow.ok, shift, bottom);
    placeIn(BApply, kOptionsWindow.apply, shift, bottom);
    placeIn(BCancel, kOptionsWindow.cancel, shift, bottom);
    // Each move repaints the control where it lands, but when the window grows the newly
    // uncovered background is painted after that, over the controls moved into it (seen under
    // Wine): the whole window and every control are painted anew once all have moved.
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void OptionsWindow::run(void (FormSetting::*handler)())
{
    if (detached_) {
        return;
    }
    form_.RunHandler([&] { (form_.*handler)(); });
}

void OptionsWindow::showAndRaise()
{
    if (HWND owner = GetWindow(window_, GW_OWNER); owner != nullptr && IsIconic(owner)) {
        ShowWindow(owner, SW_RESTORE);
    }
    if (IsIconic(window_)) {
        ShowWindow(window_, SW_RESTORE);
    }
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
}

void OptionsWindow::hide()
{
    // Hiding runs FormHide, which may ask for the window to be hidden once more.
    if (hiding_) {
        return;
    }
    hiding_ = true;
    if (hiddenWithOwner_) {
        // Hidden already, by the minimised application window: only the taskbar button and
        // the window's showing end, as in an ordinary hide.
        hiddenWithOwner_ = false;
        if (HWND owner = GetWindow(window_, GW_OWNER); owner != nullptr) {
            ShowWindow(owner, SW_HIDE);
        }
        if (!detached_) {
            form_.RunHandler([&] { form_.FormHide(); });
        }
    } else {
        ShowWindow(window_, SW_HIDE);
    }
    hiding_ = false;
}

void OptionsWindow::followOwner(bool ownerMinimized)
{
    // Only a popup follows its owner by itself; this window is hidden and shown again without
    // the events of the program's own hide and show.
    if (ownerMinimized && IsWindowVisible(window_) && !hiding_) {
        hiddenWithOwner_ = true;
        SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    } else if (!ownerMinimized && hiddenWithOwner_) {
        hiddenWithOwner_ = false;
        SetWindowPos(window_, nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
        SetForegroundWindow(window_);
    }
}

bool OptionsWindow::showing() const
{
    return window_ != nullptr && (IsWindowVisible(window_) || hiddenWithOwner_) && !hiding_;
}

bool OptionsWindow::minimized() const
{
    if (window_ == nullptr) {
        return false;
    }
    const HWND owner = GetWindow(window_, GW_OWNER);
    return IsIconic(window_) || (owner != nullptr && IsIconic(owner));
}

void OptionsWindow::showCount()
{
    SetWindowTextW(LCountJpg, toWide(form_.LCountJpg).c_str());
}

void OptionsWindow::showFolders()
{
    const FolderList& list = form_.DirectoryStorage;
    settingSelection_ = true;
    ListView_SetItemCountEx(DirectoryStorage, static_cast<int>(list.count()), LVSICF_NOSCROLL);
    // The list view keeps the selection of an owner-data list itself: it is set from the
    // entries, which the program may have changed (removed, appended).
    ListView_SetItemState(DirectoryStorage, -1, 0, LVIS_SELECTED);
    for (std::size_t i = 0; i < list.count(); ++i) {
        if (list.at(i).selected) {
            ListView_SetItemState(DirectoryStorage, static_cast<int>(i), LVIS_SELECTED, LVIS_SELECTED);
        }
    }
    settingSelection_ = false;
    InvalidateRect(DirectoryStorage, nullptr, TRUE);
}

void OptionsWindow::showSettingsControls()
{
    showInterval(0);
    SendMessageW(CheckStartChange, BM_SETCHECK, form_.CheckStartChange ? BST_CHECKED : BST_UNCHECKED, 0);
}

void OptionsWindow::readSelection()
{
    if (settingSelection_) {
        return;
    }
    FolderList& list = form_.DirectoryStorage;
    const int count = std::min(ListView_GetItemCount(DirectoryStorage), static_cast<int>(list.count()));
    for (int i = 0; i < count; ++i) {
        list.setSelected(static_cast<std::size_t>(i),
                         (ListView_GetItemState(DirectoryStorage, i, LVIS_SELECTED) & LVIS_SELECTED) != 0);
    }
}

void OptionsWindow::toggleMark(int index)
{
    if (detached_ || index < 0) {
        return;
    }
    form_.RunHandler([&] { form_.DirectoryStorageClickCheck(static_cast<std::size_t>(index)); });
    ListView_RedrawItems(DirectoryStorage, index, index);
}

bool OptionsWindow::preTranslate(MSG& message)
{
    if (window_ == nullptr || (message.hwnd != window_ && !IsChild(window_, message.hwnd))) {
        return false;
    }
    // Alt+Backspace changes the wallpaper while this window is active; the edit's own undo on
    // that key never runs.
    if (message.message == WM_SYSKEYDOWN && message.wParam == VK_BACK) {
        run(&FormSetting::ChangeWallExecute);
        return true;
    }
    if (message.message == WM_SYSCHAR && message.wParam == VK_BACK) {
        return true;
    }
    return IsDialogMessageW(window_, &message) != FALSE;
}

LRESULT CALLBACK OptionsWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* self = static_cast<OptionsWindow*>(create->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<OptionsWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->window_ != window) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        // Destroyed with its owner, the application window, at exit.
        self->window_ = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->handle(message, wParam, lParam);
}

LRESULT OptionsWindow::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DPICHANGED: {
        // Moved to a monitor of another scale: new fonts and images, and the place Windows
        // proposes, whose size change lays the controls out anew.
        dpi_ = HIWORD(wParam);
        makeScaledResources();
        const auto& proposed = *reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window_, nullptr, proposed.left, proposed.top, proposed.right - proposed.left,
                     proposed.bottom - proposed.top, SWP_NOZORDER | SWP_NOACTIVATE);
        layout();
        return 0;
    }
    case WM_SIZE:
        if (DirectoryStorage != nullptr) {
            layout();
        }
        return 0;
    case WM_SYSCOMMAND:
        // Minimised with the application window, whose taskbar button restores both.
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
            if (HWND owner = GetWindow(window_, GW_OWNER); owner != nullptr) {
                ShowWindow(owner, SW_MINIMIZE);
                return 0;
            }
        }
        break;
    case WM_SHOWWINDOW:
        // Only the program's own showing and hiding, not a minimise or restore.
        if (lParam == 0) {
            // The application window, and with it the taskbar button, shows while this one does.
            if (HWND owner = GetWindow(window_, GW_OWNER); owner != nullptr) {
                ShowWindow(owner, wParam != FALSE ? SW_SHOWNA : SW_HIDE);
            }
            if (wParam != FALSE) {
                run(&FormSetting::FormShow);
            } else if (!detached_) {
                form_.RunHandler([&] { form_.FormHide(); });
            }
        }
        break;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0) {
            run(&FormSetting::FormActivate);
        }
        break;
    case WM_CLOSE:
        // Never closed for good by the window system: Close hides it, or after "Выход" ends
        // the program.
        run(&FormSetting::Close);
        return 0;
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        const HWND control = reinterpret_cast<HWND>(lParam);
        SetBkMode(dc, TRANSPARENT);
        if (control == LDirectory || control == LCountJpg || control == Label1) {
            SetTextColor(dc, kBlue);
        }
        return reinterpret_cast<LRESULT>(face_);
    }
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item.CtlID != kSelectAll && item.CtlID != kUnSelectAll) {
            break;
        }
        // Flat buttons: the face, a frame only while pressed, and a check box glyph.
        FillRect(item.hDC, &item.rcItem, face_);
        RECT frame = item.rcItem;
        if (item.itemState & ODS_SELECTED) {
            DrawEdge(item.hDC, &frame, BDR_SUNKENOUTER, BF_RECT);
        }
        const int size = scaled(12);
        RECT box{};
        box.left = (item.rcItem.left + item.rcItem.right - size) / 2;
        box.top = (item.rcItem.top + item.rcItem.bottom - size) / 2;
        box.right = box.left + size;
        box.bottom = box.top + size;
        DrawFrameControl(item.hDC, &box, DFC_BUTTON,
                         DFCS_BUTTONCHECK | DFCS_FLAT | (item.CtlID == kSelectAll ? DFCS_CHECKED : 0));
        return TRUE;
    }
    case WM_NOTIFY: {
        auto& header = *reinterpret_cast<NMHDR*>(lParam);
        if (header.hwndFrom == DirectoryStorage) {
            return onListNotify(header);
        }
        break;
    }
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (code != BN_CLICKED) {
            break;
        }
        if (id == kStartChange) {
            if (!detached_) {
                form_.CheckStartChange = SendMessageW(CheckStartChange, BM_GETCHECK, 0, 0) == BST_CHECKED;
            }
            return 0;
        }
        // IDOK and IDCANCEL from Enter and Escape are in no row: nothing.
        for (const auto& [button, handler] : kButtonHandlers) {
            if (button == id) {
                run(handler);
                return 0;
            }
        }
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

LRESULT OptionsWindow::onListNotify(NMHDR& header)
{
    switch (header.code) {
    case LVN_GETDISPINFOW: {
        auto& item = reinterpret_cast<NMLVDISPINFOW&>(header).item;
        const FolderList& list = form_.DirectoryStorage;
        if (item.iItem < 0 || static_cast<std::size_t>(item.iItem) >= list.count()) {
            return 0;
        }
        const FolderEntry& entry = list.at(static_cast<std::size_t>(item.iItem));
        if (item.mask & LVIF_TEXT) {
            lstrcpynW(item.pszText, toWide(entry.path).c_str(), item.cchTextMax);
        }
        if (item.mask & LVIF_STATE) {
            item.state = INDEXTOSTATEIMAGEMASK(static_cast<int>(entry.mark) + 1);
            item.stateMask = LVIS_STATEIMAGEMASK;
        }
        return 0;
    }
    case LVN_ITEMCHANGED:
    case LVN_ODSTATECHANGED:
        readSelection();
        return 0;
    case NM_CLICK:
    case NM_DBLCLK: {
        // A click on a row's check box toggles its mark; a click on its text only selects.
        LVHITTESTINFO hit{};
        hit.pt = reinterpret_cast<NMITEMACTIVATE&>(header).ptAction;
        const int index = ListView_HitTest(DirectoryStorage, &hit);
        if (index >= 0 && (hit.flags & LVHT_ONITEMSTATEICON)) {
            toggleMark(index);
        }
        return 0;
    }
    case LVN_KEYDOWN:
        if (reinterpret_cast<NMLVKEYDOWN&>(header).wVKey == VK_SPACE) {
            toggleMark(ListView_GetNextItem(DirectoryStorage, -1, LVNI_FOCUSED));
        }
        return 0;
    default:
        return 0;
    }
}

// --- The interval field ---------------------------------------------------------------------

void OptionsWindow::showInterval(int cursor)
{
    SetWindowTextW(EInterval, toWide(form_.EInterval.displayText()).c_str());
    cursor = std::clamp(cursor, 0, IntervalField::kLength);
    SendMessageW(EInterval, EM_SETSEL, cursor, cursor);
}

void OptionsWindow::typeInterval(const std::wstring& text)
{
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(EInterval, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // Only ASCII digits count; any other character stands in as a non-digit.
    std::string ascii;
    for (wchar_t c : text) {
        ascii.push_back(c <= 0x7F ? static_cast<char>(c) : '?');
    }
    showInterval(form_.EInterval.typeText(static_cast<int>(start), static_cast<int>(end - start), ascii));
}

LRESULT CALLBACK OptionsWindow::intervalProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                             DWORD_PTR self)
{
    return reinterpret_cast<OptionsWindow*>(self)->handleIntervalKey(edit, message, wParam, lParam);
}

LRESULT OptionsWindow::handleIntervalKey(HWND edit, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CHAR: {
        const wchar_t c = static_cast<wchar_t>(wParam);
        if (c == L'\t' || c == L'\r' || c == 27) {
            break;
        }
        // Backspace arrives here too, after its key-down was handled.
        if (c >= L'0' && c <= L'9') {
            typeInterval(std::wstring(1, c));
        } else if (c == 0x16) {
            SendMessageW(edit, WM_PASTE, 0, 0);
        } else if (c == 0x03) {
            break; // Ctrl+C copies as in any edit
        }
        // Anything else is refused, as by the field's mask.
        return 0;
    }
    case WM_KEYDOWN: {
        if (wParam != VK_BACK && wParam != VK_DELETE) {
            break;
        }
        DWORD start = 0;
        DWORD end = 0;
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        if (end > start) {
            form_.EInterval.clearDigits(static_cast<int>(start), static_cast<int>(end - start));
            showInterval(static_cast<int>(start));
            return 0;
        }
        int cursor = static_cast<int>(start);
        if (wParam == VK_BACK) {
            do {
                --cursor;
            } while (cursor >= 0 && IntervalField::digitIndexOf(cursor) < 0);
            if (cursor < 0) {
                return 0;
            }
        } else {
            cursor = IntervalField::nextDigitPosition(cursor);
            if (cursor >= IntervalField::kLength) {
                return 0;
            }
        }
        form_.EInterval.clearDigit(cursor);
        showInterval(cursor);
        return 0;
    }
    case WM_PASTE: {
        std::wstring text;
        if (OpenClipboard(edit)) {
            if (HANDLE data = GetClipboardData(CF_UNICODETEXT); data != nullptr) {
                if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data)); chars != nullptr) {
                    text = chars;
                    GlobalUnlock(data);
                }
            }
            CloseClipboard();
        }
        typeInterval(text);
        return 0;
    }
    case WM_CUT:
    case WM_CLEAR:
    case WM_UNDO:
    case EM_UNDO:
    case WM_CONTEXTMENU:
        // They would break the fixed layout of digits and separators.
        return 0;
    case WM_NCDESTROY:
        RemoveWindowSubclass(edit, &OptionsWindow::intervalProc, 1);
        break;
    default:
        break;
    }
    return DefSubclassProc(edit, message, wParam, lParam);
}

} // namespace vistorra::win32
