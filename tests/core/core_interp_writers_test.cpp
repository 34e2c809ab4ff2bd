// Every writer of RAM against the interpreter's decoded words: a loop runs once (its words are
// decoded and their entries kept), a writer changes the loop's head and its branch's delay slot,
// and the next run executes the new words. One row per writer family: CPU stores, host stores
// (debug pokes), mod code writes, CD-ROM DMA, writes behind the bus (text translation patches RAM
// bytes directly), a state load and a rewind step (both put back words the entries were decoded
// from again).
#include "core_test_support.h"

#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_interp_decode.h"
#include "psx/core/psx_memory.h"
#include "psx_mod_plugin.h"
#include "savestate/api/boot_state.h"
#include "savestate/rbe_snap_ring.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

constexpr uint32_t kT0 = 8, kV0 = 2, kV1 = 3;
constexpr uint32_t kCached = 0x80000000u;
constexpr uint32_t kOrigin = 0x0A0000; // physical; interpreted RAM (above the text)
constexpr uint32_t kHead = kOrigin + 8, kSlot = kOrigin + 20;
constexpr uint32_t kBios = 0x1234ABCDu, kEntry = 0x80010000u;

constexpr uint32_t addiu(uint32_t rt, uint32_t rs, int16_t imm) {
    return (0x09u << 26) | (rs << 21) | (rt << 16) | static_cast<uint16_t>(imm);
}
constexpr uint32_t bne(uint32_t rs, uint32_t rt, int16_t off) {
    return (0x05u << 26) | (rs << 21) | (rt << 16) | static_cast<uint16_t>(off);
}
constexpr uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) {
    return (rt << 16) | (rd << 11) | (sa << 6);
}

constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) {
    return (rs << 21) | (rt << 16) | (rd << 11) | 0x21;
}

// Three passes: the head adds the count (3, 2, 1) into v0, the delay slot sets v1 = v0 << 1. The
// new words are of another kind (a step of their own against the general step), so an entry
// decoded from the old word would run them wrongly.
const uint32_t kLoop[] = {addiu(kT0, 0, 3),
                          addiu(kV0, 0, 0),
                          addu(kV0, kV0, kT0),
                          addiu(kT0, kT0, -1),
                          bne(kT0, 0, -3),
                          sll(kV1, kV0, 1),
                          0};
constexpr uint32_t kEnd = kOrigin + 4 * 6;
constexpr uint32_t kNewHead = addiu(kV0, kV0, 5), kNewSlot = addiu(kV1, kV0, 100);
constexpr uint32_t kOldV0 = 6, kOldV1 = 12, kNewV0 = 15, kNewV1 = 115;

void put_word(uint32_t physical, uint32_t word) {
    std::memcpy(ram + physical, &word, 4);
}

class CoreInterpWriters : public ::testing::Test {
  protected:
    void SetUp() override {
        core_test::boot(&cpu_);
        g_code_tracking.g_text_image_lo = 0x10000;
        g_code_tracking.g_overlay_region_floor = 0x98000;
        booted_ = cpu_;
        for (uint32_t i = 0; i < std::size(kLoop); ++i)
            put_word(kOrigin + 4 * i, kLoop[i]);
    }
    // One dirty dispatch of the loop; v0 and v1 as it leaves them.
    std::pair<uint32_t, uint32_t> run() {
        cpu_ = booted_;
        EXPECT_EQ(dirty_ram_dispatch(&cpu_, kCached | kOrigin, kCached | kEnd), 1);
        EXPECT_EQ(cpu_.pc, kCached | kEnd);
        return {cpu_.gpr[kV0], cpu_.gpr[kV1]};
    }
    CPUState cpu_{};
    CPUState booted_{};
};

using Pair = std::pair<uint32_t, uint32_t>;

TEST_F(CoreInterpWriters, TheNextRunExecutesWhatEachWriterStored) {
    struct Writer {
        const char* name;
        std::function<void(uint32_t physical, uint32_t word)> write;
    };
    const auto bytes = [](uint32_t word) {
        uint8_t b[4];
        std::memcpy(b, &word, 4);
        return std::array<uint8_t, 4>{b[0], b[1], b[2], b[3]};
    };
    const Writer writers[] = {
        {"a CPU store", [](uint32_t p, uint32_t w) { psx_write_word(kCached | p, w); }},
        {"a host store (a debug poke, byte by byte)",
         [&bytes](uint32_t p, uint32_t w) {
             const auto b = bytes(w);
             for (uint32_t i = 0; i < 4; ++i)
                 psx_host_write_byte(kCached | (p + i), b[i]);
         }},
        {"a mod's code write",
         [](uint32_t p, uint32_t w) { psx_mod_write_code_word(kCached | p, w); }},
        {"CD-ROM DMA",
         [&bytes](uint32_t p, uint32_t w) {
             const auto b = bytes(w);
             ASSERT_TRUE(dma_host_cdrom_write(p, b.data(), 4, -1));
         }},
        {"a write behind the bus", [](uint32_t p, uint32_t w) { put_word(p, w); }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        put_word(kHead, kLoop[2]);
        put_word(kSlot, kLoop[5]);
        EXPECT_EQ(run(), Pair(kOldV0, kOldV1));
        w.write(kHead, kNewHead);
        w.write(kSlot, kNewSlot);
        EXPECT_EQ(run(), Pair(kNewV0, kNewV1));
    }
}

TEST_F(CoreInterpWriters, LoadsPutBackWordsTheEntriesWereDecodedFromAgain) {
    // The state is taken with the old words; the new words run; the load brings the old back.
    struct Restore {
        const char* name;
        std::function<void(CPUState*)> take;
        std::function<void(CPUState*)> load;
    };
    uint8_t* blob = nullptr;
    size_t length = 0;
    RbeSnapRing* ring = rbe_snap_ring_create(2);
    constexpr uint32_t kTick = 7;
    const Restore restores[] = {
        {"a state load",
         [&](CPUState* cpu) {
             std::free(blob);
             blob = nullptr;
             ASSERT_EQ(boot_state_save_buffer(cpu, kBios, kEntry, &blob, &length), 1);
         },
         [&](CPUState* cpu) {
             ASSERT_EQ(boot_state_load_buffer(blob, length, kBios, kEntry, cpu), 1);
         }},
        {"a rewind step",
         [&](CPUState* cpu) {
             ASSERT_EQ(psx_capture_ring_save(ring, kTick, cpu, kBios, kEntry), 1);
         },
         [&](CPUState* cpu) {
             size_t n = 0;
             const uint8_t* snap = rbe_snap_ring_peek(ring, kTick, &n);
             ASSERT_NE(snap, nullptr);
             ASSERT_EQ(boot_state_load_buffer_quiet(snap, n, kBios, kEntry, cpu), 1);
         }},
    };
    for (const Restore& r : restores) {
        SCOPED_TRACE(r.name);
        put_word(kHead, kLoop[2]);
        put_word(kSlot, kLoop[5]);
        CPUState saved = booted_;
        r.take(&saved);
        EXPECT_EQ(run(), Pair(kOldV0, kOldV1));
        put_word(kHead, kNewHead);
        put_word(kSlot, kNewSlot);
        EXPECT_EQ(run(), Pair(kNewV0, kNewV1));
        CPUState loaded = booted_;
        r.load(&loaded);
        EXPECT_EQ(run(), Pair(kOldV0, kOldV1));
    }
    std::free(blob);
    rbe_snap_ring_destroy(ring);
}

} // namespace
