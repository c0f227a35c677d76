// Leaks that are not ours: fontconfig's and D-Bus's caches and a few records QtDBus keeps
// live until the process ends and are never freed; the sanitizer build's leak checker is
// told so.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libdbus-1\nleak:libglib-2.0\nleak:libQt6DBus\n";
}
