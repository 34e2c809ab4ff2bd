#include "debug/debug_trace_rings.h"

#include "util/util_heap_table.h"

#include <cstdlib>

namespace {

struct RingSlot {
    uint32_t capacity;
    void* entries;
};

// The rings' capacities and storage.
struct TraceRingsRecord {
    RingSlot s_rings[TRACE_RING_COUNT];
};

TraceRingsRecord g_trace_rings{{
    {262144, nullptr},  // write_main
    {262144, nullptr},  // write_boot
    {4194304, nullptr}, // write_all
    {1048576, nullptr}, // write_trans
    {1048576, nullptr}, // call_focus
    {262144, nullptr},  // fn_entry
    {262144, nullptr},  // fn_exit
    {4096, nullptr},    // evcb_walk
    {524288, nullptr},  // gp1
    {262144, nullptr},  // mmio_write
    {262144, nullptr},  // mmio_read
}};

RingSlot& slot(TraceRing ring) {
    return g_trace_rings.s_rings[static_cast<int>(ring)];
}

} // namespace

void trace_rings_allocate() {
    for (RingSlot& r : g_trace_rings.s_rings)
        if (r.entries == nullptr)
            r.entries =
                heap_table_allocate(r.capacity, TRACE_RING_ENTRY_BYTES, HeapTableKind::debug);
}

bool trace_ring_exists(TraceRing ring) {
    return slot(ring).entries != nullptr;
}

uint32_t trace_ring_capacity(TraceRing ring) {
    return slot(ring).capacity;
}

void trace_ring_reset(TraceRing ring) {
    RingSlot& r = slot(ring);
    if (r.entries == nullptr) return;
    std::free(r.entries);
    r.entries = heap_table_allocate(r.capacity, TRACE_RING_ENTRY_BYTES, HeapTableKind::debug);
}

void trace_ring_release(TraceRing ring) {
    RingSlot& r = slot(ring);
    std::free(r.entries);
    r.entries = nullptr;
}
