// Leaks that are not ours: fontconfig's and D-Bus's caches live until the process ends, and
// Qt does not free them; the leak checker of the sanitizer build is told so.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libdbus-1\nleak:libglib-2.0\n";
}
