#pragma once
// Init.ini: a profile (INI) file read and written one key at a time, every write reaching the
// disk at once. Sections and keys match without regard to case; values are trimmed, and one
// pair of matching quotes around a value is removed; lines we do not understand, other
// sections and other keys are kept as they are. Text is stored in the given code page; a
// name or value it cannot hold is not written (the write fails).

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "platform/files.h"
#include "util/function_ref.h"

namespace vistorra {

class ProfileFile {
public:
    ProfileFile(Files& files, std::string path, const CodePage& codePage = unchangedBytes())
        : files_(&files), codePage_(&codePage), path_(std::move(path))
    {
    }

    const std::string& path() const { return path_; }

    // The value of key in section, or fallback when the file, the section or the key is
    // missing or the file cannot be read. Values longer than kMaxValueLength are cut there.
    std::string readString(const std::string& section, const std::string& key, const std::string& fallback) const;

    // Calls visit with every key of section and its value as readString gives it, in file
    // order, from one read of the file; nothing when the file cannot be read. For readers of
    // many keys, which would otherwise read the file once per key.
    void forEachKey(const std::string& section,
                    FunctionRef<void(std::string_view key, std::string_view value)> visit) const;

    // Sets key in section, adding the section and the key at their ends when missing. Throws
    // Error("Unable to write to <path>") when the file cannot be replaced.
    void writeString(const std::string& section, const std::string& key, const std::string& value);

    // Removes section with all its keys. Throws as writeString.
    void eraseSection(const std::string& section);

    // Replaces section with exactly the given keys in order, in one write of the file, so a
    // failure leaves the old section whole. Throws as writeString.
    void replaceSection(const std::string& section, const std::vector<std::pair<std::string, std::string>>& keys);

    // The longest value returned, as the 2048-character read buffer of the classic API.
    static constexpr std::size_t kMaxValueLength = 2047;
    // A larger file is treated as unreadable (reads give defaults, writes fail): a settings
    // file never grows near this, and reading it whole per key must stay cheap.
    static constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;

private:
    Files* files_;
    const CodePage* codePage_;
    std::string path_;
};

} // namespace vistorra
