#include "WindowMemory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14
#endif

namespace {

// The most glibc allows on 64-bit systems: a maximised window's picture on a 2560 x 1440 screen is
// 15 MB. (Full pages decode into memory of their own.)
constexpr int mapThreshold = 32 << 20;
constexpr int keptAtTop = 128 << 20;

} // namespace

void KeepWindowMemory()
{
    // Setting either value also stops glibc from moving the thresholds by itself.
    mallopt(M_MMAP_THRESHOLD, mapThreshold);
    mallopt(M_TRIM_THRESHOLD, keptAtTop);
}

void ReserveWindowMemory(std::size_t bytes)
{
    auto *block = static_cast<char *>(std::malloc(bytes));
    if (!block)
        return;
    const std::uintptr_t pageSize = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (std::uintptr_t(block) + pageSize - 1) & ~(pageSize - 1);
    const std::uintptr_t end = (std::uintptr_t(block) + bytes) & ~(pageSize - 1);
    if (end > first && madvise(reinterpret_cast<void *>(first), end - first, MADV_POPULATE_WRITE) != 0) {
        // An older kernel: touch each page instead.
        for (std::uintptr_t page = first; page < end; page += pageSize)
            *reinterpret_cast<volatile char *>(page) = 0;
    }
    std::free(block);
}
