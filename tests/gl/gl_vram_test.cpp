// VRAM coherence of the OpenGL back end: the upload queue, authority and readback into the CPU
// copy, the mask stencil of uploads, peeks and readbacks at scale 2, and copies.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "gl/gl_renderer.h"
#include "gl_test_support.h"

namespace {

// Bit 15 is the mask bit and the low five bits are red, so kMaskedRed shows the same colour as
// kRed and differs only as a VRAM word.
constexpr uint16_t kRed = 0x001F, kWhite = 0x7FFF, kMaskedRed = 0x801F;

struct Transfer {
    int x, y, w, h;
};

// Fills the whole rectangle with one word; tests that look only at rectangles leave it at the
// default.
void transfer(const Transfer& t, uint16_t word = 0x1234) {
    const std::vector<uint16_t> px(static_cast<size_t>(t.w) * t.h, word);
    GL_BACKEND.vram_transfer_in(t.x, t.y, t.w, t.h, px.data());
}

GlUploadDiag uploads() {
    GlUploadDiag d{};
    gl_renderer_diag(nullptr, &d, nullptr);
    return d;
}

// The -1 start keeps a call that writes nothing from passing for either of the expected values, 0
// and 1.
int32_t readback_pending() {
    int32_t p = -1;
    gl_renderer_diag(&p, nullptr, nullptr);
    return p;
}

class GlVram : public ::testing::Test {
  protected:
    // With no teardown, the context stays up between tests: the next start at scale 1 only clears
    // the image, and the one after a scale 2 test builds the context again.
    void SetUp() override { ASSERT_TRUE(gl_test_start(1, false)); }
};

// The wanted bounds are inclusive and enclose all queued rectangles together, gaps included: rows
// 0 to 7 and 9 to 16 give y0 0 and y1 16 with a count of 2.
struct QueueCase {
    const char* name;
    std::vector<Transfer> transfers;
    GlUploadDiag want;
};

TEST_F(GlVram, TransfersMergeIntoTheUploadQueue) {
    // In the wrapping case 1000 + 48 runs 24 columns past the right edge and 500 + 20 runs 8 rows
    // past the bottom, so the transfer splits into four pieces, one at each corner of VRAM, and
    // their bounds are the whole of it.
    const QueueCase cases[] = {
        {"wraps both ways into four", {{1000, 500, 48, 20}}, {4, 0, 0, 1023, 511}},
        {"same rows touching merge", {{0, 0, 16, 8}, {16, 0, 16, 8}}, {1, 0, 0, 31, 7}},
        {"a one-row gap stays apart", {{0, 0, 16, 8}, {0, 9, 16, 8}}, {2, 0, 0, 15, 16}},
        {"same columns touching merge", {{0, 0, 16, 8}, {0, 8, 16, 8}}, {1, 0, 0, 15, 15}},
        {"inside a queued one adds nothing", {{0, 0, 16, 8}, {4, 2, 2, 2}}, {1, 0, 0, 15, 7}},
        {"a larger one absorbs", {{4, 2, 2, 2}, {0, 0, 16, 8}}, {1, 0, 0, 15, 7}},
    };
    for (const QueueCase& c : cases) {
        // The start flushes whatever the previous case queued, so each case counts only its own
        // rectangles.
        ASSERT_TRUE(gl_test_start(1, false));
        for (const Transfer& t : c.transfers)
            transfer(t);
        const GlUploadDiag d = uploads();
        EXPECT_EQ(d.count, c.want.count) << c.name;
        EXPECT_EQ(d.x0, c.want.x0) << c.name;
        EXPECT_EQ(d.y0, c.want.y0) << c.name;
        EXPECT_EQ(d.x1, c.want.x1) << c.name;
        EXPECT_EQ(d.y1, c.want.y1) << c.name;
    }
}

TEST_F(GlVram, SeventeenthRectangleFlushesTheQueueFirst) {
    // One-pixel transfers four columns apart never touch, so none of them merge and sixteen fill
    // the queue. Each carries its own word, i + 1, to be told apart later.
    for (int i = 0; i < 17; ++i)
        transfer({i * 4, 0, 1, 1}, static_cast<uint16_t>(i + 1));
    // Only the last transfer (i = 16, at x 64) is still queued, hence a count of 1 with both x
    // bounds at 64.
    const GlUploadDiag d = uploads();
    EXPECT_EQ(d.count, 1);
    EXPECT_EQ(d.x0, 64);
    EXPECT_EQ(d.x1, 64);
    // The first sixteen reached GL.
    uint16_t w = 0;
    // Column 60 belongs to the sixteenth transfer (i = 15), whose word is 16.
    ASSERT_EQ(gl_renderer_fbo_peek(60, 0, 1, 1, &w), 1);
    EXPECT_EQ(w, 16);
}

TEST_F(GlVram, UploadedMaskBitsProtectPixelsUnderTheMaskCheck) {
    const uint16_t words[2] = {kMaskedRed, kWhite};
    GL_BACKEND.vram_transfer_in(0, 0, 2, 1, words);
    uint32_t argb[2] = {};
    // The display read widens each 5-bit channel by a shift of three (31 becomes 0xF8) with full
    // alpha, and the mask bit does not show in the colour. It returns the number of pixels
    // written.
    ASSERT_EQ(gl_renderer_read_display_hires(0, 0, 2, 1, argb, 2, nullptr, nullptr), 2);
    EXPECT_EQ(argb[0], 0xFFF80000u);
    EXPECT_EQ(argb[1], 0xFFF8F8F8u);
    // Mask setting off, mask checking on: the rectangle must skip the first pixel, whose bit 15
    // came with the upload, and the second takes 0x7C00 with bit 15 still clear.
    GL_BACKEND.set_mask_bits(0, 1);
    GL_BACKEND.draw_flat_rect(0, 0, 2, 1, 0x7C00);
    uint16_t out[2] = {};
    ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 2, 1, out), 1);
    EXPECT_EQ(out[0], kMaskedRed);
    EXPECT_EQ(out[1], 0x7C00);
}

