// The program: the Win32 front end over the window logic, with the system's adapters.
#include <objbase.h>
#include <windows.h>

#include <cstdlib>

#include "app/form_setting.h"
#include "app/system_adapters.h"
#include "shells/win32/active_desktop_shell.h"
#include "ui/win32/win32_view.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    // The Active Desktop object is made and used on this thread, in its own apartment.
    const bool comReady = SUCCEEDED(CoInitialize(nullptr));
    int status = 0;
    bool workAbandoned = false;
    {
        const auto system = vistorra::makeSystemAdapters();
        vistorra::win32::ActiveDesktopShellFactory shells;
        vistorra::win32::Win32View view(instance);
        vistorra::FormSetting form(vistorra::systemPlatform(*system, shells), view);
        form.setFolderSource(system->folders(), system->collation());
        // The window, the tray icon and the timer exist before start-up runs; ticks and menu
        // commands wait for the message loop.
        if (!view.attach(form)) {
            status = 1;
        } else {
            form.RunHandler([&] { form.FormCreate(); });
            MSG message;
            BOOL got;
            while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0 && got != -1) {
                if (view.preTranslate(message)) {
                    continue;
                }
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            status = got == 0 ? static_cast<int>(message.wParam) : 1;
        }
        view.detach();
        // Releases the Active Desktop object kept from the last change, before COM goes.
        form.ExitSequence();
        workAbandoned = view.workAbandoned();
    }
    if (comReady) {
        CoUninitialize();
    }
    if (workAbandoned) {
        // A picture still being prepared on its thread is not waited for: the process ends
        // now. What the preparation leaves (a temporary file) the next one removes.
        std::_Exit(status);
    }
    return status;
}
