#pragma once
// The bytes of a profile (INI) file, read and edited in memory; ProfileFile adds the disk.
//
// Lines end at CR LF, a lone CR or a lone LF. A section opens with a line "[name]" (blanks
// around allowed; text after the "]" ignored); a key line is "key=value"; a line starting
// with ";" is a comment; every other line is kept as it is and means nothing. Section and key
// names match without regard to ASCII case, and a name may repeat: a key is looked up in every
// section of that name in file order, and its first occurrence counts. Edits keep every
// untouched line byte for byte, line ends included; lines they add end in CR LF. Every
// function runs in time linear in the size of the text.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/function_ref.h"

namespace vistorra::profile_text {

// A value as the reader returns it: blanks around it removed, then one pair of matching
// quotes (" or ') around the rest removed, then cut at maxLength bytes.
std::string_view cleanValue(std::string_view raw, std::size_t maxLength);

// The raw (uncleaned) value of key in section, or nothing when there is none.
std::optional<std::string_view> findValue(std::string_view text, std::string_view section, std::string_view key);

// Calls visit for every key line of every section named section, in file order, with the
// key name as written (trimmed) and the raw value.
void forEachKey(std::string_view text, std::string_view section,
                FunctionRef<void(std::string_view key, std::string_view rawValue)> visit);

// The text with key in section set to value: the first occurrence of the key is rewritten in
// place; a missing key goes after the last line of the first section of that name; a missing
// section goes at the end. Nothing when the names or the value cannot be written as a line
// (a line break or NUL in any of them, "=" in the key, "]" in the section name, or a name that
// reads back differently).
std::optional<std::string> setValue(std::string_view text, std::string_view section, std::string_view key,
                                    std::string_view value);

// The text without any section named section, each with all its lines.
std::string eraseSection(std::string_view text, std::string_view section);

// The text with every section named section removed and one section holding exactly keys in
// order put where the first one stood (at the end when there was none). Nothing when a name
// or a value cannot be written, as setValue.
std::optional<std::string> replaceSection(std::string_view text, std::string_view section,
                                          const std::vector<std::pair<std::string, std::string>>& keys);

} // namespace vistorra::profile_text
