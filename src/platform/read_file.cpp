#include "platform/read_file.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "util/memory_advice.h"

namespace vistorra {
namespace {

// Reads until `length` bytes are in or the file ends: the count read, or -1 on an error.
long long readFully(ReadableFile& file, std::uint8_t* into, std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        const long long got = file.read(into + done, length - done);
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

} // namespace

ReadFileResult readWholeFile(Files& files, const std::string& path, std::uint64_t maxSize,
                             std::vector<std::uint8_t>& out)
{
    std::unique_ptr<ReadableFile> file;
    const ReadFileResult opened = files.open(path, maxSize, file);
    if (opened != ReadFileResult::Ok) {
        return opened;
    }
    out.resize(static_cast<std::size_t>(file->size()));
    const long long got = readFully(*file, out.data(), out.size());
    if (got < 0) {
        return ReadFileResult::ReadFailed;
    }
    // Shrunk while we read: what is there is all there is.
    out.resize(static_cast<std::size_t>(got));
    return ReadFileResult::Ok;
}

ReadFileResult FileLoader::open(Files& files, const std::string& path, std::uint64_t maxSize)
{
    close();
    buffer_.reset();
    size_ = loaded_ = position_ = 0;
    const ReadFileResult opened = files.open(path, maxSize, file_);
    if (opened != ReadFileResult::Ok) {
        return opened;
    }
    const auto size = static_cast<std::size_t>(file_->size());
    // Left uninitialised on purpose: a large block comes straight from the system and takes
    // memory page by page as it is filled.
    buffer_.reset(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]);
    if (!buffer_) {
        close();
        return ReadFileResult::TooLarge;
    }
    // Filled once front to back, like a bitmap: large pages spare most of the page faults of
    // reading a large file in (a quarter of an uncompressed TIFF's whole preparation).
    adviseLargePages(buffer_.get(), size);
    size_ = size;
    return ReadFileResult::Ok;
}

bool FileLoader::loadUpTo(std::size_t end)
{
    if (end > size_) {
        return false;
    }
    if (end <= loaded_) {
        return true;
    }
    if (!file_ || (position_ != loaded_ && !file_->seek(loaded_))) {
        return false;
    }
    const long long got = readFully(*file_, buffer_.get() + loaded_, end - loaded_);
    if (got > 0) {
        loaded_ += static_cast<std::size_t>(got);
    }
    position_ = loaded_;
    return loaded_ >= end;
}

bool FileLoader::loadRange(std::size_t offset, std::size_t length)
{
    if (offset > size_ || length > size_ - offset) {
        return false;
    }
    const std::size_t end = offset + length;
    if (!file_) {
        return end <= loaded_; // read whole and closed: all there is, is in
    }
    if (offset < loaded_ && !readAt(offset, std::min(end, loaded_) - offset)) {
        return false;
    }
    if (end <= loaded_) {
        return true;
    }
    return offset <= loaded_ ? loadUpTo(end) : readAt(offset, length);
}

bool FileLoader::readAt(std::size_t offset, std::size_t length)
{
    if (!file_->seek(offset)) {
        position_ = SIZE_MAX; // unknown: the next read in order seeks first
        return false;
    }
    const long long got = readFully(*file_, buffer_.get() + offset, length);
    position_ = got < 0 ? SIZE_MAX : offset + static_cast<std::size_t>(got);
    return got == static_cast<long long>(length);
}

ReadFileResult FileLoader::loadAll()
{
    if (file_ && loaded_ < size_) {
        if (position_ != loaded_ && !file_->seek(loaded_)) {
            return ReadFileResult::ReadFailed;
        }
        const long long got = readFully(*file_, buffer_.get() + loaded_, size_ - loaded_);
        if (got < 0) {
            return ReadFileResult::ReadFailed;
        }
        loaded_ += static_cast<std::size_t>(got);
    }
    close();
    size_ = loaded_;
    return ReadFileResult::Ok;
}

} // namespace vistorra
