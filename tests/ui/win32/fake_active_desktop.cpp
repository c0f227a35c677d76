// A recording stand-in for the shell's Active Desktop object, registered for its class in a
// throwaway Wine prefix (whose own object does nothing). Each object gets a number; every call
// the program makes is appended as one UTF-8 line to the file that the environment variable
// VISTORRA_FAKE_DESKTOP_LOG names (a Windows path):
//   create N <apartment>       the class factory made object N (apartment: sta, mta, other)
//   query N <interface>        QueryInterface for IActiveDesktop, IUnknown or another
//   SetWallpaper N <path> <reserved>
//   ApplyChanges N <flags>
//   release N                  the last reference to object N went
// VISTORRA_FAKE_DESKTOP_REFUSE names the calls that answer E_FAIL, as a shell without Active
// Desktop does: "SetWallpaper", "ApplyChanges" or both, separated by a comma.
#include <windows.h>
// <wininet.h> before <shlobj.h>, which declares IActiveDesktop only after it.
#include <wininet.h>
//
#include <shlobj.h>

#include <cstdio>
#include <string>

namespace {

// g_objects counts live desktop objects, while g_locks counts factory references and server locks
// together; DllCanUnloadNow reads both. g_nextNumber only grows, so a number is not used again
// after its object is gone. All three change through Interlocked calls, because objects may be
// made and released on different threads.
LONG g_objects = 0;
LONG g_locks = 0;
LONG g_nextNumber = 0;

// Opens and closes the file for each line, so nothing is held open between calls and a reader can
// look at the log while the program runs. Without the environment variable, or when the file can't
// be opened, the line is dropped silently and the COM call goes on as usual.
void logLine(const std::string& line)
{
    wchar_t path[MAX_PATH];
    if (GetEnvironmentVariableW(L"VISTORRA_FAKE_DESKTOP_LOG", path, MAX_PATH) == 0) {
        return;
    }
    // FILE_APPEND_DATA without general write access makes each write land at the end of the file,
    // whichever process or thread wrote last. OPEN_ALWAYS creates the file for the first line and
    // keeps the earlier lines after that.
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// Whether the call named is to answer E_FAIL; read at each call, so a test may change it.
bool refuses(const wchar_t* call)
{
    wchar_t names[128];
    const DWORD length = GetEnvironmentVariableW(L"VISTORRA_FAKE_DESKTOP_REFUSE", names, 128);
    if (length == 0 || length >= 128) {
        return false;
    }
    const std::wstring list = L"," + std::wstring(names, length) + L",";
    return list.find(L"," + std::wstring(call) + L",") != std::wstring::npos;
}

std::string utf8(PCWSTR text)
{
    if (text == nullptr) {
        return "(null)";
    }
    // With a length of -1 the size includes the terminating zero: "abc" gives 4, so the string
    // gets 3 characters and the second call writes the zero over the string's own terminator. An
    // empty text gives 1 and needs no second call.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) {
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    }
    return out;
}

std::string apartment()
{
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    // This fails when the calling thread has not initialised COM, and the log then shows "unknown"
    // as the apartment.
    if (FAILED(CoGetApartmentType(&type, &qualifier))) {
        return "unknown";
    }
    switch (type) {
    case APTTYPE_STA:
    case APTTYPE_MAINSTA:
        return "sta";
    case APTTYPE_MTA:
        return "mta";
    default:
        return "other";
    }
}

class RecordingDesktop final : public IActiveDesktop {
public:
    RecordingDesktop() : number_(InterlockedIncrement(&g_nextNumber)) { InterlockedIncrement(&g_objects); }
    ~RecordingDesktop() { InterlockedDecrement(&g_objects); }

    std::string tag() const { return std::to_string(number_); }

    // Logs the request before answering it, so a refused interface leaves a line too, as "other".
    // A granted one adds a reference that the caller must release.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IActiveDesktop)) {
            logLine("query " + tag() + " IActiveDesktop");
        } else if (IsEqualIID(iid, IID_IUnknown)) {
            logLine("query " + tag() + " IUnknown");
        } else {
            logLine("query " + tag() + " other");
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IActiveDesktop*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is kept in a local because the object may be deleted before the return; the
        // log line needs the number, so it is written before the delete.
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) {
            logLine("release " + tag());
            delete this;
        }
        return static_cast<ULONG>(left);
    }

    STDMETHODIMP ApplyChanges(DWORD flags) override
    {
        logLine("ApplyChanges " + tag() + " " + std::to_string(flags));
        return refuses(L"ApplyChanges") ? E_FAIL : S_OK;
    }
    STDMETHODIMP SetWallpaper(PCWSTR path, DWORD reserved) override
    {
        logLine("SetWallpaper " + tag() + " " + utf8(path) + " " + std::to_string(reserved));
        return refuses(L"SetWallpaper") ? E_FAIL : S_OK;
    }
    STDMETHODIMP GetWallpaper(PWSTR, UINT, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetWallpaperOptions(LPWALLPAPEROPT, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetWallpaperOptions(LPCWALLPAPEROPT, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetPattern(PWSTR, UINT, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetPattern(PCWSTR, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetDesktopItemOptions(LPCOMPONENTSOPT, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetDesktopItemOptions(LPCCOMPONENTSOPT, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP AddDesktopItem(LPCCOMPONENT, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP AddDesktopItemWithUI(HWND, LPCOMPONENT, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP ModifyDesktopItem(LPCCOMPONENT, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveDesktopItem(LPCCOMPONENT, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetDesktopItemCount(int*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetDesktopItem(int, LPCOMPONENT, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetDesktopItemByID(ULONG_PTR, LPCOMPONENT, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GenerateDesktopItemHtml(PCWSTR, LPCOMPONENT, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP AddUrl(HWND, PCWSTR, LPCOMPONENT, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetDesktopItemBySource(PCWSTR, LPCOMPONENT, DWORD) override { return E_NOTIMPL; }

private:
    // Starts at 1, the reference that CreateInstance holds and gives up.
    LONG references_ = 1;
    LONG number_;
};

class Factory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IClassFactory) || IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // One static factory: its references keep the module loaded, as locks do.
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&g_locks)); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(InterlockedDecrement(&g_locks)); }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        auto* desktop = new (std::nothrow) RecordingDesktop;
        if (desktop == nullptr) {
            return E_OUTOFMEMORY;
        }
        logLine("create " + desktop->tag() + " " + apartment());
        // A granted query takes the count from 1 to 2 and the Release below brings it back to 1,
        // the caller's own. A refused one leaves it at 1, so the Release deletes the object, and
        // the log reads create, query other, release.
        const HRESULT result = desktop->QueryInterface(iid, out);
        desktop->Release();
        return result;
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock) {
            InterlockedIncrement(&g_locks);
        } else {
            InterlockedDecrement(&g_locks);
        }
        return S_OK;
    }
};

Factory g_factory;

} // namespace

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!IsEqualCLSID(clsid, CLSID_ActiveDesktop)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return g_factory.QueryInterface(iid, out) == S_OK ? (g_factory.AddRef(), S_OK) : E_NOINTERFACE;
}

extern "C" HRESULT WINAPI DllCanUnloadNow()
{
    // A client may release the factory and keep a desktop object: g_locks is then 0 but g_objects
    // is 1, and S_FALSE keeps the module's code loaded for it.
    return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE;
}
