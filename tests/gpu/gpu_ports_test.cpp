#include <gtest/gtest.h>

#include "gpu_test_support.h"
#include "platform/platform_env.h"
#include "psx/gpu/gpu_busy.h"
#include "psx/gpu/gpu_diag.h"
#include "psx/gpu/gpu_snapshot.h"
#include "psx/gpu/gpu_state.h"
#include "psx/gpu/gpu_ws_adapt.h"
#include "psx_cycles.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class GpuPorts : public ::testing::Test {
  protected:
    void SetUp() override { gpu_test_power_on(); }
};

TEST_F(GpuPorts, ResetStatusAndVersionQuery) {
    EXPECT_EQ(gpu_read_gpustat(), 0x14800000u);
    gpu_write_gp1(0x10000007);
    EXPECT_EQ(gpu_read_gpuread(), 2u);
    // Bits 30-31 of a GP1 word are ignored: 0xC3 is display enable.
    gpu_write_gp1(0xC3000000);
    EXPECT_EQ(gpu_read_gpustat() & (1u << 23), 0u);
    gpu_write_gp1(0x00000000);
    EXPECT_EQ(gpu_read_gpustat(), 0x14800000u);
}

// The word a status read gives stands until the queued drawing ends (or, for a queue beyond the
// cap, until the guest time comes within the cap of its end); idle, it stands for good.
TEST_F(GpuPorts, StatusWordStandsUntilTheDrawingTurnsIt) {
    psx_cycle_count = 1000;
    EXPECT_EQ(gpu_status_stands_until(psx_cycle_count), UINT64_MAX);
    gp0({0x02000000, 0, 240u << 16 | 320u}); // a fill keeps the GPU busy for a while
    struct Case {
        const char* what;
        uint64_t busy_until; // 0: as the fill left it
    };
    for (const Case c :
         {Case{"a fill", 0}, Case{"beyond the cap", 1000 + kGpuBusyMaxQueuedCycles + 5000}}) {
        if (c.busy_until != 0) g_gpu.busy_until = c.busy_until;
        psx_cycle_count = 1000;
        const uint32_t word = gpu_read_gpustat();
        const uint64_t until = gpu_status_stands_until(1000);
        ASSERT_GT(until, 1001u) << c.what;
        ASSERT_NE(until, UINT64_MAX) << c.what;
        for (const uint64_t t : {uint64_t{1001}, (1000 + until) / 2, until - 1}) {
            psx_cycle_count = t;
            EXPECT_EQ(gpu_read_gpustat(), word) << c.what << " at " << t;
        }
        psx_cycle_count = until;
        EXPECT_NE(gpu_read_gpustat(), word) << c.what;
    }
}

// Status reads made at once count the polls as the same reads one by one do, across the
// synthetic VBlank's period too.
TEST_F(GpuPorts, StatusReadsMadeAtOnceCountThePollsAsReadsDo) {
    for (const uint64_t n : {1u, 998u, 999u, 1000u, 2501u}) {
        gpu_test_power_on();
        (void)gpu_read_gpustat();
        const uint32_t before = g_gpu.gpustat_poll_count;
        for (uint64_t i = 0; i < n; ++i)
            (void)gpu_read_gpustat();
        const uint32_t one_by_one = g_gpu.gpustat_poll_count;
        g_gpu.gpustat_poll_count = before;
        gpu_status_reads_repeat(n);
        EXPECT_EQ(g_gpu.gpustat_poll_count, one_by_one) << n;
    }
}

