/* Preloaded by bench/large_pages_after_idle: the program's large-page advice ignored, every
   other madvise passed on, so that one build is timed with and without the advice. */
#define _GNU_SOURCE
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

int madvise(void* begin, size_t length, int advice)
{
    if (advice == MADV_HUGEPAGE) {
        return 0;
    }
    return (int)syscall(SYS_madvise, begin, length, advice);
}
