#pragma once
// Telling the system how this process will use a block of its memory. Hints only: where the
// system cannot act on one, nothing happens, and nothing else depends on it.

#include <cstddef>

namespace vistorra {

// Releases the whole pages inside [begin, begin + length) of memory this process allocated
// and will not read again; their contents are lost. Parts of pages at either end are left
// alone.
void discardPages(const void* begin, std::size_t length);

// Asks for large pages for a big block that is about to be filled: one page fault per 2 MiB
// instead of per 4 KiB, which halves the time to fill a 100 MB bitmap. After an idle pause the
// kernel spends more time finding and clearing large pages, yet the whole preparation is still
// faster with them (bench/large_pages_after_idle). Call it before the block is first touched.
void adviseLargePages(void* begin, std::size_t length);

} // namespace vistorra
