// Texture banks of the OpenGL back end: a selected bank is sampled in place of VRAM (its palette
// too, unless the palette is live), selection needs the pipeline outside dual raster, and
// forgetting a range deselects and drops its textures.
#include <gtest/gtest.h>

#include <vector>

#include "gl/gl_renderer.h"
#include "gl_test_support.h"
#include "mods/api/mod_texture_banks.h"
#include "psx/ports/mod_core_hooks.h"

namespace {

constexpr int kVramW = 1024, kVramH = 512;
constexpr uint32_t kIndex = 65536 + 5; // slot 5
constexpr int kPage15 = 8 | 2 << 7;    // 15-bit page at x 512
constexpr int kPage4 = 8;              // 4-bit page at x 512
constexpr int kClutY = 300;
constexpr uint16_t kBankTexel = 0x001F, kVramTexel = 0x7C00;
constexpr uint16_t kBankClut = 0x03E0, kVramClut = 0x7FFF;

std::vector<uint16_t> g_bank(static_cast<size_t>(kVramW) * kVramH);

class GlBank : public ::testing::Test {
  protected:
    void SetUp() override {
        mod_runtime_register();
        ASSERT_TRUE(gl_test_start(1, false));
        // The bank and VRAM differ where a page and its palette are read: word 0x0011 is a
        // 15-bit texel, and as 4-bit indices the palette entries 1.
        g_bank[512] = kBankTexel;
        g_bank[kClutY * kVramW + 1] = kBankClut;
        ASSERT_EQ(psx_mod_define_texture_bank(kIndex, kVramW, kVramH, g_bank.data()), 1);
        const uint16_t vram_texel = kVramTexel, vram_clut[2] = {0, kVramClut};
        GL_BACKEND.vram_transfer_in(512, 0, 1, 1, &vram_texel);
        GL_BACKEND.vram_transfer_in(0, kClutY, 2, 1, vram_clut);
        GL_BACKEND.set_color_modulation(128, 128, 128, 1);
    }
    void TearDown() override {
        gl_renderer_select_texture_bank(0);
        gl_renderer_forget_texture_bank_range(1, 65535);
        mod_texture_banks_reset_session();
    }
    static uint16_t draw_and_peek(int page, int x) {
        GL_BACKEND.draw_textured_rect(x, 100, 1, 1, 0, 0, 0, kClutY, page);
        uint16_t w = 0;
        EXPECT_EQ(gl_renderer_fbo_peek(x, 100, 1, 1, &w), 1);
        return w;
    }
};

TEST_F(GlBank, SelectedBankReplacesVramUntilDeselected) {
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 1);
    ASSERT_EQ(gl_renderer_select_texture_bank(static_cast<int>(kIndex)), 1);
    EXPECT_EQ(draw_and_peek(kPage15, 0), kBankTexel);
    ASSERT_EQ(gl_renderer_select_texture_bank(0), 1);
    EXPECT_EQ(draw_and_peek(kPage15, 1), kVramTexel);
}

TEST_F(GlBank, PaletteComesFromTheBankUnlessLive) {
    // Bank word 0 at x 512 is 0x001F: its first 4-bit index is 15, so use a page word of index 1.
    g_bank[512] = 0x0001;
    ASSERT_EQ(psx_mod_forget_texture_bank_range(kIndex, 1), 1);
    ASSERT_EQ(psx_mod_define_texture_bank(kIndex, kVramW, kVramH, g_bank.data()), 1);
    ASSERT_EQ(gl_renderer_select_texture_bank(static_cast<int>(kIndex)), 1);
    EXPECT_EQ(draw_and_peek(kPage4, 0), kBankClut);
    ASSERT_EQ(gl_renderer_select_texture_bank_live_clut(static_cast<int>(kIndex)), 1);
    EXPECT_EQ(draw_and_peek(kPage4, 1), kVramClut);
}

TEST_F(GlBank, SelectionRules) {
    struct Case {
        const char* name;
        int index;
        bool dual;
        int want;
    };
    const Case cases[] = {
        {"bank 0 always", 0, true, 1},
        {"unknown bank", 7, false, 0},
        {"known bank", static_cast<int>(kIndex), false, 1},
        {"dual raster without netplay", static_cast<int>(kIndex), true, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(gl_test_start(1, c.dual));
        EXPECT_EQ(gl_renderer_select_texture_bank(c.index), c.want) << c.name;
        EXPECT_EQ(gl_renderer_texture_banks_supported(), c.dual ? 0 : 1) << c.name;
        gl_renderer_forget_texture_bank_range(1, 65535);
    }
}

TEST_F(GlBank, ForgettingDeselectsAndDropsTheTexture) {
    ASSERT_EQ(gl_renderer_select_texture_bank(static_cast<int>(kIndex)), 1);
    // A range running past the last slot is ignored: the bank stays selected.
    gl_renderer_forget_texture_bank_range(5, 65537 - 5);
    EXPECT_EQ(draw_and_peek(kPage15, 0), kBankTexel);
    gl_renderer_forget_texture_bank_range(5, 1);
    EXPECT_EQ(draw_and_peek(kPage15, 1), kVramTexel) << "deselected";
    // The slot is empty again: selecting asks the mods anew, and an unknown bank is refused.
    ASSERT_EQ(mod_texture_banks_reset_session(), 1);
    EXPECT_EQ(gl_renderer_select_texture_bank(static_cast<int>(kIndex)), 0);
}

// Textured batches drawn while two rectangles are drawn from the selected bank: a draw from a bank
// has a batch of its own unless the mods switched bank batching on and the draw is one that may
// share (no mask test, semi-transparency mode 0, 1 or 3).
TEST_F(GlBank, BankBatchingJoinsOnlyShareableDraws) {
    struct Case {
        const char* name;
        int batching, semi, mode, check;
        uint64_t batches;
    };
    const Case cases[] = {
        {"batching off", 0, 1, 0, 0, 2}, {"mode 0", 1, 1, 0, 0, 1},      {"mode 1", 1, 1, 1, 0, 1},
        {"mode 3", 1, 1, 3, 0, 1},       {"subtractive", 1, 1, 2, 0, 2}, {"opaque", 1, 0, 0, 0, 2},
        {"mask test", 1, 1, 0, 1, 2},
    };
    uint64_t diag[1 + kGlBreakReasons] = {};
    for (const Case& c : cases) {
        psx_mod_set_texture_bank_batching(c.batching);
        GL_BACKEND.set_semi_transparency(c.semi, c.mode);
        GL_BACKEND.set_mask_bits(0, c.check);
        ASSERT_EQ(gl_renderer_select_texture_bank(static_cast<int>(kIndex)), 1);
        gl_renderer_flush_cpu_uploads();
        const uint64_t before = gl_renderer_batch_diag(diag);
        GL_BACKEND.draw_textured_rect(0, 100, 4, 4, 0, 0, 0, kClutY, kPage15);
        GL_BACKEND.draw_textured_rect(10, 100, 4, 4, 0, 0, 0, kClutY, kPage15);
        gl_renderer_flush_cpu_uploads();
        EXPECT_EQ(gl_renderer_batch_diag(diag) - before, c.batches) << c.name;
        ASSERT_EQ(gl_renderer_select_texture_bank(0), 1);
    }
    psx_mod_set_texture_bank_batching(0);
    GL_BACKEND.set_semi_transparency(0, 0);
    GL_BACKEND.set_mask_bits(0, 0);
}

} // namespace
