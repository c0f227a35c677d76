// read_shortcut FILE.lnk: prints what a shell shortcut holds, as the shell itself reads it
// (IShellLinkW), one "name=value" line each in UTF-8: target, arguments, working_folder.
// The Windows installer's test reads back the shortcuts it made with it. Exit status 1 when
// the file is no shortcut the shell can load.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    result.resize(static_cast<size_t>(size - 1));
    return result;
}

void Print(const char* name, const wchar_t* value)
{
    std::printf("%s=%s\n", name, Utf8(value).c_str());
}

int ReadShortcut(const wchar_t* path)
{
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link)))) {
        std::fprintf(stderr, "read_shortcut: no shell link object\n");
        return 1;
    }
    IPersistFile* file = nullptr;
    int status = 1;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(path, STGM_READ))) {
        wchar_t target[MAX_PATH] = {};
        wchar_t arguments[INFOTIPSIZE] = {};
        wchar_t folder[MAX_PATH] = {};
        link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
        link->GetArguments(arguments, INFOTIPSIZE);
        link->GetWorkingDirectory(folder, MAX_PATH);
        Print("target", target);
        Print("arguments", arguments);
        Print("working_folder", folder);
        status = 0;
    } else {
        std::fprintf(stderr, "read_shortcut: cannot load the shortcut\n");
    }
    if (file != nullptr) {
        file->Release();
    }
    link->Release();
    return status;
}

} // namespace

int main()
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr || count != 2) {
        std::fprintf(stderr, "usage: read_shortcut FILE.lnk\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int status = ReadShortcut(arguments[1]);
    CoUninitialize();
    LocalFree(arguments);
    return status;
}
