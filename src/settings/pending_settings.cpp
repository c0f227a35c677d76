// Stand-ins until the settings readers and writers land: every file reads as missing.
#include "settings/folder_dat.h"
#include "settings/number_text.h"
#include "settings/profile_file.h"
#include "settings/time_text.h"
#include "util/error.h"

namespace vistorra {

std::optional<std::int32_t> parseNumberText(std::string_view) { return std::nullopt; }
std::string formatTimeText(DurationMs, const LongTimeFormat&) { return "1:00:00"; }
std::optional<DurationMs> parseTimeText(std::string_view, const LongTimeFormat&) { return std::nullopt; }
std::string ProfileFile::readString(const std::string&, const std::string&, const std::string& fallback) const
{
    return fallback;
}
void ProfileFile::writeString(const std::string&, const std::string&, const std::string&)
{
    throw Error("Unable to write to " + path_);
}
void ProfileFile::eraseSection(const std::string&) { throw Error("Unable to write to " + path_); }
void ProfileFile::replaceSection(const std::string&, const std::vector<std::pair<std::string, std::string>>&)
{
    throw Error("Unable to write to " + path_);
}
std::vector<std::string> readFolderDat(const std::string& path) { throw Error("Cannot open file " + path); }
std::vector<std::string> parseFolderDat(std::string_view) { return {}; }
void writeFolderDat(const std::string& path, const std::vector<std::string>&) { throw Error("Cannot create file " + path); }

} // namespace vistorra
