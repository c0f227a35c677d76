// The Windows program's shell step over the recording stand-in of Active Desktop (loaded from
// its DLL beside this test, not registered): the calls that reach Active Desktop, when the
// system parameters set the wallpaper instead, and when the change has failed.
#include "shells/win32/active_desktop_shell.h"

#include <windows.h>
// <wininet.h> before <shlobj.h>, which declares IActiveDesktop only after it.
#include <wininet.h>
//
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapters/win32/wide_text.h"
#include "support/temp_dir.h"

namespace vistorra::win32 {
namespace {

std::vector<std::wstring> g_fallbackPaths;
bool g_fallbackSucceeds = true;

bool recordingFallback(const wchar_t* path)
{
    g_fallbackPaths.emplace_back(path);
    return g_fallbackSucceeds;
}

class ActiveDesktopShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dll_ = LoadLibraryW(L"fake_active_desktop.dll");
        ASSERT_NE(dll_, nullptr) << "fake_active_desktop.dll is not beside the test";
        SetEnvironmentVariableW(L"VISTORRA_FAKE_DESKTOP_LOG", (log_.path() / "desktop.log").wstring().c_str());
    }
    void TearDown() override
    {
        SetEnvironmentVariableW(L"VISTORRA_FAKE_DESKTOP_LOG", nullptr);
        SetEnvironmentVariableW(L"VISTORRA_FAKE_DESKTOP_REFUSE", nullptr);
    }

    IActiveDesktop* newStandIn()
    {
        using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
        // Through a function type without arguments, the way to say that the cast is meant.
        const auto get =
            reinterpret_cast<GetClassObject>(reinterpret_cast<void (*)()>(GetProcAddress(dll_, "DllGetClassObject")));
        IClassFactory* factory = nullptr;
        IActiveDesktop* desktop = nullptr;
        if (get != nullptr &&
            SUCCEEDED(get(CLSID_ActiveDesktop, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
            factory->CreateInstance(nullptr, IID_IActiveDesktop, reinterpret_cast<void**>(&desktop));
            factory->Release();
        }
        return desktop;
    }

    // The calls the stand-in logged, without their object numbers.
    std::vector<std::string> calls() const
    {
        std::ifstream in(log_.path() / "desktop.log");
        std::vector<std::string> found;
        std::string call;
        std::string rest;
        while (in >> call && std::getline(in, rest)) {
            if (call == "SetWallpaper" || call == "ApplyChanges" || call == "release") {
                found.push_back(call);
            }
        }
        return found;
    }

    testing::TempDir log_;
    HMODULE dll_ = nullptr;
};

struct Case {
    const wchar_t* refused; // the stand-in's refusing calls
    bool fallbackSucceeds;
    std::vector<std::string> calls;
    bool fallback; // whether the system parameters were asked
    bool fails;    // whether the change has failed
};

TEST_F(ActiveDesktopShellTest, TheSystemParametersSetTheWallpaperThatActiveDesktopRefused)
{
    const std::vector<Case> cases = {
        {L"", true, {"SetWallpaper", "ApplyChanges", "release"}, false, false},
        {L"ApplyChanges", true, {"SetWallpaper", "ApplyChanges", "release"}, true, false},
        {L"SetWallpaper", true, {"SetWallpaper", "release"}, true, false},
        {L"ApplyChanges", false, {"SetWallpaper", "ApplyChanges", "release"}, true, true},
        {L"SetWallpaper,ApplyChanges", false, {"SetWallpaper", "release"}, true, true},
    };
    const std::string picture = "C:\\Рабочая папка\\Orravist.bmp";
    for (const Case& c : cases) {
        SCOPED_TRACE(toUtf8(c.refused) + (c.fallbackSucceeds ? ", the system parameters work" : ", they fail"));
        std::filesystem::remove(log_.path() / "desktop.log");
        SetEnvironmentVariableW(L"VISTORRA_FAKE_DESKTOP_REFUSE", c.refused);
        g_fallbackPaths.clear();
        g_fallbackSucceeds = c.fallbackSucceeds;

        IActiveDesktop* desktop = newStandIn();
        ASSERT_NE(desktop, nullptr);
        bool failed = false;
        {
            const auto shell = makeActiveDesktopShell(desktop, &recordingFallback);
            shell->setWallpaper(picture);
            try {
                shell->applyChanges();
            } catch (const ShellError&) {
                failed = true;
            }
        }
        EXPECT_EQ(calls(), c.calls);
        EXPECT_EQ(failed, c.fails);
        EXPECT_EQ(g_fallbackPaths,
                  c.fallback ? std::vector<std::wstring>{toWide(picture)} : std::vector<std::wstring>{});
    }
}

} // namespace
} // namespace vistorra::win32