TEST_F(GlVram, GlDrawingReachesTheCpuCopyOnlyWhenRead) {
    GL_BACKEND.draw_flat_rect(10, 10, 2, 2, kRed);
    // Must be looked at before the vram_read below, which is what brings the drawing over. A
    // word's index is y * 1024 + x.
    EXPECT_EQ(gl_test_vram()[10 * 1024 + 10], 0) << "the CPU copy is stale until read";
    EXPECT_EQ(readback_pending(), 1);
    // Reading (11, 11) also refreshes (10, 10), checked next: the readback covers the drawn area
    // and not just the word asked for, and leaves nothing pending.
    EXPECT_EQ(GL_BACKEND.vram_read(11, 11), kRed);
    EXPECT_EQ(gl_test_vram()[10 * 1024 + 10], kRed);
    EXPECT_EQ(readback_pending(), 0);
}

TEST_F(GlVram, DualRasterDrawsTheCpuCopyAndNeverReadsBack) {
    // The scale is the same as in SetUp, so this switches the authority mode on the context
    // already open.
    ASSERT_TRUE(gl_test_start(1, true));
    GL_BACKEND.draw_flat_rect(10, 10, 2, 2, kRed);
    EXPECT_EQ(gl_test_vram()[10 * 1024 + 10], kRed);
    EXPECT_EQ(readback_pending(), 0);
}

TEST_F(GlVram, SwitchingDualRasterOnClearsThePendingReadback) {
    GL_BACKEND.draw_flat_rect(10, 10, 2, 2, kRed);
    ASSERT_EQ(readback_pending(), 1);
    // The readback is marked pending before the switch, and the switch itself must drop it. The
    // sync that follows then has nothing to fetch, so the image keeps the zero it was started
    // with.
    gl_renderer_set_cpu_auth_dual(1);
    EXPECT_EQ(readback_pending(), 0);
    gl_renderer_sync_cpu();
    EXPECT_EQ(gl_test_vram()[10 * 1024 + 10], 0) << "nothing was read";
}

