// Metafile text goes through fontconfig, which keeps what it has read in caches of its own until
// the process ends and never frees them; the sanitizer build's leak checker is told so. Nothing
// of ours is suppressed.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}
