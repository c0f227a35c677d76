#pragma once

#include "platform/files.h"

namespace vistorra {

// Files through the W functions. A file is read shared for reading only, so no program writes
// it meanwhile. A replacement is written to a temporary file beside the target, then:
// - settings (Sync): flushed, and put in place by ReplaceFileW, which keeps the old file's
//   attributes and access rights, or by MoveFileExW with MOVEFILE_WRITE_THROUGH where there
//   is no old file yet;
// - the prepared wallpaper (NoSync): not flushed, renamed over the old one by MoveFileExW.
// The temporary file (named as on every system, platform/temporary_names.h) is open and shared
// with nobody from its creation until it is closed to be renamed: a sweep removes those it can
// delete, which are those no writer holds.
class Win32Files final : public Files {
public:
    ReadFileResult open(const std::string& path, std::uint64_t maxSize, std::unique_ptr<ReadableFile>& file) override;
    AtomicWriteResult replace(const std::string& path, std::span<const char> bytes, Durability durability) override;
    void removeStaleTemporaries(const std::string& folder, FunctionRef<bool(std::string_view name)> isTarget) override;
};

} // namespace vistorra
