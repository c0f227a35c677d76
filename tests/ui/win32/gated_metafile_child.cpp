// Stands in for vistorra-metafile.exe beside a copy of the program, so that a test decides how
// long a preparation lasts: a metafile's drawing is held until the test lets it go, however fast
// or loaded the machine. It makes the file "reached" in the gate folder, waits until the test
// makes "open" there, then hands its standard input and output to the real drawing program,
// whose answer is the program's. Both named by the environment:
//   VISTORRA_METAFILE_GATE   the gate folder
//   VISTORRA_METAFILE_CHILD  the real vistorra-metafile.exe
#include <windows.h>

#include <string>

namespace {

std::wstring environment(const wchar_t* name)
{
    wchar_t value[MAX_PATH * 2];
    const DWORD length = ::GetEnvironmentVariableW(name, value, MAX_PATH * 2);
    return length > 0 && length < MAX_PATH * 2 ? std::wstring(value, length) : std::wstring();
}

bool exists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

HANDLE inheritable(HANDLE handle)
{
    HANDLE copy = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
    return copy;
}

} // namespace

int wmain()
{
    const std::wstring gate = environment(L"VISTORRA_METAFILE_GATE");
    std::wstring child = environment(L"VISTORRA_METAFILE_CHILD");
    if (gate.empty() || child.empty()) {
        return 2;
    }
    const HANDLE reached = ::CreateFileW((gate + L"\\reached").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (reached == INVALID_HANDLE_VALUE) {
        return 2;
    }
    ::CloseHandle(reached);
    // The program's own time limit for a drawing ends this wait when the test never opens.
    while (!exists(gate + L"\\open")) {
        ::Sleep(50);
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(::GetStdHandle(STD_INPUT_HANDLE));
    startup.hStdOutput = inheritable(::GetStdHandle(STD_OUTPUT_HANDLE));
    std::wstring commandLine = L"\"" + child + L"\"";
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(child.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &started)) {
        return 2;
    }
    ::CloseHandle(startup.hStdInput);
    ::CloseHandle(startup.hStdOutput);
    ::WaitForSingleObject(started.hProcess, INFINITE);
    DWORD status = 1;
    ::GetExitCodeProcess(started.hProcess, &status);
    return static_cast<int>(status);
}
