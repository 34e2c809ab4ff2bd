// The trace ring answers as a plain array indexed by sequence modulo its size: before it is full,
// when it just fills, and once it wraps (also after the writer starts again at sequence 0). Its
// storage is taken whole when it is made and lives as long as the program, as the rings do.
#include "psx/spu/spu_trace_ring.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

constexpr uint64_t kCapacity = 3000; // not a power of two

TEST(SpuTraceRing, MatchesAWholeRing) {
    const uint64_t counts[] = {
        1, 1023, 1024, 1025, kCapacity - 1, kCapacity, kCapacity + 1, 3 * kCapacity + 17};
    for (const uint64_t count : counts) {
        SCOPED_TRACE(count);
        SpuTraceRing<uint64_t, kCapacity> ring{"test ring"};
        std::array<uint64_t, kCapacity> whole{};
        for (uint64_t restart = 0; restart < 2; ++restart) // the writer starts over once
            for (uint64_t seq = 0; seq < count; ++seq) {
                const uint64_t value = seq * 7 + restart;
                ring.slot(seq) = value;
                whole[seq % kCapacity] = value;
            }
        const uint64_t kept = count < kCapacity ? count : kCapacity;
        for (uint64_t seq = count - kept; seq < count; ++seq)
            ASSERT_EQ(ring.at(seq), whole[seq % kCapacity]) << seq;
    }
}

} // namespace
