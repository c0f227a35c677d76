#include "util/memory_advice.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace vistorra {

void discardPages(const void* begin, std::size_t length)
{
    static const std::uintptr_t pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (pageSize == 0 || length == 0) {
        return;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (start + pageSize - 1) / pageSize * pageSize;
    const std::uintptr_t end = (start + length) / pageSize * pageSize;
    if (end > first) {
        // A failure only means the memory stays in use.
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
    }
}

void adviseLargePages(void* begin, std::size_t length)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (start + kLargePage - 1) / kLargePage * kLargePage;
    const std::uintptr_t end = (start + length) / kLargePage * kLargePage;
    if (end > first) {
        // Refused where transparent huge pages are off: then the block just uses small pages.
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
#else
    (void)begin;
    (void)length;
#endif
}

} // namespace vistorra
