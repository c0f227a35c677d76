#pragma once

#include "platform/files.h"

namespace vistorra {

// Files through open/read and mkstemp/fsync/rename. A prepared wallpaper replacing an older
// one trades names with it (renameat2 RENAME_EXCHANGE) rather than being renamed over it,
// since ext4 starts writing out a file renamed over another at once.
class PosixFiles final : public Files {
public:
    ReadFileResult open(const std::string& path, std::uint64_t maxSize, std::unique_ptr<ReadableFile>& file) override;
    AtomicWriteResult replace(const std::string& path, std::span<const char> bytes, Durability durability) override;
    void removeStaleTemporaries(const std::string& folder, FunctionRef<bool(std::string_view name)> isTarget) override;
};

// A temporary file of replace() is named "." + the target's name + "." + six letters or
// digits. Its writer holds a lock on it from its creation until it has its final name; the
// lock ends with the writer's process, however that ends. A temporary that nobody holds was
// left by a writer that was killed or crashed: several programs may write in one folder at
// once without removing each other's files in progress.
void removeStaleTemporaries(const std::string& folder, FunctionRef<bool(std::string_view name)> isTarget);
// The same in the folder open at folderFd.
void removeStaleTemporariesAt(int folderFd, FunctionRef<bool(std::string_view name)> isTarget);

// Replaces path, as PosixFiles::replace does, with the content of the file at from, read as it
// is copied; CannotCreate also when from cannot be opened, WriteFailed when reading it fails.
AtomicWriteResult copyFileAtomically(const std::string& from, const std::string& path,
                                     Durability durability = Durability::NoSync);

} // namespace vistorra
