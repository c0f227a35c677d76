#pragma once
// How the settings files (Init.ini, folder.dat) spell text. The core holds UTF-8; on Windows
// the files are in the system's ANSI code page, as the program has always written them
// there, so that files from earlier versions stay readable. On POSIX systems the narrow
// encoding is the locale's (UTF-8), and names are kept as the bytes the system gives.

#include <optional>
#include <string>
#include <string_view>

namespace vistorra {

class CodePage {
public:
    virtual ~CodePage() = default;
    // The file's bytes as the core's text. Never fails: every byte means something.
    virtual std::string toText(std::string_view bytes) const = 0;
    // The core's text as the file's bytes; nullopt when the code page has no character for
    // some of it. Nothing is ever stored mangled, nor replaced by a look-alike.
    virtual std::optional<std::string> toBytes(std::string_view text) const = 0;
};

// Bytes kept as they are: the POSIX systems' code page, and what tests use.
class UnchangedBytes final : public CodePage {
public:
    std::string toText(std::string_view bytes) const override { return std::string(bytes); }
    std::optional<std::string> toBytes(std::string_view text) const override { return std::string(text); }
};

// The one UnchangedBytes there needs to be.
inline const CodePage& unchangedBytes()
{
    static const UnchangedBytes codePage;
    return codePage;
}

} // namespace vistorra
