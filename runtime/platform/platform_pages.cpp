#include "platform/platform_pages.h"

#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

uintptr_t page_size() {
    static const auto size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

} // namespace

void platform_zero_pages(void* p, size_t bytes) {
    const auto start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t end = start + bytes;
    const uintptr_t page = page_size();
    const uintptr_t first = (start + page - 1) & ~(page - 1);
    const uintptr_t last = end & ~(page - 1);
    if (first >= last) {
        std::memset(p, 0, bytes);
        return;
    }
    // A private anonymous mapping placed over the pages reads as zero whatever backed them
    // before (the program's zero-initialised data, or a file-backed page of it).
    void* fresh = mmap(reinterpret_cast<void*>(first), last - first, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (fresh == MAP_FAILED) {
        std::memset(p, 0, bytes);
        return;
    }
    std::memset(p, 0, first - start);
    std::memset(reinterpret_cast<void*>(last), 0, end - last);
}