TEST_F(GlVram, HorizontallyOverlappingCopyReadsTheOldRow) {
    const uint16_t words[4] = {1, 2, 3, 4};
    GL_BACKEND.vram_transfer_in(0, 0, 4, 1, words);
    // Source columns 0 to 3 overlap destination columns 2 to 5. A copy that read its own output
    // from left to right would end in 1 2 1 2 1 2; reading the old row first gives 1 2 1 2 3 4.
    GL_BACKEND.copy_rect(0, 0, 2, 0, 4, 1);
    uint16_t out[6] = {};
    ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 6, 1, out), 1);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 6), (std::vector<uint16_t>{1, 2, 1, 2, 3, 4}));
}

TEST_F(GlVram, ScaleTwoReadsBlocksAndPeeksTheirTopLeftSample) {
    ASSERT_TRUE(gl_test_start(2, false));
    const uint16_t words[2] = {kRed, kMaskedRed};
    GL_BACKEND.vram_transfer_in(1000, 0, 2, 1, words);
    std::vector<uint32_t> argb(16);
    int w = 0, h = 0;
    // At scale 2 the 2 x 1 rectangle comes back as 4 x 2 = 8 pixels, which is both the room given
    // and the value returned. With room for 7 the read is refused outright, not cut short.
    ASSERT_EQ(gl_renderer_read_display_hires(1000, 0, 2, 1, argb.data(), 8, &w, &h), 8);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(argb[i], 0xFFF80000u) << i;
    EXPECT_EQ(gl_renderer_read_display_hires(1000, 0, 2, 1, argb.data(), 7, &w, &h), 0)
        << "one pixel short of room";
    uint16_t out[2] = {};
    // A peek gives one word per VRAM pixel whatever the scale, and unlike the display read it
    // keeps the mask bit apart.
    ASSERT_EQ(gl_renderer_fbo_peek(1000, 0, 2, 1, out), 1);
    EXPECT_EQ(out[0], kRed);
    EXPECT_EQ(out[1], kMaskedRed);
}

TEST_F(GlVram, CaptureWritesRowsAtTheCallersPitch) {
    const uint16_t words[4] = {kRed, kWhite, kMaskedRed, 0};
    GL_BACKEND.vram_transfer_in(20, 30, 2, 1, words);
    GL_BACKEND.vram_transfer_in(20, 31, 2, 1, words + 2);
    constexpr uint32_t kUntouched = 0x12345678u;
    // Rows of two pixels at a pitch of three leave one spare pixel at the end of each, which must
    // keep the kUntouched value.
    constexpr int kPitchPixels = 3;
    std::vector<uint32_t> rows(2 * kPitchPixels, kUntouched);
    // The pitch is in bytes: 3 pixels * 4 = 12. Word 0 comes out as opaque black, 0xFF000000.
    ASSERT_EQ(gl_renderer_capture_display_hires(rows.data(), kPitchPixels * 4, 20, 30, 2, 2), 4);
    EXPECT_EQ(rows, (std::vector<uint32_t>{0xFFF80000u, 0xFFF8F8F8u, kUntouched, 0xFFF80000u,
                                           0xFF000000u, kUntouched}));
    // A row of two pixels needs 8 bytes, so a pitch of 4 is refused.
    EXPECT_EQ(gl_renderer_capture_display_hires(rows.data(), 4, 20, 30, 2, 2), 0)
        << "a pitch narrower than a row";
}

