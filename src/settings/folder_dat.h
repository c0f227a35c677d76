#pragma once
// folder.dat: the folder paths, one a line, in list order.

#include <string>
#include <string_view>
#include <vector>

#include "platform/code_page.h"
#include "platform/files.h"

namespace vistorra {

// The lines of the file: a line ends at CR LF, a lone CR or a lone LF; a last line without a
// break counts; a break at the very end adds no empty line; an empty line in the middle is
// an empty path; a NUL byte ends the text. Each line is read in codePage. Throws
// Error("Cannot open file <path>") when the file cannot be opened or read.
std::vector<std::string> readFolderDat(Files& files, const std::string& path,
                                       const CodePage& codePage = unchangedBytes());

// The same rules on bytes already in memory.
std::vector<std::string> parseFolderDat(std::string_view text);

// Whether a path can be one line of the file: no line break (CR or LF) and no NUL in it, which
// would split it into other entries on the next start and shift every mark after it.
inline bool fitsOnALine(std::string_view path)
{
    return path.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The message that names a folder folder.dat cannot hold (%s: the folder, visibleLineBreaks).
inline constexpr const char* kUnstorableFolderMessage =
    "The folder \"%s\" was not saved: folder.dat keeps one folder a line, and its name holds a line break";

// The path with its line breaks and NULs written as \r, \n and \0, for a one-line message.
std::string visibleLineBreaks(std::string_view path);

// Writes the paths in codePage, each followed by CR LF, replacing the file atomically. Throws
// Error("Cannot create file <path>") when the file cannot be created and
// Error("Stream write error") when writing fails part-way, or when a path cannot be stored
// (a line break in it, a character the code page lacks); the old file is then kept.
void writeFolderDat(Files& files, const std::string& path, const std::vector<std::string>& paths,
                    const CodePage& codePage = unchangedBytes());

} // namespace vistorra
