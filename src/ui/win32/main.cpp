// The program: the Win32 front end over the window logic, with the system's adapters.
#include <objbase.h>
#include <windows.h>

#include "app/program.h"
#include "app/system_adapters.h"
#include "shells/win32/active_desktop_shell.h"
#include "ui/win32/win32_view.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    // The Active Desktop object is made and used on this thread, in its own apartment, which
    // is shut down before the process ends, also when it ends without waiting for work aside.
    const bool comReady = SUCCEEDED(CoInitialize(nullptr));
    const auto system = vistorra::makeSystemAdapters();
    vistorra::win32::ActiveDesktopShellFactory shells;
    vistorra::win32::Win32View view(instance);
    return vistorra::runProgram(system->platform(), shells, view, {.afterExit = [comReady] {
                                    if (comReady) {
                                        CoUninitialize();
                                    }
                                }});
}
