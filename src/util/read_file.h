#pragma once
// Reading a whole file into memory.

#include <cstdint>
#include <string>
#include <vector>

namespace vistorra {

enum class ReadFileResult { Ok, CannotOpen, NotAFile, TooLarge, ReadFailed };

// Reads the regular file at path whole. A folder, a device or a pipe is NotAFile; a file
// larger than maxSize is TooLarge and is not read.
ReadFileResult readWholeFile(const std::string& path, std::uint64_t maxSize, std::vector<std::uint8_t>& out);

} // namespace vistorra
