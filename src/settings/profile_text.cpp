#include "settings/profile_text.h"

#include <cstddef>

#include "settings/ascii_case.h"

namespace vistorra::profile_text {
namespace {

constexpr std::string_view kNewLine = "\r\n";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

struct Line {
    std::size_t begin = 0; // first byte of the line
    std::size_t end = 0;   // just past its text, where the line break starts
    std::size_t next = 0;  // just past the line break: the next line's begin
};

enum class Kind { Blank, Section, Key, Other };

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;      // section or key name, trimmed
    std::string_view rawValue;  // after the "=", with its blanks
    std::size_t valueBegin = 0; // offset in the whole text just past the "="
};

Parsed classify(std::string_view text, const Line& line)
{
    const std::string_view whole = text.substr(line.begin, line.end - line.begin);
    const std::string_view body = trimBlanks(whole);
    Parsed parsed;
    if (body.empty()) {
        parsed.kind = Kind::Blank;
        return parsed;
    }
    if (body.front() == '[') {
        const auto close = body.find(']');
        if (close != std::string_view::npos) {
            parsed.kind = Kind::Section;
            parsed.name = trimBlanks(body.substr(1, close - 1));
        }
        return parsed;
    }
    if (body.front() == ';') {
        return parsed;
    }
    const auto equals = body.find('=');
    if (equals == std::string_view::npos) {
        return parsed;
    }
    parsed.kind = Kind::Key;
    parsed.name = trimBlanks(body.substr(0, equals));
    parsed.rawValue = body.substr(equals + 1);
    parsed.valueBegin = static_cast<std::size_t>(body.data() - text.data()) + equals + 1;
    return parsed;
}

// Calls visit(line, parsed, inSection) for every line, where inSection says whether the
// line lies in (or, for a header, opens) a section named section. visit returns false to stop.
template <typename Visit> void walk(std::string_view text, std::string_view section, Visit&& visit)
{
    bool inSection = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        Line line;
        line.begin = pos;
        const auto brk = text.find_first_of("\r\n", pos);
        if (brk == std::string_view::npos) {
            line.end = line.next = text.size();
        } else {
            line.end = brk;
            line.next = brk + 1;
            if (text[brk] == '\r' && line.next < text.size() && text[line.next] == '\n') {
                ++line.next;
            }
        }
        const Parsed parsed = classify(text, line);
        if (parsed.kind == Kind::Section) {
            inSection = equalsIgnoringCase(parsed.name, section);
        }
        if (!visit(line, parsed, inSection)) {
            return;
        }
        pos = line.next;
    }
}

bool hasLineBreakOrNul(std::string_view s)
{
    return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos;
}

bool writableSection(std::string_view section)
{
    return !hasLineBreakOrNul(section) && section.find(']') == section.npos && trimBlanks(section) == section;
}

bool writableKey(std::string_view key)
{
    return !key.empty() && !hasLineBreakOrNul(key) && key.find('=') == key.npos && trimBlanks(key) == key &&
           key.front() != '[' && key.front() != ';';
}

bool writableValue(std::string_view value)
{
    return !hasLineBreakOrNul(value);
}

void appendKeyLine(std::string& out, std::string_view key, std::string_view value)
{
    out.append(key).append("=").append(value).append(kNewLine);
}

bool endsWithLineBreak(std::string_view text)
{
    return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

// Text to put before a new section at the end: a line break when the last line has none, and
// an empty line between the sections.
std::string separatorBeforeNewSection(std::string_view text)
{
    if (text.empty()) {
        return {};
    }
    std::string out;
    if (!endsWithLineBreak(text)) {
        out.append(kNewLine);
    }
    bool lastBlank = false;
    walk(text, {}, [&](const Line&, const Parsed& parsed, bool) {
        lastBlank = parsed.kind == Kind::Blank;
        return true;
    });
    if (!lastBlank) {
        out.append(kNewLine);
    }
    return out;
}

// Where the sections named section lie: each from its header to the next header (whole) and
// to just past its last non-blank line (content).
struct SectionSpan {
    std::size_t begin = 0;
    std::size_t contentEnd = 0;
    std::size_t wholeEnd = 0;
};

std::vector<SectionSpan> findSections(std::string_view text, std::string_view section)
{
    std::vector<SectionSpan> spans;
    bool open = false;
    walk(text, section, [&](const Line& line, const Parsed& parsed, bool inSection) {
        if (parsed.kind == Kind::Section) {
            if (open) {
                spans.back().wholeEnd = line.begin;
                open = false;
            }
            if (inSection) {
                spans.push_back({line.begin, line.next, text.size()});
                open = true;
            }
            return true;
        }
        if (open && parsed.kind != Kind::Blank) {
            spans.back().contentEnd = line.next;
        }
        return true;
    });
    return spans;
}

} // namespace

