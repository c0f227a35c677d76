#pragma once
// Replacing a file so that a crash or a full disk never leaves it torn: the new content goes
// to a temporary file beside the target, which is then renamed over it.

#include <span>
#include <string>

namespace vistorra {

enum class AtomicWriteResult {
    Ok,
    CannotCreate, // the temporary file could not be made (folder missing or not writable)
    WriteFailed,  // writing or flushing failed part-way (disk full); the target is untouched
    RenameFailed, // the finished file could not take the target's place
};

enum class Durability {
    Sync,   // flushed to the disk before the rename: settings, which the user cannot recreate
    NoSync, // left to the page cache: the prepared wallpaper, remade by the next change
};

// Writes bytes as the new content of path. On any failure the target keeps its old content
// and the temporary file is removed. The new file gets the old one's permission bits, or
// 0644 less the umask when there was none.
AtomicWriteResult writeFileAtomically(const std::string& path, std::span<const char> bytes,
                                      Durability durability = Durability::Sync);

} // namespace vistorra
