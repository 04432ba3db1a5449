#include "WindowMemory.h"

#include <QBackingStore>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <cstdlib>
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

// Backs every whole page of [begin, begin + bytes) at once. False where the kernel cannot.
bool populate(void *begin, std::size_t bytes)
{
    const std::uintptr_t pageSize = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (std::uintptr_t(begin) + pageSize - 1) & ~(pageSize - 1);
    const std::uintptr_t end = (std::uintptr_t(begin) + bytes) & ~(pageSize - 1);
    return end <= first || madvise(reinterpret_cast<void *>(first), end - first, MADV_POPULATE_WRITE) == 0;
}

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
    if (!populate(block, bytes)) {
        // An older kernel: touch each page instead.
        const std::size_t pageSize = std::size_t(sysconf(_SC_PAGESIZE));
        for (std::size_t offset = 0; offset < bytes; offset += pageSize)
            static_cast<volatile char *>(block)[offset] = 0;
    }
    std::free(block);
}

void PrepareWindowPicture(QWidget *window)
{
    if (!window->isWindow() || !window->isVisible())
        return;
    QBackingStore *store = window->backingStore();
    if (!store || store->size() == window->size())
        return;
    store->resize(window->size());
    // Raster pictures only; elsewhere the picture is left to its first drawing.
    if (auto *picture = dynamic_cast<QImage *>(store->paintDevice()))
        populate(picture->bits(), std::size_t(picture->sizeInBytes()));
    // Qt draws a window whole when it has to make it a new picture; this one it finds made, so
    // the window asks for it.
    window->update();
}
