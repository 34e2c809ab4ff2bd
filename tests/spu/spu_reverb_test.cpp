// The reverb unit's addressing, its interrupt tests and playback with writes disabled.
#include "psx/spu/spu.h"
#include "psx/spu/spu_debug.h"
#include "psx/spu/spu_rings.h"
#include "spu_test_util.h"

#include <gtest/gtest.h>

using namespace spu_test;

namespace {

constexpr uint32_t kRevBase = 0x1F801DA2;
constexpr uint32_t kRevOutVolL = 0x1F801D84;

uint32_t rev_cur() {
    SpuGlobalDebugState g;
    spu_get_global_state(&g);
    return g.rev_cur;
}

void frames(uint32_t n) {
    advance(768ull * n);
    spu_catch_up();
}

} // namespace

TEST(SpuReverb, PositionWrapsToTheWorkAreaStart) {
    reset();
    spu_write(kRevBase, 0xFFFE); // base 0x7FFF0: an 16-byte work area
    spu_write(kCtrl, 0x8080);
    EXPECT_EQ(rev_cur(), 0x7FFF0u);
    for (int step = 1; step <= 20; ++step) {
        frames(2);
        const uint32_t expect = 0x7FFF0u + (static_cast<uint32_t>(step) * 2) % 16;
        ASSERT_EQ(rev_cur(), expect) << step;
    }
}

TEST(SpuReverb, TinyWorkAreaKeepsEveryAccessInside) {
    reset();
    // Fill just below the work area with a marker that a stray write would overwrite.
    std::vector<uint8_t> marker(64, 0x5A);
    upload(0x7FFB8, marker);
    spu_write(kRevBase, 0xFFFF); // base 0x7FFF8: 8 bytes
    for (uint32_t r = 0x1F801DC0; r <= 0x1F801DFE; r += 2)
        spu_write(r, 0x7FFF); // large offsets
    spu_write(kCtrl, 0x8080);
    frames(200);
    uint8_t below[64];
    spu_ram_peek(0x7FFB8, below, 64);
    for (uint8_t b : below)
        ASSERT_EQ(b, 0x5A);
    const uint32_t cur = rev_cur();
    EXPECT_GE(cur, 0x7FFF8u);
    EXPECT_LE(cur, 0x7FFFEu);
}

TEST(SpuReverb, ReadsRaiseTheInterruptWithWritesDisabled) {
    reset();
    spu_write(kRevBase, 0xF000);
    spu_write(0x1F801DD8, 0x0010); // comb 1 left reads 0x80 bytes into the work area
    spu_write(kIrqAddr, 0xF000 + 0x10);
    spu_write(kCtrl, 0x8040); // reverb writes off
    frames(4);
    SpuEventRecord ev;
    ASSERT_EQ(spu_event_get(&ev, 1), 1u);
    EXPECT_EQ(ev.kind, 5);
    EXPECT_EQ(ev.address, (0xF000u + 0x10) * 8);
}

TEST(SpuReverb, FullBufferKeepsSoundingWithWritesDisabled) {
    reset();
    std::vector<uint8_t> area(0x1000);
    for (size_t i = 0; i < area.size(); i += 2) {
        area[i] = 0x00;
        area[i + 1] = 0x40; // 0x4000 everywhere
    }
    upload(0x70000, area);
    spu_write(kRevBase, 0x70000 / 8);
    spu_write(0x1F801DC6, 0x7FFF); // comb volume 1
    spu_write(0x1F801DD8, 0x0010); // comb 1 left address
    spu_write(0x1F801DDA, 0x0010); // comb 1 right address
    spu_write(kRevOutVolL, 0x4000);
    spu_write(kRevOutVolL + 2, 0x4000);
    spu_write(kMainVolL, 0x3FFF);
    spu_write(kMainVolR, 0x3FFF);
    spu_write(kCtrl, 0x8000);
    spu_output_flush();
    frames(64);
    std::vector<int16_t> out(128);
    ASSERT_EQ(spu_output_pop(out.data(), 64), 64u);
    EXPECT_NE(out[126], 0);
    EXPECT_NE(out[127], 0);
    uint8_t check[0x1000];
    spu_ram_peek(0x70000, check, sizeof(check));
    EXPECT_EQ(std::vector<uint8_t>(check, check + sizeof(check)), area);
}

