// The snapshot ring's slots, replacement and eviction.
#include "savestate/rbe_snap_ring.h"

#include <cstdlib>

namespace {

// Also resets the used flag, but leaves the ring's count to the caller.
void free_slot(RbeSnapSlot& s) {
    std::free(s.data);
    s = RbeSnapSlot{};
}

// Accepts a null ring, which lets the lookups built on it skip that test. A tick is held by one
// slot at most, so the first match is the only one.
RbeSnapSlot* find(const RbeSnapRing* ring, uint32_t tick) {
    if (ring == nullptr) return nullptr;
    for (uint32_t i = 0; i < ring->depth; ++i)
        if (ring->slots[i].used && ring->slots[i].tick == tick) return &ring->slots[i];
    return nullptr;
}

// The slot a new tick goes to: the same tick's, else a free one from `next` on, else the
// oldest. `fresh` tells whether the slot was free (count grows).
RbeSnapSlot& choose(RbeSnapRing* ring, uint32_t tick, bool* fresh) {
    *fresh = false;
    // Replacing a tick changes neither `count` nor `next`. The old buffer is still in the slot,
    // and the caller has to free or reuse it.
    if (RbeSnapSlot* same = find(ring, tick)) return *same;
    uint32_t index = 0;
    // Relies on `count` matching the used slots: a lower count guarantees that the loop finds a
    // free one. With depth 4, next 2 and slot 2 taken, it picks slot 3 and sets next to 0.
    if (ring->count < ring->depth) {
        for (uint32_t k = 0; k < ring->depth; ++k) {
            index = (ring->next + k) % ring->depth;
            if (!ring->slots[index].used) break;
        }
        *fresh = true;
        ++ring->count;
    } else {
        // All slots are used here, so the lowest tick is evicted wherever it lies.
        for (uint32_t i = 1; i < ring->depth; ++i)
            if (ring->slots[i].tick < ring->slots[index].tick) index = i;
    }
    ring->next = (index + 1) % ring->depth;
    return ring->slots[index];
}

} // namespace

RbeSnapRing* rbe_snap_ring_create(uint32_t depth) {
    if (depth == 0) depth = kRbeSnapDefaultDepth;
    if (depth > kRbeSnapMaxDepth) depth = kRbeSnapMaxDepth;
    // Zeroed memory makes each slot, the spare and the counters start out empty.
    auto* ring = static_cast<RbeSnapRing*>(std::calloc(1, sizeof(RbeSnapRing)));
    if (ring == nullptr) return nullptr;
    ring->slots = static_cast<RbeSnapSlot*>(std::calloc(depth, sizeof(RbeSnapSlot)));
    if (ring->slots == nullptr) {
        std::free(ring);
        return nullptr;
    }
    ring->depth = depth;
    return ring;
}

void rbe_snap_ring_destroy(RbeSnapRing* ring) {
    if (ring == nullptr) return;
    rbe_snap_ring_clear(ring);
    std::free(ring->slots);
    std::free(ring);
}

void rbe_snap_ring_clear(RbeSnapRing* ring) {
    if (ring == nullptr) return;
    for (uint32_t i = 0; i < ring->depth; ++i)
        free_slot(ring->slots[i]);
    // The spare buffer belongs to the ring but to no slot, so it has to be freed separately.
    free_slot(ring->spare);
    ring->count = 0;
    ring->next = 0;
}

uint32_t rbe_snap_ring_depth(const RbeSnapRing* ring) {
    return ring != nullptr ? ring->depth : 0;
}

uint32_t rbe_snap_ring_count(const RbeSnapRing* ring) {
    return ring != nullptr ? ring->count : 0;
}

int rbe_snap_ring_has(const RbeSnapRing* ring, uint32_t tick) {
    return find(ring, tick) != nullptr ? 1 : 0;
}

// The pointer is borrowed. Replacing, dropping or clearing the tick ends its validity, and a
// capture may later write into the same buffer.
const uint8_t* rbe_snap_ring_peek(const RbeSnapRing* ring, uint32_t tick, size_t* length) {
    const RbeSnapSlot* s = find(ring, tick);
    if (length != nullptr) *length = s != nullptr ? static_cast<size_t>(s->length) : 0;
    return s != nullptr ? s->data : nullptr;
}

