#pragma once
// The file operations the core needs of the system: opening a file to read it front to back,
// and replacing a file's content atomically. One implementation per system (adapters/posix/,
// adapters/win32/) and one in memory for tests (tests/fakes/memory_file_system.h); no system
// handle type appears here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "util/function_ref.h"

namespace vistorra {

enum class ReadFileResult {
    Ok,
    Missing,    // nothing has that name, or a folder on the way is missing
    CannotOpen, // it is there but cannot be opened (no access, another program writes it)
    NotAFile,   // a folder, a device or a pipe
    TooLarge,   // larger than the caller allows, or too large for memory
    ReadFailed, // opened, but reading failed part-way
};

enum class AtomicWriteResult {
    Ok,
    CannotCreate, // the temporary file could not be made (folder missing or not writable)
    WriteFailed,  // writing or flushing failed part-way (disk full); the target is untouched
    RenameFailed, // the finished file could not take the target's place
};

enum class Durability {
    Sync,   // on the disk before it takes the target's name: settings, which the user cannot recreate
    NoSync, // left to the system's cache: the prepared wallpaper, remade by the next change
};

// A regular file open for reading from its start. While it is open others may read the file
// but not write it, where the system can say so (Windows); it is closed when destroyed.
class ReadableFile {
public:
    virtual ~ReadableFile() = default;
    // The file's size when it was opened.
    virtual std::uint64_t size() const = 0;
    // Reads up to length bytes where the last read ended: how many were read, 0 at the end
    // of the file, -1 when reading failed.
    virtual long long read(std::uint8_t* into, std::size_t length) = 0;
    // Makes the next read start offset bytes from the file's start; false when it cannot.
    virtual bool seek(std::uint64_t offset) = 0;
};

// A ReadableFile over a handle of the system's, which it owns and closes. Handle names the
// handle's type and has read(handle, into, length) and seek(handle, offset), as ReadableFile's
// answer, and close(handle).
template <typename Handle> class OwnedReadableFile final : public ReadableFile {
public:
    OwnedReadableFile(typename Handle::Type handle, std::uint64_t size) : handle_(handle), size_(size) {}
    ~OwnedReadableFile() override { Handle::close(handle_); }
    OwnedReadableFile(const OwnedReadableFile&) = delete;
    OwnedReadableFile& operator=(const OwnedReadableFile&) = delete;

    std::uint64_t size() const override { return size_; }
    long long read(std::uint8_t* into, std::size_t length) override { return Handle::read(handle_, into, length); }
    bool seek(std::uint64_t offset) override { return Handle::seek(handle_, offset); }

private:
    typename Handle::Type handle_;
    std::uint64_t size_;
};

class Files {
public:
    virtual ~Files() = default;

    // Opens the regular file at path; file is set only when the result is Ok. A file larger
    // than maxSize is TooLarge and is not opened.
    virtual ReadFileResult open(const std::string& path, std::uint64_t maxSize,
                                std::unique_ptr<ReadableFile>& file) = 0;

    // Writes bytes as the new content of path: into a temporary file beside it, which then
    // takes path's name, so that readers of the name see the old file or the new one whole,
    // never a torn one. On any failure the target keeps its old content and the temporary
    // file is removed. The new file keeps what the system records for the old one (POSIX
    // permission bits; Windows attributes and access rights), or gets a new file's defaults.
    virtual AtomicWriteResult replace(const std::string& path, std::span<const char> bytes, Durability durability) = 0;

    // Removes the temporary files that replace() left in folder when its process was killed
    // or crashed, of every target name isTarget accepts, and nothing else: no other name,
    // nothing but regular files, nothing a running writer holds. replace() does this for its
    // own target first. Where the system's writers leave none to find, this does nothing.
    virtual void removeStaleTemporaries(const std::string& folder, FunctionRef<bool(std::string_view name)> isTarget)
    {
        (void)folder;
        (void)isTarget;
    }
};

} // namespace vistorra
