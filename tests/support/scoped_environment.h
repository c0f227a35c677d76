#pragma once
// Variables of the environment set for one test, and real locales compiled for it.

#include <cstdlib>
#include <optional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define VISTORRA_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define VISTORRA_LSAN 1
#endif
#endif

namespace vistorra::testing {

// Sets a variable of the environment for one test and puts the old value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        ::setenv(name, value, 1);
    }
    ~ScopedEnvironment()
    {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Compiles glibc's locale source `name` (such as "de_DE") for UTF-8 into folder as
// "<name>.UTF-8", for use with LOCPATH=folder; about a second of localedef. False when
// localedef or the source is missing.
inline bool compileLocale(const std::string& folder, const std::string& name)
{
    const std::string command =
        "localedef -i " + name + " -f UTF-8 '" + folder + "/" + name + ".UTF-8' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// While it lives, locales may be loaded through LOCPATH: glibc keeps a copy of LOCPATH that it
// never frees, which the leak checker would report. Only tests set LOCPATH.
class LocpathLoads {
public:
    LocpathLoads()
    {
#ifdef VISTORRA_LSAN
        __lsan_disable();
#endif
    }
    ~LocpathLoads()
    {
#ifdef VISTORRA_LSAN
        __lsan_enable();
#endif
    }
    LocpathLoads(const LocpathLoads&) = delete;
    LocpathLoads& operator=(const LocpathLoads&) = delete;
};

} // namespace vistorra::testing
