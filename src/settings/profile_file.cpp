#include "settings/profile_file.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>

#include "settings/profile_text.h"
#include "util/atomic_file.h"
#include "util/error.h"
#include "util/read_file.h"

namespace vistorra {
namespace {

enum class Load { Ok, Missing, Unreadable };

Load loadText(const std::string& path, std::string& text)
{
    std::vector<std::uint8_t> bytes;
    const ReadFileResult result = readWholeFile(path, ProfileFile::kMaxFileSize, bytes);
    if (result == ReadFileResult::Ok) {
        text.assign(bytes.begin(), bytes.end());
        return Load::Ok;
    }
    // Only a file that is really not there may be created afresh; one we cannot read (no
    // permission, too large, a folder) must not be replaced by a file holding one key.
    std::error_code error;
    if (result == ReadFileResult::CannotOpen && !std::filesystem::exists(path, error) && !error) {
        return Load::Missing;
    }
    return Load::Unreadable;
}

[[noreturn]] void throwUnableToWrite(const std::string& path)
{
    throw Error(formatMessage("Unable to write to %s", path));
}

// Reads the file, applies edit to its bytes and puts the result in its place at once.
template <typename Edit> void rewrite(const std::string& path, Edit&& edit)
{
    std::string text;
    const Load load = loadText(path, text);
    if (load == Load::Unreadable) {
        throwUnableToWrite(path);
    }
    const std::optional<std::string> updated = edit(std::string_view(text));
    if (load == Load::Missing && updated && updated->empty()) {
        return; // erasing from a file that is not there leaves no file
    }
    if (!updated || updated->size() > ProfileFile::kMaxFileSize ||
        writeFileAtomically(path, std::span<const char>(updated->data(), updated->size()), Durability::Sync) !=
            AtomicWriteResult::Ok) {
        throwUnableToWrite(path);
    }
}

} // namespace

std::string ProfileFile::readString(const std::string& section, const std::string& key,
                                    const std::string& fallback) const
{
    std::string text;
    if (loadText(path_, text) != Load::Ok) {
        return fallback;
    }
    const auto raw = profile_text::findValue(text, section, key);
    return raw ? std::string(profile_text::cleanValue(*raw, kMaxValueLength)) : fallback;
}

void ProfileFile::forEachKey(const std::string& section,
                             FunctionRef<void(std::string_view key, std::string_view value)> visit) const
{
    std::string text;
    if (loadText(path_, text) != Load::Ok) {
        return;
    }
    profile_text::forEachKey(text, section, [&](std::string_view key, std::string_view raw) {
        visit(key, profile_text::cleanValue(raw, kMaxValueLength));
    });
}

void ProfileFile::writeString(const std::string& section, const std::string& key, const std::string& value)
{
    rewrite(path_, [&](std::string_view text) { return profile_text::setValue(text, section, key, value); });
}

void ProfileFile::eraseSection(const std::string& section)
{
    rewrite(path_, [&](std::string_view text) {
        return std::optional<std::string>(profile_text::eraseSection(text, section));
    });
}

void ProfileFile::replaceSection(const std::string& section,
                                 const std::vector<std::pair<std::string, std::string>>& keys)
{
    rewrite(path_, [&](std::string_view text) { return profile_text::replaceSection(text, section, keys); });
}

} // namespace vistorra
