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
};

} // namespace vistorra
