// Guest stores during a pass, the VRAM write policy and the VRAM journal.
#include "renderpass/api/render_pass_policy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kRam2M = 0x200000;
constexpr int32_t kVramW = 1024, kVramH = 512;

struct DeviceWrite {
    uint32_t address, value, width;
};
// The device write callback is a plain function with no user pointer, so its records go to a
// global that the tests clear before they count.
std::vector<DeviceWrite> g_writes;
void record_write(uint32_t address, uint32_t value, uint32_t width) {
    g_writes.push_back({address, value, width});
}

class RenderPassStores : public ::testing::Test {
  protected:
    void SetUp() override {
        g_writes.clear();
        // Guard bytes follow the RAM so a store running past it shows.
        ram_.assign(kRam2M + kGuard, 0xEE);
        // The whole buffer was filled with 0xEE. Zeroing just the first 2 MiB leaves the last
        // eight bytes as the guard.
        std::fill(ram_.begin(), ram_.begin() + kRam2M, 0);
        // The target keeps a raw pointer into ram_, so it is set after assign, and ram_ must not
        // be resized while a test runs.
        target_ = {ram_.data(), kRam2M, scratch_, sizeof scratch_, 0, record_write};
    }
    int store(uint32_t address, uint32_t value, uint32_t width) {
        return render_pass_store_to(&target_, address, value, width);
    }
    static constexpr size_t kGuard = 8;
    std::vector<uint8_t> ram_;
    uint8_t scratch_[1024] = {};
    PsxRenderPassStoreTarget target_{};
};

TEST_F(RenderPassStores, Classes) {
    struct Case {
        uint32_t address, value, width;
        int result;
        bool device_write;
    };
    // The outcome can depend on the value and width as well as the address. At 0x1F801814 a top
    // byte of 0x04 or 0x10 is performed while 0x01 is reported as kStoreGpu, and 0x1F801810 takes
    // the same value at width 4 but not at width 2. The last address works out to 0x00B00000,
    // which is beyond the RAM mirrors.
    const Case cases[] = {
        {0xFFFE0130, 0, 4, kStoreOther, false},
        {0x1F801814, 0x04000002, 4, kStorePerformed, true},
        {0x1F801814, 0x10000007, 4, kStorePerformed, true},
        {0x1F801814, 0x01000000, 4, kStoreGpu, false},
        {0x1F801810, 0x02FF0000, 2, kStoreGpu, false},
        {0x1F801810, 0x02FF0000, 4, kStorePerformed, true},
        {0x1F801D80, 0x3FFF, 2, kStoreSpu, false},
        {0x1F801114, 0, 4, kStoreTimer, false},
        {0x1F801800, 1, 1, kStoreCd, false},
        {0x1F801074, 1, 4, kStorePerformed, true},
        {0x1F8010A8, 1, 4, kStorePerformed, true},
        {0x1F801088, 1, 4, kStoreDma, false},
        {0x1F801050, 1, 4, kStoreOther, false},
        {0x00300000 + kRam2M * 4, 1, 4, kStoreOther, false},
    };
    for (const Case& c : cases) {
        // Clearing per case makes the count below 0 or 1 for this one store.
        g_writes.clear();
        EXPECT_EQ(store(c.address, c.value, c.width), c.result) << std::hex << c.address;
        EXPECT_EQ(g_writes.size(), c.device_write ? 1u : 0u) << std::hex << c.address;
    }
}

TEST_F(RenderPassStores, RamScratchpadAndIsolation) {
    EXPECT_EQ(store(0xA0100000, 0x12345678, 4), kStorePerformed);
    uint32_t word = 0;
    std::memcpy(&word, ram_.data() + 0x100000, 4);
    EXPECT_EQ(word, 0x12345678u);
    // The 2 MiB mirrors fold onto RAM.
    EXPECT_EQ(store(0x80700004, 0xAB, 1), kStorePerformed);
    // 0x80700004 without its segment bits is 0x700004, and taking off three times 0x200000 leaves
    // offset 0x100004.
    EXPECT_EQ(ram_[0x100004], 0xAB);
    // Two of the four bytes fit before the 1 KiB scratchpad ends. Little-endian order puts 0xBE at
    // 0x3FE and 0xBA at 0x3FF.
    EXPECT_EQ(store(0x1F8003FE, 0xCAFEBABE, 4), kStorePerformed);
    EXPECT_EQ(scratch_[0x3FE], 0xBE);
    EXPECT_EQ(scratch_[0x3FF], 0xBA);
    // With the cache isolated the store still reports success, but RAM must keep its zero.
    target_.isolated = 1;
    EXPECT_EQ(store(0x80000010, 0xFFFFFFFF, 4), kStorePerformed);
    EXPECT_EQ(ram_[0x10], 0);
}

TEST_F(RenderPassStores, StoreAtTheEndOfRamStaysInside) {
    // The store begins two bytes before the end of RAM, so 0x44 and 0x33 land and 0x22 and 0x11
    // must not reach the guard bytes.
    EXPECT_EQ(store(0x001FFFFE, 0x11223344, 4), kStorePerformed);
    EXPECT_EQ(ram_[0x1FFFFE], 0x44);
    EXPECT_EQ(ram_[0x1FFFFF], 0x33);
    for (size_t i = kRam2M; i < ram_.size(); ++i)
        EXPECT_EQ(ram_[i], 0xEE) << i;
}

