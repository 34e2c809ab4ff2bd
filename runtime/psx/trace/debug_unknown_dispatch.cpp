/*
 * Logs each dispatch to an unknown address twice: in a ring that keeps the latest records, and in
 * an open-addressed table that counts hits per physical address. psx_unknown_dispatch_record feeds
 * both. Taking top targets uses up the table's counts, so a summary has to be followed by
 * unknown_dispatch_rebuild_unique, which restores them from the ring.
 */
#include "psx/trace/debug_unknown_dispatch.h"

#include "host_base/host_frame_count.h"
#include "util/util_heap_table.h"

namespace {

// 512 pairs are 1024 probes, so a search can visit the whole table.
constexpr uint32_t kProbePairs = 512;

// A slot is free only when both fields are 0. Address 0 can therefore be counted too, told apart
// by its count.
struct UniqueSlot {
    uint32_t phys; // 0: free
    uint64_t count;
};

// The ring (its storage taken at start-up) with its count, and the table of distinct targets.
struct UnknownDispatchRingRecord {
    UnknownDispatchEntry* const s_unknown_ring;
    uint64_t s_unknown_seq;
    UniqueSlot s_unknown_unique[UNKNOWN_DISPATCH_UNIQUE_SLOTS];
    uint32_t s_unknown_unique_count;
};

UnknownDispatchRingRecord g_unknown_dispatch_ring{
    heap_table_startup<UnknownDispatchEntry>(UNKNOWN_DISPATCH_RING_SIZE, "unknown dispatch ring"),
    0,
    {},
    0};

// The slot holding phys, else the first free slot met, probing in pairs from (phys / 4); null
// when every probed slot holds another address.
UniqueSlot* find_slot(uint32_t phys, bool take) {
    // Dividing by 4 spreads word-aligned addresses over neighbouring slots; 0x0 and 0x1000 both
    // start at slot 0 and are separated by probing.
    const uint32_t start = (phys / 4) % UNKNOWN_DISPATCH_UNIQUE_SLOTS;
    for (uint32_t pair = 0; pair < kProbePairs; ++pair) {
        for (uint32_t k = 0; k < 2; ++k) {
            UniqueSlot& s =
                g_unknown_dispatch_ring
                    .s_unknown_unique[(start + 2 * pair + k) % UNKNOWN_DISPATCH_UNIQUE_SLOTS];
            // A slot emptied by unknown_dispatch_take_top keeps its address with count 0. It
            // neither matches nor counts as free, so searches pass over it and still reach the
            // entries behind it.
            if (s.phys == phys && s.count != 0) return &s;
            if (s.phys == 0 && s.count == 0) return take ? &s : nullptr;
        }
    }
    return nullptr;
}

void count_target(uint32_t phys) {
    UniqueSlot* slot = find_slot(phys, true);
    // With the table full, a new target goes uncounted; its record is in the ring all the same.
    if (slot == nullptr) return;
    if (slot->count == 0) {
        slot->phys = phys;
        ++g_unknown_dispatch_ring.s_unknown_unique_count;
    }
    ++slot->count;
}

} // namespace

void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0,
                                 uint32_t a1) {
    // The sequence number before the increment is both the record's seq and, modulo the ring size,
    // its place.
    const uint64_t seq = g_unknown_dispatch_ring.s_unknown_seq++;
    g_unknown_dispatch_ring.s_unknown_ring[seq % UNKNOWN_DISPATCH_RING_SIZE] =
        UnknownDispatchEntry{seq, addr, phys, ra, a0, a1, static_cast<uint32_t>(s_frame_count)};
    count_target(phys);
}

bool unknown_dispatch_take_top(uint32_t* phys, uint64_t* count) {
    UniqueSlot* top = nullptr;
    for (UniqueSlot& s : g_unknown_dispatch_ring.s_unknown_unique)
        if (s.phys != 0 && s.count != 0 && (top == nullptr || s.count > top->count)) top = &s;
    if (top == nullptr) return false;
    *phys = top->phys;
    *count = top->count;
    // Zeroing the count lets the next call find the next highest target. The number of distinct
    // targets is not lowered.
    top->count = 0;
    return true;
}

void unknown_dispatch_rebuild_unique() {
    for (UniqueSlot& s : g_unknown_dispatch_ring.s_unknown_unique)
        s = UniqueSlot{0, 0};
    g_unknown_dispatch_ring.s_unknown_unique_count = 0;
    // After 70000 records the ring holds 65536, so counting restarts at record 4464. Hits on
    // overwritten records drop out of the totals.
    const uint64_t held = g_unknown_dispatch_ring.s_unknown_seq < UNKNOWN_DISPATCH_RING_SIZE
                              ? g_unknown_dispatch_ring.s_unknown_seq
                              : UNKNOWN_DISPATCH_RING_SIZE;
    for (uint64_t seq = g_unknown_dispatch_ring.s_unknown_seq - held;
         seq < g_unknown_dispatch_ring.s_unknown_seq; ++seq)
        count_target(g_unknown_dispatch_ring.s_unknown_ring[seq % UNKNOWN_DISPATCH_RING_SIZE].phys);
}

void crash_trace_unknown_get(UnknownDispatchEntry* out, uint64_t index) {
    // index may be a sequence number. If that record has been overwritten, the newer one in its
    // place is copied, which its seq reveals.
    if (out) *out = g_unknown_dispatch_ring.s_unknown_ring[index % UNKNOWN_DISPATCH_RING_SIZE];
}

uint64_t crash_trace_unknown_seq_get() {
    return g_unknown_dispatch_ring.s_unknown_seq;
}

uint32_t crash_trace_unknown_unique_count() {
    return g_unknown_dispatch_ring.s_unknown_unique_count;
}

uint64_t crash_trace_unknown_target_count(uint32_t phys) {
    const UniqueSlot* slot = find_slot(phys, false);
    return slot ? slot->count : 0;
}

uint64_t crash_trace_dispatch_seq_get() {
    return 0;
}

uint32_t crash_trace_dispatch_ring_get(uint32_t*, uint32_t) {
    // Reports no entries and leaves the caller's array untouched.
    return 0;
}