// Takes ownership of `data` in all cases, even when it returns 0, so it must come from malloc and
// the caller must not free it.
int rbe_snap_ring_store(RbeSnapRing* ring, uint32_t tick, uint8_t* data, size_t length) {
    if (ring == nullptr || data == nullptr || length == 0) {
        std::free(data);
        return 0;
    }
    bool fresh = false;
    RbeSnapSlot& s = choose(ring, tick, &fresh);
    std::free(s.data);
    s = RbeSnapSlot{1, tick, data, length, length};
    return 1;
}

int rbe_snap_ring_save(RbeSnapRing* ring, uint32_t tick, RbeSnapSaveProducer producer) {
    if (ring == nullptr || producer.fn == nullptr) return 0;
    uint8_t* data = nullptr;
    size_t length = 0;
    // A producer that fails after allocating does not leak its buffer. A zero length is left to
    // the store, which frees it too.
    if (!producer.fn(producer.user, tick, &data, &length) || data == nullptr) {
        std::free(data);
        return 0;
    }
    return rbe_snap_ring_store(ring, tick, data, length);
}

// Lets the producer write into the spare buffer, which it may replace by a larger one, and then
// swaps that buffer with the slot's.
int rbe_snap_ring_capture(RbeSnapRing* ring, uint32_t tick, RbeSnapCaptureFn producer, void* user) {
    if (ring == nullptr || producer == nullptr) return 0;
    RbeSnapSlot& spare = ring->spare;
    uint8_t* buffer = spare.data;
    size_t capacity = static_cast<size_t>(spare.capacity), length = 0;
    const int ok = producer(user, tick, &buffer, &capacity, &length);
    // Written back even on failure, because the producer may have moved the buffer and the old
    // pointer would be stale.
    spare.data = buffer;
    spare.capacity = buffer != nullptr ? capacity : 0;
    if (!ok || buffer == nullptr || length == 0 || length > capacity) {
        spare.length = 0;
        return 0;
    }
    bool fresh = false;
    // Chosen only after success, so a failed capture evicts nothing.
    RbeSnapSlot& slot = choose(ring, tick, &fresh);
    const RbeSnapSlot old = slot;
    slot = RbeSnapSlot{1, tick, buffer, length, capacity};
    // The replaced buffer becomes the next spare. A full ring of depth 3 thus works with four
    // buffers; after filling a free slot the spare is empty.
    spare = RbeSnapSlot{0, 0, old.data, 0, old.data != nullptr ? old.capacity : 0};
    return 1;
}

// A result of 0 means either a missing tick or a consumer that returned 0.
int rbe_snap_ring_load(RbeSnapRing* ring, uint32_t tick, RbeSnapLoadConsumer consumer) {
    const RbeSnapSlot* s = find(ring, tick);
    if (s == nullptr || consumer.fn == nullptr) return 0;
    return consumer.fn(consumer.user, tick, s->data, static_cast<size_t>(s->length));
}

int rbe_snap_ring_drop_tick(RbeSnapRing* ring, uint32_t tick) {
    RbeSnapSlot* s = find(ring, tick);
    if (s == nullptr) return 0;
    free_slot(*s);
    --ring->count;
    return 1;
}

uint32_t rbe_snap_ring_drop_after(RbeSnapRing* ring, uint32_t tick) {
    if (ring == nullptr) return 0;
    uint32_t dropped = 0;
    for (uint32_t i = 0; i < ring->depth; ++i) {
        RbeSnapSlot& s = ring->slots[i];
        // The given tick itself stays. `next` need not change, since choose searches on from it.
        if (s.used && s.tick > tick) {
            free_slot(s);
            --ring->count;
            ++dropped;
        }
    }
    return dropped;
}

uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing* ring) {
    bool any = false;
    uint32_t oldest = 0;
    // The flag is needed because 0 is a valid tick. An empty ring also returns 0, so check the
    // count to tell them apart.
    for (uint32_t i = 0; ring != nullptr && i < ring->depth; ++i)
        if (ring->slots[i].used && (!any || ring->slots[i].tick < oldest)) {
            oldest = ring->slots[i].tick;
            any = true;
        }
    return oldest;
}

uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing* ring) {
    uint32_t newest = 0;
    for (uint32_t i = 0; ring != nullptr && i < ring->depth; ++i)
        if (ring->slots[i].used && ring->slots[i].tick > newest) newest = ring->slots[i].tick;
    return newest;
}