TEST(RenderPassVram, Policy) {
    RenderVramJournal journal{};
    struct Case {
        int32_t x, y, w, h;
        int journaling;
        int result;
        int32_t ox, ow;
    };
    // The last two columns are the x and w left in the caller's variables. From x -8 and width 16,
    // clipping at 0 leaves width 8; from x -20 it leaves -4, which counts as empty. At x 1020 the
    // image edge at 1024 leaves 4. The two cases at x 600 differ just in whether journaling is on.
    const Case cases[] = {
        {0, 0, 0, 8, 1, kVramAllowed, 0, 0},     // empty
        {-8, 0, 16, 8, 1, kVramAllowed, 0, 8},   // clipped into the pass rectangle
        {-20, 0, 16, 8, 1, kVramAllowed, 0, -4}, // nothing left after clipping
        {600, 0, 16, 8, 0, kVramRefused, 600, 16},  {600, 0, 16, 8, 1, kVramJournal, 600, 16},
        {1020, 0, 16, 8, 1, kVramJournal, 1020, 4},
    };
    for (const Case& c : cases) {
        int32_t x = c.x, y = c.y, w = c.w, h = c.h;
        EXPECT_EQ(render_pass_vram_policy(&journal, 0, 0, 320, 240, kVramW, kVramH, c.journaling,
                                          &x, &y, &w, &h),
                  c.result)
            << c.x;
        EXPECT_EQ(x, c.ox);
        EXPECT_EQ(w, c.ow);
    }
    // Inside a journaled rectangle: allowed.
    journal.count = 1;
    // The write at 520,8 of 8 by 8 lies outside the pass rectangle but wholly inside this 64 by 64
    // entry, whose pixels count as saved already.
    journal.x[0] = 512;
    journal.y[0] = 0;
    journal.w[0] = 64;
    journal.h[0] = 64;
    int32_t x = 520, y = 8, w = 8, h = 8;
    EXPECT_EQ(render_pass_vram_policy(&journal, 0, 0, 320, 240, kVramW, kVramH, 1, &x, &y, &w, &h),
              kVramAllowed);
    // With 63 entries the write widens to the whole image; with 64 it is refused.
    journal.count = 63;
    // The last free entry has to cover whatever is written afterwards, so the small rectangle is
    // replaced by 0,0 and 1024 by 512.
    x = 700, y = 300, w = 4, h = 4;
    EXPECT_EQ(render_pass_vram_policy(&journal, 0, 0, 320, 240, kVramW, kVramH, 1, &x, &y, &w, &h),
              kVramJournal);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, kVramW);
    EXPECT_EQ(h, kVramH);
    journal.count = 64;
    x = 700, y = 300, w = 4, h = 4;
    EXPECT_EQ(render_pass_vram_policy(&journal, 0, 0, 320, 240, kVramW, kVramH, 1, &x, &y, &w, &h),
              kVramRefused);
}

TEST(RenderPassVram, Journal) {
    std::vector<uint16_t> vram(static_cast<size_t>(kVramW) * kVramH);
    // Since 7 is odd, the pattern repeats only after 65536 pixels, or 64 rows, so pixels put back
    // in a nearby wrong place would show.
    for (size_t i = 0; i < vram.size(); ++i)
        vram[i] = static_cast<uint16_t>(i * 7);
    const std::vector<uint16_t> before = vram;
    RenderVramJournal journal{};
    // Two overlapping writes, each journaled before it happens.
    ASSERT_EQ(render_pass_journal_add(&journal, vram.data(), kVramW, 10, 10, 20, 20), 0);
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x)
            vram[y * kVramW + x] = 0x1111;
    ASSERT_EQ(render_pass_journal_add(&journal, vram.data(), kVramW, 20, 20, 20, 20), 1);
    for (int y = 20; y < 40; ++y)
        for (int x = 20; x < 40; ++x)
            vram[y * kVramW + x] = 0x2222;
    // The second entry saved 0x1111 where the rectangles overlap, x and y from 20 to 29. The
    // newest entry must go back first, so that the oldest one then restores the initial pixels
    // there.
    render_pass_journal_rollback(&journal, vram.data(), kVramW);
    EXPECT_EQ(journal.count, 0);
    EXPECT_EQ(vram, before);

    // Refusals: empty, leaving the image, and a 65th entry.
    EXPECT_EQ(render_pass_journal_add(&journal, vram.data(), kVramW, 0, 0, 0, 4), -1);
    // The right edge would be 1000 + 64 = 1064, past 1024. The last of these refusals ends at row
    // 514, past 512. None of them may use up an entry.
    EXPECT_EQ(render_pass_journal_add(&journal, vram.data(), kVramW, 1000, 0, 64, 1), -1);
    EXPECT_EQ(render_pass_journal_add(&journal, vram.data(), kVramW, -1, 0, 4, 4), -1);
    EXPECT_EQ(render_pass_journal_add(&journal, vram.data(), kVramW, 0, 510, 4, 4), -1);
    EXPECT_EQ(journal.count, 0);
    EXPECT_EQ(journal.pixels[0] != nullptr, true); // kept from the first use
    // The return value is the new entry's index, so it runs from 0 again after the rollback.
    for (int i = 0; i < kRenderVramJournalEntries; ++i)
        ASSERT_EQ(render_pass_journal_add(&journal, vram.data(), kVramW, i, 0, 1, 1), i);
    EXPECT_EQ(render_pass_journal_add(&journal, vram.data(), kVramW, 0, 0, 1, 1), -1);
    // Unlike a rollback, which keeps the pixel buffers for reuse, this releases them and leaves
    // null pointers.
    render_pass_journal_free(&journal);
    EXPECT_EQ(journal.count, 0);
    EXPECT_EQ(journal.pixels[0], nullptr);
}

} // namespace
