// The snapshot ring: a fixed number of slots, each holding one blob and the tick (guest frame) it
// was taken at. Captures reuse buffers: the producer writes into the ring's spare buffer, and the
// buffer of the snapshot it displaces becomes the next spare, so a ring in its steady state
// allocates nothing. The ring knows nothing of blobs. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct RbeSnapSlot {
    uint32_t used;
    uint32_t tick;
    uint8_t* data;
    uint64_t length;
    uint64_t capacity;
};

struct RbeSnapRing {
    RbeSnapSlot* slots;
    uint32_t depth;
    uint32_t count;
    uint32_t next;
    RbeSnapSlot spare;
};

// Writes the snapshot of `tick` into *buffer (growing it as needed, *capacity its size) and
// reports its length; 1 on success.
using RbeSnapCaptureFn = int (*)(void* user, uint32_t tick, uint8_t** buffer, size_t* capacity,
                                 size_t* length);
// A new heap buffer with the snapshot of `tick`.
struct RbeSnapSaveProducer {
    int (*fn)(void* user, uint32_t tick, uint8_t** data, size_t* length);
    void* user;
};
struct RbeSnapLoadConsumer {
    int (*fn)(void* user, uint32_t tick, const uint8_t* data, size_t length);
    void* user;
};

inline constexpr uint32_t kRbeSnapDefaultDepth = 40;
inline constexpr uint32_t kRbeSnapMaxDepth = 512;

// Depth 0 gives 40 slots, and at most 512; null when allocation fails.
RbeSnapRing* rbe_snap_ring_create(uint32_t depth);
void rbe_snap_ring_destroy(RbeSnapRing* ring);
// Frees every snapshot and the spare buffer.
void rbe_snap_ring_clear(RbeSnapRing* ring);
uint32_t rbe_snap_ring_depth(const RbeSnapRing* ring);
uint32_t rbe_snap_ring_count(const RbeSnapRing* ring);
int rbe_snap_ring_has(const RbeSnapRing* ring, uint32_t tick);
// The tick's snapshot, still owned by the ring; null and length 0 when absent.
const uint8_t* rbe_snap_ring_peek(const RbeSnapRing* ring, uint32_t tick, size_t* length);
// Takes ownership of `data` (freed when it cannot be stored, result 0).
int rbe_snap_ring_store(RbeSnapRing* ring, uint32_t tick, uint8_t* data, size_t length);
int rbe_snap_ring_save(RbeSnapRing* ring, uint32_t tick, RbeSnapSaveProducer producer);
int rbe_snap_ring_capture(RbeSnapRing* ring, uint32_t tick, RbeSnapCaptureFn producer, void* user);
int rbe_snap_ring_load(RbeSnapRing* ring, uint32_t tick, RbeSnapLoadConsumer consumer);
int rbe_snap_ring_drop_tick(RbeSnapRing* ring, uint32_t tick);
// Frees every snapshot newer than `tick`; returns how many.
uint32_t rbe_snap_ring_drop_after(RbeSnapRing* ring, uint32_t tick);
uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing* ring);
uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing* ring);
