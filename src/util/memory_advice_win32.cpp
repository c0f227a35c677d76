#include "util/memory_advice.h"

#include <windows.h>

#include <cstdint>

namespace vistorra {

void discardPages(const void* begin, std::size_t length)
{
    static const std::uintptr_t pageSize = [] {
        SYSTEM_INFO info{};
        ::GetSystemInfo(&info);
        return static_cast<std::uintptr_t>(info.dwPageSize);
    }();
    if (pageSize == 0 || length == 0) {
        return;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (start + pageSize - 1) / pageSize * pageSize;
    const std::uintptr_t end = (start + length) / pageSize * pageSize;
    if (end <= first) {
        return;
    }
    // MEM_RESET marks the contents as of no further interest (they are not written to the
    // page file); unlocking pages that are not locked then takes them out of the working set.
    // A failure only means the memory stays in use.
    void* pages = reinterpret_cast<void*>(first);
    if (::VirtualAlloc(pages, end - first, MEM_RESET, PAGE_READWRITE) != nullptr) {
        ::VirtualUnlock(pages, end - first);
    }
}

void adviseLargePages(void* begin, std::size_t length)
{
    // Large pages on Windows are given only at allocation, to a process holding the right to
    // lock memory: there is nothing to ask for a block that exists.
    (void)begin;
    (void)length;
}

} // namespace vistorra