TEST_F(GpuPorts, InfoQueriesReportDrawingRegisters) {
    gp0({0xE3000000 | 3u << 10 | 5u, 0xE4000000 | 200u << 10 | 300u, 0xE5000000 | 0x7FFu << 11 | 4u,
         0xE2012345});
    const struct {
        uint32_t index;
        uint32_t value;
    } cases[] = {
        {2, 0x12345}, {3, 3u << 10 | 5u}, {4, 200u << 10 | 300u}, {5, 0x3FF800u | 4u}, {8, 0}};
    for (const auto& c : cases) {
        gpu_write_gp1(0x10000000 | c.index);
        EXPECT_EQ(gpu_read_gpuread(), c.value) << c.index;
    }
    // Index 6 leaves the latch as it was.
    gpu_write_gp1(0x10000007);
    gpu_write_gp1(0x10000006);
    EXPECT_EQ(gpu_read_gpuread(), 2u);
}

TEST_F(GpuPorts, StatusReflectsDrawModeAndDisplayMode) {
    gp0({0xE1000000 | 0x7FF});
    gpu_write_gp1(0x08000000 | 0x7F);
    gpu_write_gp1(0x04000002);
    const uint32_t s = gpu_read_gpustat();
    EXPECT_EQ(s & 0x7FF, 0x7FFu);
    EXPECT_EQ((s >> 16) & 0x7F, 0x7Fu); // hres2, hres1, vres, PAL, 24-bit, interlace
    EXPECT_EQ((s >> 25) & 1, 1u);
    EXPECT_EQ((s >> 29) & 3, 2u);
    gpu_write_gp1(0x08000000); // back to NTSC for the tests that follow
}

// The word follows every change of the registers it shows between two polls, whichever way the
// change comes: a command, a restored state, a guest reset or a register set directly (as the
// widescreen geometry and the debug server set them).
TEST_F(GpuPorts, StatusFollowsEveryRegisterChangeBetweenPolls) {
    static std::vector<uint8_t> power_on;
    power_on.resize(gpu_snapshot_bytes());
    gpu_snapshot_write(power_on.data());
    struct Step {
        const char* what;
        void (*change)();
        uint32_t mask;
        uint32_t bits;
    };
    const Step steps[] = {
        {"texture page", [] { gp0({0xE1000000 | 0x2A5}); }, 0x7FF, 0x2A5},
        {"mask bits", [] { gp0({0xE6000003}); }, 3u << 11, 3u << 11},
        {"display mode", [] { gpu_write_gp1(0x08000000 | 0x41); }, 0x7Fu << 16, 3u << 16},
        {"display on", [] { gpu_write_gp1(0x03000000); }, 1u << 23, 0},
        {"DMA direction", [] { gpu_write_gp1(0x04000003); }, 3u << 29, 3u << 29},
        {"register set directly", [] { g_gpu.texture_disable = 1; }, 1u << 15, 1u << 15},
        {"field flipped", [] { g_gpu.lcf ^= 1; }, 1u << 31, 1u << 31},
        {"power-on state restored",
         [] {
             ASSERT_TRUE(
                 gpu_snapshot_read(power_on.data(), static_cast<uint32_t>(power_on.size())));
         },
         0xFFFFFFFF, 0x14800000},
        {"texture page again", [] { gp0({0xE1000000 | 0x013}); }, 0x7FF, 0x013},
        {"guest reset", [] { gpu_write_gp1(0x00000000); }, 0xFFFFFFFF, 0x14800000},
    };
    for (const Step& step : steps) {
        (void)gpu_read_gpustat(); // a poll before the change
        step.change();
        EXPECT_EQ(gpu_read_gpustat() & step.mask, step.bits) << step.what;
    }
}

TEST_F(GpuPorts, CpuToVramOddCountDropsTrailingHalf) {
    // 3 x 1 pixels: two words, the second's high halfword is not written.
    gp0({0xA0000000, 10u << 16 | 10u, 1u << 16 | 3u, 0x22221111, 0x44443333});
    EXPECT_EQ(vram_at(10, 10), 0x1111);
    EXPECT_EQ(vram_at(11, 10), 0x2222);
    EXPECT_EQ(vram_at(12, 10), 0x3333);
    EXPECT_EQ(vram_at(13, 10), 0);
    // The stream has ended: the next word is a command again (a 1-word no-op).
    gp0({0x00000000});
    EXPECT_EQ(g_gpu.gp0_state, kGp0Decode);
}

