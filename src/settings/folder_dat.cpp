#include "settings/folder_dat.h"

#include <cstdint>
#include <optional>
#include <span>

#include "platform/read_file.h"
#include "util/error.h"

namespace vistorra {
namespace {

// Far above any real list (a million folders of 60-byte paths), low enough that a wrong file
// named folder.dat is refused instead of filling the memory.
constexpr std::uint64_t kMaxFolderDatSize = 64 * 1024 * 1024;

} // namespace

std::vector<std::string> parseFolderDat(std::string_view text)
{
    const auto nul = text.find('\0');
    if (nul != std::string_view::npos) {
        text = text.substr(0, nul);
    }
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto brk = text.find_first_of("\r\n", pos);
        if (brk == std::string_view::npos) {
            lines.emplace_back(text.substr(pos));
            break;
        }
        lines.emplace_back(text.substr(pos, brk - pos));
        pos = brk + 1;
        if (text[brk] == '\r' && pos < text.size() && text[pos] == '\n') {
            ++pos;
        }
    }
    return lines;
}

std::vector<std::string> readFolderDat(Files& files, const std::string& path, const CodePage& codePage)
{
    std::vector<std::uint8_t> bytes;
    if (readWholeFile(files, path, kMaxFolderDatSize, bytes) != ReadFileResult::Ok) {
        throw Error(formatMessage("Cannot open file %s", path));
    }
    std::vector<std::string> lines =
        parseFolderDat(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    for (std::string& line : lines) {
        line = codePage.toText(line);
    }
    return lines;
}

std::string visibleLineBreaks(std::string_view path)
{
    std::string text;
    text.reserve(path.size());
    for (const char c : path) {
        switch (c) {
        case '\r':
            text += "\\r";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\0':
            text += "\\0";
            break;
        default:
            text += c;
        }
    }
    return text;
}

void writeFolderDat(Files& files, const std::string& path, const std::vector<std::string>& paths,
                    const CodePage& codePage)
{
    std::string text;
    std::size_t size = 0;
    for (const std::string& folder : paths) {
        size += folder.size() + 2;
    }
    text.reserve(size);
    for (const std::string& folder : paths) {
        // A line break or NUL inside a name would split it into other entries on the next
        // start and shift every mark after it; such a list cannot be stored as lines. A name
        // the code page cannot spell would come back as another folder's name.
        const std::optional<std::string> line = codePage.toBytes(folder);
        if (!line || !fitsOnALine(*line)) {
            throw Error("Stream write error");
        }
        text.append(*line).append("\r\n");
    }
    switch (files.replace(path, std::span<const char>(text.data(), text.size()), Durability::Sync)) {
    case AtomicWriteResult::Ok:
        return;
    case AtomicWriteResult::WriteFailed:
        throw Error("Stream write error");
    case AtomicWriteResult::CannotCreate:
    case AtomicWriteResult::RenameFailed:
        break;
    }
    throw Error(formatMessage("Cannot create file %s", path));
}

} // namespace vistorra