namespace {

// One reverb step with every volume zero writes a known value at each addressed place: each
// reflection copies the word one sample before its address, the first all-pass filter writes 0
// and the second writes what the first read at its displacement. Sound RAM holds each word's
// own index, so a written word tells where it was read.
struct WrapCase {
    const char* name;
    uint16_t base;   // work area base, in 8-byte units
    uint16_t same_l; // same-side reflection, left, in 8-byte units from the position
    uint16_t apf1_l; // first all-pass address, left
    uint16_t disp1;  // first all-pass displacement
    uint16_t apf2_l; // second all-pass address, left
    uint32_t silent; // frames rendered first with writes off and no output volume
};

constexpr uint32_t kRegSameL = 0x1F801DD4;
constexpr uint32_t kRegApf1L = 0x1F801DF4;
constexpr uint32_t kRegApf2L = 0x1F801DF8;
constexpr uint32_t kRegDisp1 = 0x1F801DC0;

uint16_t word_at(uint32_t address) {
    uint16_t w;
    spu_ram_peek(address, &w, 2);
    return w;
}

} // namespace

TEST(SpuReverb, WorkAreaAddressesWrapWithinTheArea) {
    const WrapCase cases[] = {
        {"plain offsets", 0xE000, 0x10, 0x40, 0x08, 0x80, 0},
        {"reflection at the area start reads its end", 0xE000, 0x00, 0x40, 0x08, 0x80, 0},
        {"displacement past the area start", 0xE000, 0x10, 0x04, 0x20, 0x80, 0},
        {"offsets of several area sizes", 0xFF80, 0x0123, 0x0456, 0x0789, 0x0ABC, 0},
        {"the position moved on while silent", 0xE000, 0x10, 0x40, 0x08, 0x80, 40},
        {"silent steps wrap the position", 0xFFF0, 0x02, 0x05, 0x09, 0x0C, 100},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        const uint32_t base = static_cast<uint32_t>(c.base) * 8;
        const uint32_t size = 0x80000 - base;
        std::vector<uint8_t> area(size);
        for (uint32_t i = 0; i < size; i += 2) {
            const uint32_t index = (base + i) / 2;
            area[i] = static_cast<uint8_t>(index);
            area[i + 1] = static_cast<uint8_t>(index >> 8);
        }
        spu_write(kRevBase, c.base);
        spu_write(kRegSameL, c.same_l);
        spu_write(kRegApf1L, c.apf1_l);
        spu_write(kRegDisp1, c.disp1);
        spu_write(kRegApf2L, c.apf2_l);
        // The right side and the cross reflections write where the left side does or where
        // the first all-pass filter writes 0 after them.
        for (uint32_t r : {0x1F801DD6u, 0x1F801DE4u, 0x1F801DE6u, 0x1F801DF6u})
            spu_write(r, c.apf1_l);
        spu_write(0x1F801DFA, c.apf2_l);
        spu_write(kCtrl, 0x8000);
        frames(c.silent);
        upload(base, area);
        spu_write(kCtrl, 0x8080);
        frames(2);

        const uint32_t rel = c.silent; // two bytes per step, one step every other frame
        auto place = [&](int64_t offset) {
            const int64_t m = ((static_cast<int64_t>(rel) + offset) % size + size) % size;
            return base + static_cast<uint32_t>(m);
        };
        const uint32_t same = place(int64_t{c.same_l} * 8);
        const uint32_t apf1 = place(int64_t{c.apf1_l} * 8);
        const uint32_t apf2 = place(int64_t{c.apf2_l} * 8);
        EXPECT_EQ(word_at(same), static_cast<uint16_t>(place(int64_t{c.same_l} * 8 - 2) / 2));
        EXPECT_EQ(word_at(apf1), 0);
        EXPECT_EQ(word_at(apf2),
                  static_cast<uint16_t>(place((int64_t{c.apf1_l} - c.disp1) * 8) / 2));
        EXPECT_EQ(rev_cur(), place(2));
    }
}