TEST_F(GpuPorts, CpuToVramWrapsAndHonoursMaskBits) {
    gp0({0xE6000001, 0xA0000000, 511u << 16 | 1023u, 2u << 16 | 2u, 0x00020001, 0x00040003});
    EXPECT_EQ(vram_at(1023, 511), 0x8001);
    EXPECT_EQ(vram_at(0, 511), 0x8002);
    EXPECT_EQ(vram_at(1023, 0), 0x8003);
    EXPECT_EQ(vram_at(0, 0), 0x8004);
    // With the check bit set, pixels whose mask bit is on stay.
    gp0({0xE6000002, 0xA0000000, 0u, 1u << 16 | 2u, 0x00060005});
    EXPECT_EQ(vram_at(0, 0), 0x8004);
    EXPECT_EQ(vram_at(1, 0), 0x0006);
}

TEST_F(GpuPorts, VramReadOfOnePixelThenLatch) {
    vram[7 * kVramWidth + 9] = 0x1234;
    gp0({0xC0000000, 7u << 16 | 9u, 1u << 16 | 1u});
    EXPECT_NE(gpu_read_gpustat() & (1u << 27), 0u);
    EXPECT_EQ(gpu_read_gpuread(), 0x1234u);
    EXPECT_EQ(gpu_read_gpustat() & (1u << 27), 0u);
    EXPECT_EQ(gpu_read_gpuread(), 0x1234u);
}

TEST_F(GpuPorts, Gp1ResetCommandBufferAbandonsStream) {
    gp0({0xA0000000, 0u, 4u << 16 | 4u, 0x00020001});
    gpu_write_gp1(0x01000000);
    gp0({0x00000000, 0xE1000005});
    EXPECT_EQ(vram_at(0, 0), 1);
    EXPECT_EQ(vram_at(2, 0), 0);
    EXPECT_EQ(gpu_read_gpustat() & 0xF, 5u);
}

TEST_F(GpuPorts, DisplayOriginsKeepFourDistinct) {
    for (uint32_t x : {0u, 320u, 0u, 640u, 64u, 128u})
        gpu_write_gp1(0x05000000 | x);
    ASSERT_EQ(g_gpu.ws_fb_n, 4);
    EXPECT_EQ(g_gpu.ws_fb_base[0], 320);
    EXPECT_EQ(g_gpu.ws_fb_base[1], 640);
    EXPECT_EQ(g_gpu.ws_fb_base[2], 64);
    EXPECT_EQ(g_gpu.ws_fb_base[3], 128);
}

// A guest reset (GP1(00)) restores the registers and the GP0 counters but keeps what outlives it:
// the recent display origins and the draw-offset statistics; power-on clears those too and keeps
// the host's video mode and the other diagnostic counters.
TEST_F(GpuPorts, GuestResetKeepsWhatOnlyPowerOnClears) {
    gpu_set_power_on_video_mode(1);
    gpu_init();
    EXPECT_EQ(g_gpu.video_mode, 1);
    gpu_write_gp1(0x05000000 | 320u);
    gp0({0xE5000000 | 7u << 11, 0x00000000});
    g_gpu.stats.g_pollhack_vblank_count = 3;
    gpu_read_gpustat();

    gpu_write_gp1(0x00000000);
    EXPECT_EQ(g_gpu.video_mode, 0) << "GP1(00) switches to NTSC";
    EXPECT_EQ(g_gpu.draw_offset_y, 0);
    EXPECT_EQ(g_gpu.gpustat_poll_count, 0u);
    EXPECT_EQ(gpu_get_gp0_count(), 0u);
    EXPECT_EQ(gpu_get_opcode_count(0xE5), 0u);
    EXPECT_EQ(g_gpu.ws_fb_n, 1);
    EXPECT_EQ(g_gpu.ws_fb_base[0], 320);
    EXPECT_EQ(g_gpu.g_doff_cnt_this, 1);
    EXPECT_EQ(g_gpu.g_doff_max_this, 7);
    EXPECT_EQ(g_gpu.stats.g_pollhack_vblank_count, 3u);

    gpu_init();
    EXPECT_EQ(g_gpu.video_mode, 1) << "power-on keeps the host's video mode";
    EXPECT_EQ(g_gpu.ws_fb_n, 0);
    EXPECT_EQ(g_gpu.ws_fb_base[0], 0);
    EXPECT_EQ(g_gpu.g_doff_cnt_this, 0);
    EXPECT_EQ(g_gpu.g_doff_min_this, kDoffMinEmpty);
    EXPECT_EQ(g_gpu.g_doff_max_this, kDoffMaxEmpty);
    EXPECT_EQ(gpu_get_gp0_count(), 0u);
    EXPECT_EQ(g_gpu.stats.g_pollhack_vblank_count, 3u);
    gpu_set_power_on_video_mode(0);
}

