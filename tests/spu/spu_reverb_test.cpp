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
