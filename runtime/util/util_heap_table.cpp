#include "util/util_heap_table.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// Constant-initialised, so rings allocated while the program starts find the counts ready.
constinit std::atomic<uint64_t> s_bytes[kHeapTableKinds] = {};

// The smallest page size of the machines the program runs on: a write at every such step reaches
// every page of a block.
constexpr size_t kPageStep = 4096;

// Makes every page of a block resident now. A ring recorded from start-up on fills as the session
// runs anyway; taking its memory at once keeps a session's memory level for hours instead of
// growing for as long as the slowest ring takes to fill.
void make_resident(void* storage, size_t bytes) {
    volatile unsigned char* p = static_cast<unsigned char*>(storage);
    for (size_t offset = 0; offset < bytes; offset += kPageStep)
        p[offset] = 0;
}

} // namespace

void* heap_table_allocate(size_t count, size_t size, HeapTableKind kind) {
    void* storage = std::calloc(count, size);
    if (storage != nullptr)
        s_bytes[static_cast<size_t>(kind)].fetch_add(count * size, std::memory_order_relaxed);
    return storage;
}

uint64_t heap_table_bytes(HeapTableKind kind) {
    return s_bytes[static_cast<size_t>(kind)].load(std::memory_order_relaxed);
}

void* heap_table_startup_allocate(size_t count, size_t size, const char* name) {
    void* storage = heap_table_allocate(count, size, HeapTableKind::always);
    if (storage == nullptr) {
        std::fprintf(stderr, "fenwarp: out of memory for the %s (%zu bytes)\n", name, count * size);
        std::abort();
    }
    make_resident(storage, count * size);
    return storage;
}