// The widescreen engine's detection evidence is about frames before the reset, not after it.
TEST_F(GpuPorts, ResetsForgetWidescreenEvidence) {
    const struct {
        const char* what;
        void (*reset)();
    } cases[] = {{"GP1(00)", [] { gpu_write_gp1(0x00000000); }}, {"power-on", gpu_init}};
    for (const auto& c : cases) {
        g_ws_decision.ws_last_ovh_stamp = g_gpu_ws_adapt.ws_last_3d_stamp =
            g_ws_decision.ws_last_gte_stamp = 50;
        g_ws_decision.ws_world_scale = WsWorldScale{51, 51};
        g_ws_decision.ws_gte_frame = 52;
        g_ws_decision.ws_gte_count = 600;
        c.reset();
        EXPECT_EQ(g_ws_decision.ws_last_ovh_stamp, -1000) << c.what;
        EXPECT_EQ(g_gpu_ws_adapt.ws_last_3d_stamp, -1000) << c.what;
        EXPECT_EQ(g_ws_decision.ws_last_gte_stamp, -1000) << c.what;
        EXPECT_EQ(g_ws_decision.ws_world_scale.last, -1000) << c.what;
        EXPECT_EQ(g_ws_decision.ws_world_scale.sustained, -1000) << c.what;
        EXPECT_EQ(g_ws_decision.ws_gte_frame, -1) << c.what;
        EXPECT_EQ(g_ws_decision.ws_gte_count, 0u) << c.what;
    }
}

TEST_F(GpuPorts, StatisticsClearEmptiesOnlyTheCounters) {
    gpu_test_open_drawing();
    // A textured triangle, counted as prepared with texture correction off.
    gp0({0x24808080, 0, 0, 0x00000010, 0x00100000, 0x00100010, 0x00000010});
    gp0({0xE1000005, 0x00000000});
    g_gpu.stats.g_pollhack_vblank_count = 2;
    uint64_t prepared = 0, sent = 0, off = 0, no_address = 0, no_depth = 0;
    gpu_texture_correction_stats(&prepared, &sent, &off, &no_address, &no_depth);
    ASSERT_EQ(prepared, 1u);
    ASSERT_EQ(off, 1u);
    ASSERT_EQ(gpu_get_gp0_count(), 12u);
    gpu_stats_clear();
    EXPECT_EQ(gpu_get_gp0_count(), 0u);
    EXPECT_EQ(gpu_get_opcode_count(0xE1), 0u);
    uint64_t nop = 1, fill = 1, draw = 1, env = 1, copy = 1;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    EXPECT_EQ(nop + fill + draw + env + copy, 0u);
    EXPECT_EQ(g_gpu.stats.g_pollhack_vblank_count, 0u);
    gpu_texture_correction_stats(&prepared, &sent, &off, &no_address, &no_depth);
    EXPECT_EQ(prepared + sent + off + no_address + no_depth, 0u);
    EXPECT_EQ(gpu_read_gpustat() & 0xF, 5u) << "the drawing state stays";
    EXPECT_EQ(g_gpu.draw_area_right, 1023) << "the drawing state stays";
}

