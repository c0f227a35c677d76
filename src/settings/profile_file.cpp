#include "settings/profile_file.h"

#include <cstdint>
#include <optional>
#include <span>

#include "platform/read_file.h"
#include "settings/profile_text.h"
#include "util/error.h"

namespace vistorra {
namespace {

enum class Load { Ok, Missing, Unreadable };

Load loadText(Files& files, const std::string& path, std::string& text)
{
    std::vector<std::uint8_t> bytes;
    switch (readWholeFile(files, path, ProfileFile::kMaxFileSize, bytes)) {
    case ReadFileResult::Ok:
        text.assign(bytes.begin(), bytes.end());
        return Load::Ok;
    case ReadFileResult::Missing:
        return Load::Missing;
    default:
        // Only a file that is really not there may be created afresh; one we cannot read (no
        // permission, too large, a folder) must not be replaced by a file holding one key.
        return Load::Unreadable;
    }
}

[[noreturn]] void throwUnableToWrite(const std::string& path)
{
    throw Error(formatMessage("Unable to write to %s", path));
}

// Reads the file, applies edit to its bytes and puts the result in its place at once.
template <typename Edit> void rewrite(Files& files, const std::string& path, Edit&& edit)
{
    std::string text;
    const Load load = loadText(files, path, text);
    if (load == Load::Unreadable) {
        throwUnableToWrite(path);
    }
    const std::optional<std::string> updated = edit(std::string_view(text));
    if (load == Load::Missing && updated && updated->empty()) {
        return; // erasing from a file that is not there leaves no file
    }
    if (!updated || updated->size() > ProfileFile::kMaxFileSize ||
        files.replace(path, std::span<const char>(updated->data(), updated->size()), Durability::Sync) !=
            AtomicWriteResult::Ok) {
        throwUnableToWrite(path);
    }
}

} // namespace

std::string ProfileFile::readString(const std::string& section, const std::string& key,
                                    const std::string& fallback) const
{
    const auto fileSection = codePage_->toBytes(section);
    const auto fileKey = codePage_->toBytes(key);
    std::string text;
    if (!fileSection || !fileKey || loadText(*files_, path_, text) != Load::Ok) {
        return fallback;
    }
    const auto raw = profile_text::findValue(text, *fileSection, *fileKey);
    return raw ? codePage_->toText(profile_text::cleanValue(*raw, kMaxValueLength)) : fallback;
}

void ProfileFile::forEachKey(const std::string& section,
                             FunctionRef<void(std::string_view key, std::string_view value)> visit) const
{
    const auto fileSection = codePage_->toBytes(section);
    std::string text;
    if (!fileSection || loadText(*files_, path_, text) != Load::Ok) {
        return;
    }
    profile_text::forEachKey(text, *fileSection, [&](std::string_view key, std::string_view raw) {
        visit(codePage_->toText(key), codePage_->toText(profile_text::cleanValue(raw, kMaxValueLength)));
    });
}

void ProfileFile::writeString(const std::string& section, const std::string& key, const std::string& value)
{
    const auto fileSection = codePage_->toBytes(section);
    const auto fileKey = codePage_->toBytes(key);
    const auto fileValue = codePage_->toBytes(value);
    if (!fileSection || !fileKey || !fileValue) {
        throwUnableToWrite(path_);
    }
    rewrite(*files_, path_,
            [&](std::string_view text) { return profile_text::setValue(text, *fileSection, *fileKey, *fileValue); });
}

void ProfileFile::eraseSection(const std::string& section)
{
    const auto fileSection = codePage_->toBytes(section);
    if (!fileSection) {
        throwUnableToWrite(path_);
    }
    rewrite(*files_, path_, [&](std::string_view text) {
        return std::optional<std::string>(profile_text::eraseSection(text, *fileSection));
    });
}

void ProfileFile::replaceSection(const std::string& section,
                                 const std::vector<std::pair<std::string, std::string>>& keys)
{
    const auto fileSection = codePage_->toBytes(section);
    std::vector<std::pair<std::string, std::string>> fileKeys;
    fileKeys.reserve(keys.size());
    for (const auto& [key, value] : keys) {
        auto fileKey = codePage_->toBytes(key);
        auto fileValue = codePage_->toBytes(value);
        if (!fileKey || !fileValue) {
            throwUnableToWrite(path_);
        }
        fileKeys.emplace_back(std::move(*fileKey), std::move(*fileValue));
    }
    if (!fileSection) {
        throwUnableToWrite(path_);
    }
    rewrite(*files_, path_,
            [&](std::string_view text) { return profile_text::replaceSection(text, *fileSection, fileKeys); });
}

} // namespace vistorra