TEST_F(GlVram, RequestsOutsideVramAreRefused) {
    struct Rect {
        int x, y, w, h;
        int ok;
    };
    // Reads do not wrap round VRAM as transfers do: 1020 + 4 ends exactly at column 1024 and is
    // accepted, 1020 + 5 is refused. Empty and negative sizes are refused too.
    const Rect cases[] = {
        {1020, 0, 4, 1, 1}, {1020, 0, 5, 1, 0}, {-1, 0, 1, 1, 0}, {0, 511, 1, 1, 1},
        {0, 511, 1, 2, 0},  {0, 0, 0, 1, 0},    {0, 0, 1, -1, 0},
    };
    std::vector<uint16_t> words(8);
    std::vector<uint32_t> argb(8);
    for (const Rect& c : cases) {
        EXPECT_EQ(gl_renderer_fbo_peek(c.x, c.y, c.w, c.h, words.data()), c.ok)
            << c.x << "," << c.y << " " << c.w << "x" << c.h;
        EXPECT_EQ(gl_renderer_read_display_hires(c.x, c.y, c.w, c.h, argb.data(), 8, nullptr,
                                                 nullptr) > 0,
                  c.ok != 0)
            << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
}

// A Gouraud triangle of one colour (10 in every channel) over the top-left 4 x 4 pixels: the
// console's pattern lowers the channel where its offset is negative.
TEST_F(GlVram, GouraudDitherFollowsTheGpuSwitchAndTheMode) {
    struct Case {
        int gpu_switch;
        unsigned mode;
        bool dithered;
    };
    // Dithering needs both the GPU switch on and a mode other than 0.
    const Case cases[] = {{0, 1, false}, {1, 1, true}, {1, 0, false}, {1, 2, true}};
    // A channel of 10 is 80 in eight bits. An offset of -1 gives 79 and one of -4 gives 76, both 9
    // after the shift back by three, while +3 gives 83, still 10. So only the sign of the offset
    // matters here.
    const uint16_t c10 = 10 | 10 << 5 | 10 << 10, c9 = 9 | 9 << 5 | 9 << 10;
    // Offsets by row: -4 0 -3 1 / 2 -2 3 -1 / -3 1 -4 0 / 3 -1 2 -2.
    const uint16_t pattern[16] = {c9, c10, c9, c10, c10, c9, c10, c9,
                                  c9, c10, c9, c10, c10, c9, c10, c9};
    for (const Case& c : cases) {
        ASSERT_TRUE(gl_test_start(1, false));
        gl_renderer_set_dithering(c.mode);
        GL_BACKEND.set_dither(c.gpu_switch);
        GL_BACKEND.draw_gouraud_triangle(0, 0, c10, 16, 0, c10, 0, 16, c10);
        uint16_t out[16] = {};
        for (int y = 0; y < 4; ++y)
            ASSERT_EQ(gl_renderer_fbo_peek(0, y, 4, 1, out + 4 * y), 1);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(out[i], c.dithered ? pattern[i] : c10)
                << "switch " << c.gpu_switch << " mode " << c.mode << " pixel " << i;
        // A rectangle never dithers.
        GL_BACKEND.draw_flat_rect(8, 0, 2, 1, c10);
        // Column 8 falls on the pattern's first column, whose offset in row 0 is -4, so a dithered
        // rectangle would give c9 here.
        ASSERT_EQ(gl_renderer_fbo_peek(8, 0, 2, 1, out), 1);
        EXPECT_EQ(out[0], c10);
    }
    // The last case leaves the mode at 2, and gl_test_start sets no dither mode of its own.
    gl_renderer_set_dithering(1);
}

// A perspective-weighted textured triangle against the software rasteriser's (dual raster): the
// weights bend the texture the same way, so only edge pixels and neighbouring texels differ (drawn
// without the weights, GL disagrees on nearly all of the triangle's 2,000 pixels).
TEST_F(GlVram, PerspectiveWeightsBendTexturesAsTheSoftwareRasteriserDoes) {
    // The page's low bits count steps of 64 columns (8 * 64 = 512) and the 2 at bit 7 selects
    // 15-bit texels.
    constexpr int kSize = 64, kPage15At512 = 8 | 2 << 7;
    constexpr uint32_t kEdgeAndTexelSlack = 200;
    // The + 1 keeps every texel from being word 0, which the console treats as transparent and
    // would leave undrawn. Halving u and v makes each 2 x 2 block share a word.
    std::vector<uint16_t> texels(kSize * kSize);
    for (int v = 0; v < kSize; ++v)
        for (int u = 0; u < kSize; ++u)
            texels[v * kSize + u] = static_cast<uint16_t>((u / 2 + 1) | (v / 2) << 5);
    // Dual raster makes the software rasteriser draw the same commands into the CPU copy, which
    // gives the diff something to compare with GL.
    ASSERT_TRUE(gl_test_start(1, true));
    GL_BACKEND.vram_transfer_in(512, 0, kSize, kSize, texels.data());
    GL_BACKEND.set_color_modulation(128, 128, 128, 0);
    GL_BACKEND.set_perspective_triangle(1, 1.0f, 0.25f, 1.0f);
    GL_BACKEND.draw_textured_triangle(0, 100, 0, 0, 64, 100, 63, 0, 0, 164, 0, 63, 0, 0,
                                      kPage15At512);
    GlVramDiff d{};
    // Checked first because d starts at zero: a diff that did not run could otherwise pass as one
    // without mismatches.
    ASSERT_GT(gl_renderer_vram_diff(&d), 0);
    EXPECT_LE(d.mismatches, kEdgeAndTexelSlack);
    // The weights belong to that one triangle: the next one is affine on both sides.
    GL_BACKEND.draw_textured_triangle(100, 100, 0, 0, 164, 100, 63, 0, 100, 164, 0, 63, 0, 0,
                                      kPage15At512);
    GlVramDiff after{};
    ASSERT_GT(gl_renderer_vram_diff(&after), 0);
    // Both triangles are still in VRAM, so the second diff counts the first one's mismatches again
    // and they are taken off.
    EXPECT_LE(after.mismatches - d.mismatches, kEdgeAndTexelSlack);
}

// A triangle's precise side band places it: positions 4 pixels right of its integer vertices draw
// the same pixels as the integer triangle 4 pixels right; the next triangle is back on integers.
TEST_F(GlVram, PrecisePositionsPlaceTheTriangle) {
    // Precise positions are 16.16 fixed point, so 65536 is one pixel.
    constexpr int32_t kFixed = 65536, kShift = 4;
    const auto row = [](int y) {
        std::vector<uint16_t> out(24);
        EXPECT_EQ(gl_renderer_fbo_peek(0, y, 24, 1, out.data()), 1);
        return out;
    };
    GL_BACKEND.draw_flat_triangle(kShift, 10, kShift + 8, 10, kShift, 18, kRed);
    // Has to come directly before the draw it is meant for, since one triangle uses it up. The
    // integer vertices below start at x 0, and these move them to x 4.
    GL_BACKEND.set_precise_triangle(1, kShift * kFixed, 20 * kFixed, (kShift + 8) * kFixed,
                                    20 * kFixed, kShift * kFixed, 28 * kFixed);
    GL_BACKEND.draw_flat_triangle(0, 20, 8, 20, 0, 28, kRed);
    GL_BACKEND.draw_flat_triangle(0, 30, 8, 30, 0, 38, kRed);
    for (int dy = 0; dy < 8; ++dy) {
        EXPECT_EQ(row(20 + dy), row(10 + dy)) << dy;
        // Column 0 is covered only if the third triangle starts at its integer x of 0; with the
        // positions still in force it would start at column 4.
        EXPECT_EQ(row(30 + dy)[0], kRed) << "integer again, row " << dy;
    }
}

// Bilinear filtering against the software rasteriser's (dual raster): rectangles agree word for
// word, triangles everywhere but on their edges.
TEST_F(GlVram, BilinearFilterMatchesTheSoftwareRasteriser) {
    constexpr int kSize = 16, kPage15At512 = 8 | 2 << 7;
    std::vector<uint16_t> texels(kSize * kSize);
    // Every seventh diagonal is word 0, so the filter also meets transparent texels beside opaque
    // ones.
    for (int v = 0; v < kSize; ++v)
        for (int u = 0; u < kSize; ++u)
            texels[v * kSize + u] =
                (u + v) % 7 == 0 ? 0
                                 : static_cast<uint16_t>((u * 2) | (v * 2) << 5 | (u ^ v) << 10);
    // The draws are plain function pointers, so the lambdas cannot capture; kPage15At512 is usable
    // inside them because it is constexpr.
    struct Case {
        const char* name;
        void (*draw)();
        uint32_t max_mismatches;
    };
    // The rectangles, one at the texture's own size and one stretched twofold, allow no mismatch.
    // The triangle has legs of 40 pixels, about 800 in all, and may differ in 80.
    const Case cases[] = {
        {"rect", [] { GL_BACKEND.draw_textured_rect(10, 10, 16, 16, 0, 0, 0, 0, kPage15At512); },
         0},
        {"stretched_rect",
         [] {
             GL_BACKEND.draw_textured_rect_scaled(40, 10, 32, 24, 0, 0, 16, 12, 0, 0, kPage15At512);
         },
         0},
        {"triangle",
         [] {
             GL_BACKEND.draw_textured_triangle(100, 10, 0, 0, 140, 10, 15, 0, 100, 50, 0, 15, 0, 0,
                                               kPage15At512);
         },
         80},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(gl_test_start(1, true));
        GL_BACKEND.vram_transfer_in(512, 0, kSize, kSize, texels.data());
        GL_BACKEND.set_color_modulation(128, 128, 128, 0);
        GL_BACKEND.set_texture_filter(1);
        c.draw();
        // Reset before the assertions, since a failing ASSERT_GT leaves the test at once and would
        // keep the filter on.
        GL_BACKEND.set_texture_filter(0);
        GlVramDiff d{};
        ASSERT_GT(gl_renderer_vram_diff(&d), 0);
        EXPECT_LE(d.mismatches, c.max_mismatches) << c.name;
    }
}

TEST_F(GlVram, CoherenceRingRecordsWhereVramMoved) {
    // Records are numbered by a running total that may already hold those of earlier starts, so
    // everything below is counted from here.
    const uint64_t start = gl_renderer_coh_total();
    transfer({8, 8, 4, 2});
    GL_BACKEND.fill_rect(100, 0, 16, 1, kRed);
    GL_BACKEND.copy_rect(8, 8, 200, 8, 4, 2);
    GL_BACKEND.draw_flat_rect(300, 0, 2, 2, kRed);
    uint16_t w = 0;
    ASSERT_EQ(gl_renderer_fbo_peek(300, 0, 1, 1, &w), 1);
    GlVramDiff d{};
    ASSERT_GT(gl_renderer_vram_diff(&d), 0);
    EXPECT_EQ(GL_BACKEND.vram_read(300, 0), kRed);
    struct Want {
        uint8_t kind;
        int16_t rect[4];
    };
    // Rectangles are inclusive x0, y0, x1, y1. The queued upload is flushed only when the fill
    // arrives. The first pack covers what GL has changed since: fill, copy target and draw
    // together span columns 100 to 301 and rows 0 to 9. The diff packs all of VRAM, and the last
    // read still has the same 100 to 301 area to fetch, because neither the peek nor the diff
    // settles the pending readback.
    const Want want[] = {
        {kGlCohUpload, {8, 8, 11, 9}},    {kGlCohFlush, {8, 8, 11, 9}},
        {kGlCohFill, {100, 0, 115, 0}},   {kGlCohCopySrc, {8, 8, 11, 9}},
        {kGlCohCopy, {200, 8, 203, 9}},   {kGlCohDraw, {300, 0, 301, 1}},
        {kGlCohPack, {100, 0, 301, 9}},   {kGlCohPeek, {300, 0, 300, 0}},
        {kGlCohPack, {0, 0, 1023, 511}},  {kGlCohDiff, {0, 0, 1023, 511}},
        {kGlCohEnsure, {100, 0, 301, 9}},
    };
    ASSERT_EQ(gl_renderer_coh_total() - start, std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        GlCohRecord r{};
        ASSERT_EQ(gl_renderer_coh_get(start + i, &r), 1);
        EXPECT_EQ(r.kind, want[i].kind) << i;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(r.rect[k], want[i].rect[k]) << i << " " << k;
    }
    GlCohRecord r{};
    // The total is one past the number of the newest record.
    EXPECT_EQ(gl_renderer_coh_get(gl_renderer_coh_total(), &r), 0) << "not written yet";
}

TEST_F(GlVram, RestageUploadsTheWholeCpuCopy) {
    // Written straight into the image, with no call that tells the back end, so only the restage
    // can bring it to GL.
    gl_test_vram()[5 * 1024 + 5] = 0x4321;
    gl_renderer_restage_vram_after_savestate();
    // An empty queue shows that the restage has already uploaded and has not merely queued the
    // image.
    EXPECT_EQ(uploads().count, 0);
    uint16_t w = 0;
    ASSERT_EQ(gl_renderer_fbo_peek(5, 5, 1, 1, &w), 1);
    EXPECT_EQ(w, 0x4321);
}

} // namespace