// Every 1,000th GPUSTAT poll is a synthetic VBlank when PSX_POLLHACK_VBLANK begins with "1"; the
// switch is read once and read again after the cached switches are forgotten.
TEST_F(GpuPorts, PollingVblankFollowsItsSwitch) {
    constexpr int kPollsPerVblank = 1000;
    for (const char* value : {"1", "0", "10"}) {
        setenv("PSX_POLLHACK_VBLANK", value, 1);
        platform_env_forget_cached();
        gpu_test_power_on();
        const bool on = value[0] == '1';
        for (int i = 0; i < kPollsPerVblank; ++i)
            gpu_read_gpustat();
        EXPECT_EQ(g_gpu.stats.g_pollhack_vblank_count, on ? 1u : 0u) << value;
        EXPECT_EQ(g_gpu.lcf, on ? 1 : 0) << value;
        EXPECT_EQ(g_gpu.gpustat_poll_count, 0u) << value;
    }
    unsetenv("PSX_POLLHACK_VBLANK");
    platform_env_forget_cached();
}

TEST_F(GpuPorts, CommandWordCounts) {
    const struct {
        uint32_t opcode;
        int words;
    } cases[] = {{0x00, 1},  {0x02, 3}, {0x1F, 1},  {0x20, 4}, {0x24, 7},  {0x2C, 9}, {0x34, 9},
                 {0x3C, 12}, {0x40, 3}, {0x48, -1}, {0x50, 4}, {0x58, -1}, {0x60, 3}, {0x64, 4},
                 {0x68, 2},  {0x6C, 3}, {0x7C, 3},  {0x80, 4}, {0xA0, 3},  {0xDF, 3}, {0xE0, 1},
                 {0xEF, 1},  {0xF0, 0}, {0xFE, 0},  {0xFF, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(gp0_command_word_count(c.opcode), c.words) << std::hex << c.opcode;
}

// Unused GP1 commands (and their mirrors from 40h) and unused GP0 opcodes are ignored as the
// console ignores them: no register moves and the next command is taken as usual.
TEST_F(GpuPorts, UnusedCommandsAreIgnored) {
    gpu_test_open_drawing();
    gpu_write_gp1(0x10000007);
    const uint32_t status = gpu_read_gpustat();
    const uint32_t gp1_words[] = {0x0A123456, 0x0B000274, 0x0C000000, 0x0F000000,
                                  0x20000504, 0x21000000, 0x3F000000, 0x4A000000,
                                  0x7F000000, 0xCA000000, 0xFF000000};
    for (uint32_t w : gp1_words) {
        gpu_write_gp1(w);
        EXPECT_EQ(gpu_read_gpustat(), status) << std::hex << w;
        EXPECT_EQ(gpu_read_gpuread(), 2u) << std::hex << w;
    }
    for (uint32_t op = 0xF0; op <= 0xFE; ++op) {
        gpu_write_gp0(op << 24 | 0x123456);
        // The word after an unused opcode is a command of its own: a one-pixel fill.
        gp0({0x680000F8u + (op & 1) * 0x00F800, (op - 0xF0) << 16 | 7u});
        EXPECT_EQ(vram_at(7, static_cast<int>(op - 0xF0)), (op & 1) ? 0x03FFu : 0x001Fu)
            << std::hex << op;
        EXPECT_EQ(gpu_read_gpustat() & 0x1FFF, status & 0x1FFF) << std::hex << op;
    }
}

constexpr uint32_t kCommandReady = 1u << 26, kReadReady = 1u << 27, kBlockReady = 1u << 28;
constexpr uint32_t kReadyBits = kCommandReady | kBlockReady;

// Each drawing command keeps bits 26 and 28 clear for its modelled time (set-up plus pixels, in
// GPU clocks at 11/7 of the CPU clock, rounded up to CPU cycles), then both are set again.
TEST_F(GpuPorts, DrawingKeepsTheReadyBitsClearForItsTime) {
    gpu_test_open_drawing();
    const struct {
        const char* name;
        std::vector<uint32_t> words;
        uint64_t cycles;
    } cases[] = {
        // 16 set-up clocks + 10000 pixels x 1 clock.
        {"flat rectangle 100x100", {0x60000000, 0, 100u << 16 | 100u}, 6374},
        // Semi-transparent: each pixel also reads the one below.
        {"semi-transparent rectangle 10x10", {0x62000000, 0, 10u << 16 | 10u}, 138},
        // 2 clocks per textured pixel.
        {"textured rectangle 16x16", {0x7C808080, 0, 0}, 336},
        // Half a clock per filled pixel.
        {"fill 64x32", {0x02000000, 0, 32u << 16 | 64u}, 662},
        // A read and a write per copied pixel.
        {"copy 10x10", {0x80000000, 0, 20u << 16, 10u << 16 | 10u}, 138},
        // 64 set-up clocks + 5000 pixels.
        {"flat triangle", {0x20000000, 0, 100u, 100u << 16}, 3223},
        // 51 pixels along the longer axis.
        {"line", {0x40000000, 0, 20u << 16 | 50u}, 43},
        // Cut by the draw area to 10x10.
        {"rectangle beyond the draw area",
         {0xE4000000 | 9u << 10 | 9u, 0x60000000, 0, 100u << 16 | 100u},
         74},
    };
    for (const auto& c : cases) {
        gpu_test_open_drawing();
        for (uint32_t w : c.words)
            gpu_write_gp0(w);
        EXPECT_EQ(gpu_read_gpustat() & kReadyBits, 0u) << c.name;
        psx_cycle_count += c.cycles - 1;
        EXPECT_EQ(gpu_read_gpustat() & kReadyBits, 0u) << c.name;
        psx_cycle_count += 1;
        EXPECT_EQ(gpu_read_gpustat() & kReadyBits, kReadyBits) << c.name;
    }
}

TEST_F(GpuPorts, QueuedDrawingAddsUpAndAResetStopsIt) {
    gpu_test_open_drawing();
    gp0({0x60000000, 0, 100u << 16 | 100u, 0x60000000, 0, 100u << 16 | 100u});
    psx_cycle_count += 2 * 6374 - 1;
    EXPECT_EQ(gpu_read_gpustat() & kReadyBits, 0u);
    psx_cycle_count += 1;
    EXPECT_EQ(gpu_read_gpustat() & kReadyBits, kReadyBits);
    gp0({0x60000000, 0, 100u << 16 | 100u});
    gpu_write_gp1(0x00000000);
    EXPECT_EQ(gpu_read_gpustat(), 0x14800000u);
    // A guest clock that moved back (a restored snapshot) leaves no GPU busy for good.
    gpu_test_open_drawing();
    gp0({0x60000000, 0, 100u << 16 | 100u});
    psx_cycle_count -= 10'000'000;
    EXPECT_EQ(gpu_read_gpustat() & kReadyBits, kReadyBits);
    psx_cycle_count += 10'000'000;
}

// A CPU-to-VRAM transfer writes its pixels from its first word on: once the last word is in,
// only what is left of their time (16 + 1 per pixel GPU clocks) keeps the GPU busy.
TEST_F(GpuPorts, UploadTimeCountsFromItsFirstWord) {
    gpu_test_open_drawing();
    const uint64_t start = psx_cycle_count;
    gp0({0xA0000000, 0, 64u << 16 | 64u});
    psx_cycle_count += 1000;
    for (int i = 0; i < 64 * 64 / 2; ++i)
        gpu_write_gp0(0x00010001);
    EXPECT_EQ(gpu_read_gpustat() & kReadyBits, 0u);
    psx_cycle_count = start + 2616;
    EXPECT_EQ(gpu_read_gpustat() & kReadyBits, 0u);
    psx_cycle_count = start + 2617;
    EXPECT_EQ(gpu_read_gpustat() & kReadyBits, kReadyBits);
    // Words slower than the pixels leave nothing to wait for.
    gp0({0xA0000000, 0, 1u << 16 | 2u});
    psx_cycle_count += 100;
    gpu_write_gp0(0x00010001);
    EXPECT_EQ(gpu_read_gpustat() & kReadyBits, kReadyBits);
}

// Transfers and parameter collection: bit 26 waits for a command's last word and a CPU-to-VRAM
// stream's last word, not for a VRAM-to-CPU transfer's reads; bit 28 clears from a polygon's or
// line's command word on but stays set for a stream; bit 27 shows read data; bit 25 follows
// bit 28 for DMA direction 2 and bit 27 for direction 3.
TEST_F(GpuPorts, TransfersAndParametersShowInTheReadyBits) {
    gpu_test_open_drawing();
    constexpr uint32_t kDmaRequest = 1u << 25;
    gpu_write_gp0(0x80000000);
    EXPECT_EQ(gpu_read_gpustat() & (kReadyBits | kReadReady), kBlockReady);
    gp0({0, 0, 0x00010001});
    psx_cycle_count += 100;
    gpu_write_gp0(0x20000000);
    EXPECT_EQ(gpu_read_gpustat() & (kReadyBits | kReadReady), 0u);
    gp0({0, 1u, 1u << 16});
    psx_cycle_count += 100;
    gpu_write_gp1(0x04000002);
    gp0({0xA0000000, 0, 1u << 16 | 4u, 0x00020001});
    EXPECT_EQ(gpu_read_gpustat() & (kReadyBits | kReadReady | kDmaRequest),
              kBlockReady | kDmaRequest);
    gpu_write_gp0(0x00040003);
    // Its four pixels are written in 16 + 4 GPU clocks, 13 CPU cycles from its first word.
    EXPECT_EQ(gpu_read_gpustat() & (kReadyBits | kDmaRequest), 0u);
    psx_cycle_count += 13;
    EXPECT_EQ(gpu_read_gpustat() & (kReadyBits | kDmaRequest), kReadyBits | kDmaRequest);
    gpu_write_gp1(0x04000003);
    EXPECT_EQ(gpu_read_gpustat() & kDmaRequest, 0u);
    gp0({0xC0000000, 0, 1u << 16 | 4u});
    EXPECT_EQ(gpu_read_gpustat() & (kReadyBits | kReadReady | kDmaRequest),
              kReadyBits | kReadReady | kDmaRequest);
    EXPECT_EQ(gpu_read_gpuread(), 0x00020001u);
    EXPECT_EQ(gpu_read_gpustat() & (kCommandReady | kReadReady), kCommandReady | kReadReady);
    EXPECT_EQ(gpu_read_gpuread(), 0x00040003u);
    EXPECT_EQ(gpu_read_gpustat() & (kReadyBits | kReadReady | kDmaRequest), kReadyBits);
}

using GpuPortsDeathTest = GpuPorts;

// A fatal halt leaves the last-run report in the working folder, so each dying child works in a
// fresh folder that the test removes.
TEST_F(GpuPortsDeathTest, EmulationFaultsHaltWithTheirMessage) {
    std::string folder = (std::filesystem::temp_directory_path() / "gpu-halt-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const struct {
        void (*port)(uint32_t);
        uint32_t word;
        const char* message;
    } cases[] = {
        {gpu_write_gp0, 0x1F000000, "GPU GP0 unimplemented command 0x1F \\(word 0x1F000000\\)"},
    };
    for (const auto& c : cases)
        EXPECT_EXIT(
            {
                std::filesystem::current_path(folder);
                c.port(c.word);
            },
            ::testing::ExitedWithCode(1), c.message);
    std::filesystem::remove_all(folder);
}

} // namespace
