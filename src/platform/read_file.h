#pragma once
// Reading files into memory through the system's Files: whole at once, or front to back as a
// reader asks for more.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"

namespace vistorra {

// Reads the regular file at path whole. A folder, a device or a pipe is NotAFile; a file
// larger than maxSize is TooLarge and is not read.
ReadFileResult readWholeFile(Files& files, const std::string& path, std::uint64_t maxSize,
                             std::vector<std::uint8_t>& out);

// A regular file opened and sized, read into a buffer of its size only as far as asked. The
// pages of the buffer that are not filled yet take no memory, so a reader that goes front to
// back and drops what it has read never has the whole file in memory. A reader may also ask
// for a range out of order (a table at the file's end) or again (bytes it dropped): only that
// range is read, from where it lies in the file.
class FileLoader {
public:
    // The same checks and results as readWholeFile; nothing is read yet.
    ReadFileResult open(Files& files, const std::string& path, std::uint64_t maxSize);
    // As large as the file was when opened; bytes from loadedSize() on are not read yet.
    std::span<std::uint8_t> bytes() { return {buffer_.get(), size_}; }
    std::size_t loadedSize() const { return loaded_; }
    // Reads on until at least the first `end` bytes are in. False when the file ends earlier
    // (it shrank since it was opened) or a read fails.
    bool loadUpTo(std::size_t end);
    // Reads [offset, offset + length) in: from the file again where it was read before (its
    // pages may have been given back since), in order on from where the reading in order
    // stands, and on its own when it lies beyond that, leaving the bytes between unread.
    // False when the range is not all in the file (it shrank since it was opened) or a read fails.
    bool loadRange(std::size_t offset, std::size_t length);
    // Reads the rest and closes the file. A file that shrank since it was opened gives what
    // was there.
    ReadFileResult loadAll();
    void close() { file_.reset(); }

private:
    std::unique_ptr<ReadableFile> file_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t size_ = 0;
    std::size_t loaded_ = 0;   // the bytes read in order from the start
    std::size_t position_ = 0; // where the file's next read starts

    bool readAt(std::size_t offset, std::size_t length);
};

} // namespace vistorra