std::string_view cleanValue(std::string_view raw, std::size_t maxLength)
{
    std::string_view value = trimBlanks(raw);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value.substr(0, maxLength);
}

std::optional<std::string_view> findValue(std::string_view text, std::string_view section, std::string_view key)
{
    std::optional<std::string_view> found;
    walk(text, section, [&](const Line&, const Parsed& parsed, bool inSection) {
        if (inSection && parsed.kind == Kind::Key && equalsIgnoringCase(parsed.name, key)) {
            found = parsed.rawValue;
            return false;
        }
        return true;
    });
    return found;
}

void forEachKey(std::string_view text, std::string_view section,
                FunctionRef<void(std::string_view key, std::string_view rawValue)> visit)
{
    walk(text, section, [&](const Line&, const Parsed& parsed, bool inSection) {
        if (inSection && parsed.kind == Kind::Key) {
            visit(parsed.name, parsed.rawValue);
        }
        return true;
    });
}

std::optional<std::string> setValue(std::string_view text, std::string_view section, std::string_view key,
                                    std::string_view value)
{
    if (!writableSection(section) || !writableKey(key) || !writableValue(value)) {
        return std::nullopt;
    }

    std::optional<Parsed> existing;
    Line existingLine;
    bool sectionFound = false;
    bool inFirstSection = false;
    std::size_t insertAt = 0;
    bool insertAfterBreak = true;
    walk(text, section, [&](const Line& line, const Parsed& parsed, bool inSection) {
        if (parsed.kind == Kind::Section) {
            inFirstSection = inSection && !sectionFound;
            if (inFirstSection) {
                sectionFound = true;
                insertAt = line.next;
                insertAfterBreak = line.next != line.end;
            }
            return true;
        }
        if (inSection && parsed.kind == Kind::Key && equalsIgnoringCase(parsed.name, key)) {
            existing = parsed;
            existingLine = line;
            return false;
        }
        if (inFirstSection && parsed.kind != Kind::Blank) {
            insertAt = line.next;
            insertAfterBreak = line.next != line.end;
        }
        return true;
    });

    std::string out;
    if (existing) {
        out.reserve(text.size() + value.size());
        out.append(text.substr(0, existing->valueBegin));
        out.append(value);
        out.append(text.substr(existingLine.end));
        return out;
    }
    if (sectionFound) {
        out.reserve(text.size() + key.size() + value.size() + 5);
        out.append(text.substr(0, insertAt));
        if (!insertAfterBreak) {
            out.append(kNewLine);
        }
        appendKeyLine(out, key, value);
        out.append(text.substr(insertAt));
        return out;
    }
    out.reserve(text.size() + section.size() + key.size() + value.size() + 12);
    out.append(text);
    out.append(separatorBeforeNewSection(text));
    out.append("[").append(section).append("]").append(kNewLine);
    appendKeyLine(out, key, value);
    return out;
}

std::string eraseSection(std::string_view text, std::string_view section)
{
    std::string out;
    out.reserve(text.size());
    std::size_t kept = 0;
    for (const SectionSpan& span : findSections(text, section)) {
        out.append(text.substr(kept, span.begin - kept));
        kept = span.wholeEnd;
    }
    out.append(text.substr(kept));
    return out;
}

std::optional<std::string> replaceSection(std::string_view text, std::string_view section,
                                          const std::vector<std::pair<std::string, std::string>>& keys)
{
    if (!writableSection(section)) {
        return std::nullopt;
    }
    std::string block;
    block.append("[").append(section).append("]").append(kNewLine);
    for (const auto& [key, value] : keys) {
        if (!writableKey(key) || !writableValue(value)) {
            return std::nullopt;
        }
        appendKeyLine(block, key, value);
    }

    const std::vector<SectionSpan> spans = findSections(text, section);
    std::string out;
    out.reserve(text.size() + block.size() + 4);
    if (spans.empty()) {
        out.append(text);
        out.append(separatorBeforeNewSection(text));
        out.append(block);
        return out;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        out.append(text.substr(kept, spans[i].begin - kept));
        if (i == 0) {
            // The new block takes the first section's place; the empty lines after that
            // section's last line stay, so the layout around it does not change.
            out.append(block);
            kept = spans[i].contentEnd;
        } else {
            kept = spans[i].wholeEnd;
        }
    }
    out.append(text.substr(kept));
    return out;
}

} // namespace vistorra::profile_text
