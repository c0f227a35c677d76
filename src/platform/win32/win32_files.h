#pragma once

#include "platform/files.h"

namespace vistorra {

// Files through the W functions. A file is read shared for reading only, so no program writes
// it meanwhile. A replacement is written to a temporary file beside the target, then:
// - settings (Sync): flushed, and put in place by ReplaceFileW, which keeps the old file's
//   attributes and access rights, or by MoveFileExW with MOVEFILE_WRITE_THROUGH where there
//   is no old file yet;
// - the prepared wallpaper (NoSync): not flushed, renamed over the old one by MoveFileExW.
class Win32Files final : public Files {
public:
    ReadFileResult open(const std::string& path, std::uint64_t maxSize, std::unique_ptr<ReadableFile>& file) override;
    AtomicWriteResult replace(const std::string& path, std::span<const char> bytes, Durability durability) override;
};

} // namespace vistorra
