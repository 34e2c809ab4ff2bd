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

// Makes every page of a block resident now.
void make_resident(void* storage, size_t bytes) {
    volatile unsigned char* p = static_cast<unsigned char*>(storage);
    for (size_t offset = 0; offset < bytes; offset += kPageStep)
        p[offset] = 0;
}

// The rings taken while the program starts, made resident when a session starts (a tool or test
// that never runs a session does not pay for them); more than the program has are made resident
// at once instead.
struct StartupTable {
    void* storage;
    size_t bytes;
};
constexpr size_t kMaxStartupTables = 64;
constinit StartupTable s_startup[kMaxStartupTables] = {};
constinit size_t s_startup_count = 0;
constinit size_t s_startup_resident = 0;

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
    if (s_startup_count < kMaxStartupTables)
        s_startup[s_startup_count++] = {storage, count * size};
    else
        make_resident(storage, count * size);
    return storage;
}

void heap_table_make_startup_resident() {
    for (; s_startup_resident < s_startup_count; ++s_startup_resident)
        make_resident(s_startup[s_startup_resident].storage, s_startup[s_startup_resident].bytes);
}
