// Every primitive kind under every pixel rule, drawn by the rasteriser and by a plain per-pixel
// model over the same noisy VRAM (textures, CLUTs, mask bits and zero texels included): the two
// images must agree word for word. The rasteriser picks a specialised loop per primitive, so a
// rule lost in one of them shows up here as a differing word.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "psx/gpu/gpu_vram.h"
#include "psx/gpu/sw_renderer.h"
#include "psx/gpu/sw_state.h"
#include "sw_raster_reference.h"

namespace {

struct RuleCase {
    const char* name;
    int semi_enabled, semi_mode;
    int mask_set, mask_check;
    uint32_t window; // texture-window word
    int mod_r, mod_g, mod_b, raw;
    int filter;
};

const RuleCase kRules[] = {
    {"Opaque", 0, 0, 0, 0, 0, 128, 128, 128, 0, 0},
    {"Average", 1, 0, 0, 0, 0, 128, 128, 128, 0, 0},
    {"Add", 1, 1, 0, 0, 0, 128, 128, 128, 0, 0},
    {"Subtract", 1, 2, 0, 0, 0, 128, 128, 128, 0, 0},
    {"AddQuarter", 1, 3, 0, 0, 0, 128, 128, 128, 0, 0},
    {"MaskCheck", 0, 0, 0, 1, 0, 128, 128, 128, 0, 0},
    {"MaskSet", 0, 0, 1, 0, 0, 128, 128, 128, 0, 0},
    {"MaskBothAdd", 1, 1, 1, 1, 0, 128, 128, 128, 0, 0},
    {"MaskCheckSubtract", 1, 2, 0, 1, 0, 128, 128, 128, 0, 0},
    {"Window", 0, 0, 0, 0, 0x3 | (0x1 << 5) | (0x2 << 10) | (0x1 << 15), 128, 128, 128, 0, 0},
    {"Modulated", 0, 0, 0, 0, 0, 200, 64, 255, 0, 0},
    {"ModulatedAverage", 1, 0, 0, 0, 0, 40, 180, 96, 0, 0},
    {"Raw", 1, 3, 0, 0, 0, 40, 180, 96, 1, 0},
    {"Filtered", 0, 0, 0, 0, 0, 128, 128, 128, 0, 1},
    {"FilteredWindowAdd", 1, 1, 0, 0, 0x7 | (0x7 << 5), 160, 128, 90, 0, 1},
};

// Draw area of every case; primitives cross each of its edges.
constexpr int kClipX1 = 8, kClipY1 = 4, kClipX2 = 200, kClipY2 = 150;

// Texture pages: 4-bit, 8-bit (lower half), 15-bit, and the reserved depth that reads as 15-bit.
constexpr int kPage4 = 5;
constexpr int kPage8 = 6 | 0x10 | (1 << 7);
constexpr int kPage15 = 7 | (2 << 7);
constexpr int kPageReserved = 9 | (3 << 7);
constexpr int kPageAtOrigin15 =
    0 | (2 << 7); // inside the draw area: primitives read their own pixels
constexpr int kPageLast15 = 12 | 0x10 | (2 << 7); // its last texel is VRAM's last word
constexpr int kClutX = 320, kClutY = 480;
// The last texture pages, whose texel columns run past the right edge of VRAM into column 0, and
// a CLUT whose entries do the same.
constexpr int kPageWraps15 = 15 | (2 << 7);
constexpr int kPageWraps8 = 15 | (1 << 7);
constexpr int kClutWrapsX = 1016;

// One primitive drawn both ways.
struct PrimCase {
    const char* name;
    std::function<void()> draw;
    std::function<void(uint16_t*)> model;
    // At scale S the scaled copy holds an S x S block of each 1x pixel (texels map to blocks).
    bool blocks = false;
};

std::vector<PrimCase> prim_cases() {
    std::vector<PrimCase> out;
    auto tri = [&](const char* name, int page, const uint32_t* colours, const float* q, int raw,
                   int clut_x = kClutX) {
        out.push_back({name,
                       [=] {
                           if (q) sw_set_perspective_triangle(1, q[0], q[1], q[2]);
                           if (colours)
                               sw_draw_shaded_textured_triangle(
                                   2, 0, 250, 10, colours[0], 190, 40, 3, 200, colours[1], 30, 170,
                                   120, 60, colours[2], clut_x, kClutY, page, raw);
                           else
                               sw_draw_textured_triangle(2, 0, 250, 10, 190, 40, 3, 200, 30, 170,
                                                         120, 60, clut_x, kClutY, page);
                       },
                       [=](uint16_t* img) {
                           const int xs[3] = {2, 190, 30}, ys[3] = {0, 40, 170};
                           const int us[3] = {250, 3, 120}, vs[3] = {10, 200, 60};
                           swref::textured_triangle(img, xs, ys, us, vs, colours, q, clut_x, kClutY,
                                                    page, colours ? raw : swr::g_sw.g_raw_texture);
                       }});
    };
    static const uint32_t kShades[3] = {0x10F080, 0x8080FF, 0xFF2040};
    static const float kQ[3] = {1.0f, 0.3f, 2.5f};
    tri("Textured4Bit", kPage4, nullptr, nullptr, 0);
    tri("Textured8Bit", kPage8, nullptr, nullptr, 0);
    tri("Textured15Bit", kPage15, nullptr, nullptr, 0);
    tri("TexturedReservedDepth", kPageReserved, nullptr, nullptr, 0);
    tri("ShadedTextured4Bit", kPage4, kShades, nullptr, 0);
    tri("ShadedTextured15BitRaw", kPage15, kShades, nullptr, 1);
    tri("PerspectiveTextured8Bit", kPage8, nullptr, kQ, 0);
    tri("TexturedPageWraps15Bit", kPageWraps15, nullptr, nullptr, 0);
    tri("TexturedPageWraps8Bit", kPageWraps8, nullptr, nullptr, 0);
    tri("TexturedClutWraps4Bit", kPage4, nullptr, nullptr, 0, kClutWrapsX);
    tri("Textured15BitOverItsOwnPage", kPageAtOrigin15, nullptr, nullptr, 0);
    tri("Textured15BitToVramsLastWord", kPageLast15, nullptr, nullptr, 0);
    out.push_back({"FlatTriangle", [] { sw_draw_flat_triangle(-5, 20, 230, 2, 60, 160, 0x7A35); },
                   [](uint16_t* img) {
                       const int xs[3] = {-5, 230, 60}, ys[3] = {20, 2, 160};
                       swref::flat_triangle(img, xs, ys, 0x7A35);
                   }});
    out.push_back(
        {"GouraudTriangle",
         [] { sw_draw_gouraud_triangle(210, -3, 0x001F, 5, 90, 0x7C00, 150, 155, 0x03E0); },
         [](uint16_t* img) {
             const int xs[3] = {210, 5, 150}, ys[3] = {-3, 90, 155};
             const uint16_t cs[3] = {0x001F, 0x7C00, 0x03E0};
             swref::gouraud_triangle(img, xs, ys, cs);
         }});
    out.push_back({"FlatRect", [] { sw_draw_flat_rect(0, 140, 220, 20, 0x4321); },
                   [](uint16_t* img) { swref::flat_rect(img, 0, 140, 220, 20, 0x4321); }, true});
    auto rect = [&](const char* name, int page, int x, int y, int w, int h, int u, int v,
                    int clut_x = kClutX) {
        out.push_back({name, [=] { sw_draw_textured_rect(x, y, w, h, u, v, clut_x, kClutY, page); },
                       [=](uint16_t* img) {
                           swref::textured_rect(img, x, y, w, h, u, v, clut_x, kClutY, page);
                       },
                       true});
    };
    rect("Rect4Bit", kPage4, 3, 1, 80, 40, 200, 230);
    rect("Rect8Bit", kPage8, 150, 120, 70, 50, 30, 12);
    rect("Rect15Bit", kPage15, 100, 60, 120, 30, 190, 0);
    rect("RectReadsRowsItDrew", kPageAtOrigin15, 10, 10, 120, 60, 0, 0);
    rect("RectPageWraps8Bit", kPageWraps8, 20, 70, 150, 20, 100, 40);
    rect("RectClutWraps4Bit", kPage4, 30, 100, 90, 30, 60, 7, kClutWrapsX);
    rect("RectLeftOfTheDrawArea", kPage15, -53, 20, 16, 16, 0, 0);
    out.push_back({"RectStretched15Bit",
                   [] {
                       sw_draw_textured_rect_scaled(4, 30, 97, 61, 10, 20, 250, 60, kClutX, kClutY,
                                                    kPage15);
                   },
                   [](uint16_t* img) {
                       swref::textured_rect_scaled(img, 4, 30, 97, 61, 10, 20, 250, 60, kClutX,
                                                   kClutY, kPage15);
                   }});
    out.push_back(
        {"RectShrunk4Bit",
         [] { sw_draw_textured_rect_scaled(150, 5, 60, 33, 0, 0, 17, 90, kClutX, kClutY, kPage4); },
         [](uint16_t* img) {
             swref::textured_rect_scaled(img, 150, 5, 60, 33, 0, 0, 17, 90, kClutX, kClutY, kPage4);
         }});
    auto fill = [&](const char* name, int x, int y, int w, int h) {
        out.push_back({name, [=] { sw_fill_rect(x, y, w, h, 0x8123); },
                       [=](uint16_t* img) { swref::fill_rect(img, x, y, w, h, 0x8123); }, true});
    };
    fill("FillInside", 16, 8, 100, 50);
    fill("FillWrapsBothEdges", 1000, 500, 40, 20);
    fill("FillWiderThanVram", 10, 3, 1100, 2);
    fill("FillTallerThanVram", 700, 100, 3, 600);
    return out;
}

const std::vector<PrimCase>& prims() {
    static const std::vector<PrimCase> all = prim_cases();
    return all;
}

// Noise over the whole image: about one word in eight is zero (a transparent texel) and half
// carry bit 15, so mask tests and blending both meet set and clear pixels.
void fill_noise(uint16_t* img, uint32_t seed) {
    uint32_t x = seed;
    for (int i = 0; i < kVramPixels; ++i) {
        x = x * 1664525u + 1013904223u;
        const uint16_t w = static_cast<uint16_t>(x >> 16);
        img[i] = ((x >> 8) & 7) == 0 ? 0 : w;
    }
}

void apply_rules(const RuleCase& r) {
    sw_set_faithful_authority(0);
    sw_renderer_set_scale(1);
    sw_renderer_init(vram);
    sw_set_draw_area(kClipX1, kClipY1, kClipX2, kClipY2);
    sw_set_semi_transparency(r.semi_enabled, r.semi_mode);
    sw_set_mask_bits(r.mask_set, r.mask_check);
    sw_set_texture_window(r.window);
    sw_set_color_modulation(r.mod_r, r.mod_g, r.mod_b, r.raw);
    sw_set_texture_filter(r.filter);
}

std::string mismatches(const uint16_t* got, const uint16_t* want) {
    std::ostringstream out;
    int count = 0;
    for (int i = 0; i < kVramPixels; ++i) {
        if (got[i] == want[i]) continue;
        if (count++ < 8)
            out << "(" << i % kVramWidth << "," << i / kVramWidth << ") got " << std::hex << got[i]
                << " want " << want[i] << std::dec << "; ";
    }
    if (count > 0) out << count << " words differ";
    return out.str();
}

class SwRasterPaths : public ::testing::TestWithParam<std::tuple<size_t, size_t>> {
  protected:
    void TearDown() override {
        sw_set_texture_filter(0);
        sw_renderer_set_scale(1);
        sw_renderer_init(vram);
    }
};

TEST_P(SwRasterPaths, DrawsWhatThePerPixelModelDraws) {
    const RuleCase& rules = kRules[std::get<0>(GetParam())];
    const PrimCase& prim = prims()[std::get<1>(GetParam())];
    fill_noise(vram, 0x5EED0000u + static_cast<uint32_t>(std::get<1>(GetParam())));
    std::vector<uint16_t> want(vram, vram + kVramPixels);
    apply_rules(rules);
    prim.model(want.data());
    prim.draw();
    EXPECT_EQ(mismatches(vram, want.data()), "");
}

// At scale 2 over a scaled copy made from the same noise, each block of the copy must hold its
// 1x pixel: the block loops step their texel column and clip on block edges as the 1x loop does.
class SwRasterBlocks : public SwRasterPaths {};

TEST_P(SwRasterBlocks, ScaledCopyHoldsTheBlocksOfThe1xImage) {
    const RuleCase& rules = kRules[std::get<0>(GetParam())];
    const PrimCase& prim = prims()[std::get<1>(GetParam())];
    std::vector<uint16_t> noise(kVramPixels);
    fill_noise(noise.data(), 0xB10C0000u + static_cast<uint32_t>(std::get<1>(GetParam())));
    apply_rules(rules);
    sw_renderer_set_scale(2);
    sw_vram_transfer_in(0, 0, kVramWidth, kVramHeight, noise.data());
    prim.draw();
    int differing = 0;
    for (int y = 0; y < kVramHeight; ++y)
        for (int x = 0; x < kVramWidth; ++x)
            for (int k = 0; k < 4; ++k) {
                const int hx = 2 * x + (k & 1), hy = 2 * y + (k >> 1);
                const uint16_t hr = swr::g_sw.g_hr[static_cast<size_t>(hy) * swr::g_sw.g_hr_w + hx];
                if (hr != vram[y * kVramWidth + x] && differing++ < 4)
                    ADD_FAILURE() << "block (" << hx << "," << hy << ") " << std::hex << hr
                                  << " vs 1x " << vram[y * kVramWidth + x];
            }
    EXPECT_EQ(differing, 0);
}

// A run of primitives whose modulation changes between them (back to an earlier one, to neutral,
// to one that differs in a single channel) must each be drawn with its own modulation table.
TEST_F(SwRasterPaths, EachPrimitiveOfARunUsesItsOwnModulation) {
    struct Mod {
        int r, g, b, raw;
    };
    const Mod kRun[] = {{200, 64, 255, 0},  {40, 180, 96, 0},  {200, 64, 255, 0},
                        {128, 128, 128, 0}, {200, 64, 232, 0}, {40, 180, 96, 1}};
    auto named = [](const std::string& name) {
        for (const PrimCase& prim : prims())
            if (prim.name == name) return &prim;
        return static_cast<const PrimCase*>(nullptr);
    };
    const PrimCase* const kDrawn[] = {named("Textured15Bit"), named("Rect4Bit")};
    for (const PrimCase* prim : kDrawn)
        ASSERT_NE(prim, nullptr);
    fill_noise(vram, 0x40D00000u);
    std::vector<uint16_t> want(vram, vram + kVramPixels);
    RuleCase rules = kRules[0];
    for (const Mod& mod : kRun) {
        rules.mod_r = mod.r;
        rules.mod_g = mod.g;
        rules.mod_b = mod.b;
        rules.raw = mod.raw;
        apply_rules(rules);
        for (const PrimCase* prim : kDrawn) {
            prim->model(want.data());
            prim->draw();
            EXPECT_EQ(mismatches(vram, want.data()), "")
                << prim->name << " under " << mod.r << "," << mod.g << "," << mod.b;
        }
    }
}

// Rectangles of sparse 4-bit texels, as a font's glyphs are: words of four zero indices beside
// set ones, at each column alignment, for short, long and wrapping rows, with CLUT entry 0 clear
// or set, and rectangles drawn over their own texture page or CLUT, under rules that test, blend,
// modulate and window.
TEST_F(SwRasterPaths, SparseFourBitRectsDrawWhatThePerPixelModelDraws) {
    struct Sparse {
        const char* name;
        int x, y, w, h, u, v;
        int clut_x, clut_y, page;
    };
    constexpr int kPageAtOrigin4 = 0;
    constexpr int kDrawnClutX = 48, kDrawnClutY = 100;
    const Sparse kRects[] = {
        {"Glyph", 20, 20, 8, 8, 0, 0, kClutX, kClutY, kPage4},
        {"GlyphAtU1", 30, 20, 8, 8, 1, 8, kClutX, kClutY, kPage4},
        {"GlyphAtU2", 40, 20, 8, 8, 2, 16, kClutX, kClutY, kPage4},
        {"GlyphAtU3", 50, 20, 8, 8, 3, 24, kClutX, kClutY, kPage4},
        {"OneColumn", 60, 20, 1, 9, 5, 0, kClutX, kClutY, kPage4},
        {"ThreeColumns", 64, 20, 3, 9, 6, 0, kClutX, kClutY, kPage4},
        {"FiveColumns", 70, 20, 5, 9, 7, 3, kClutX, kClutY, kPage4},
        {"ThirteenColumns", 80, 20, 13, 9, 9, 3, kClutX, kClutY, kPage4},
        {"RowsWrapInU", 100, 20, 19, 7, 247, 40, kClutX, kClutY, kPage4},
        {"RowsWrapInV", 130, 20, 12, 11, 16, 250, kClutX, kClutY, kPage4},
        {"ClippedOnBothSides", 2, 30, 220, 6, 1, 60, kClutX, kClutY, kPage4},
        {"OverItsOwnPage", 8, 10, 24, 6, 36, 10, kClutX, kClutY, kPageAtOrigin4},
        {"OverRowsOfItsOwnPage", 10, 8, 40, 30, 4, 6, kClutX, kClutY, kPageAtOrigin4},
        {"OverItsClut", 40, 96, 30, 8, 8, 70, kDrawnClutX, kDrawnClutY, kPage4},
    };
    std::vector<RuleCase> rules;
    for (const size_t i : {0, 1, 5, 6, 9, 10})
        rules.push_back(kRules[i]);
    RuleCase rows_window = kRules[0];
    rows_window.name = "WindowOnRows";
    rows_window.window = (0x2 << 5) | (0x1 << 15);
    rules.push_back(rows_window);
    for (const bool entry0_clear : {true, false})
        for (const RuleCase& rule : rules)
            for (const Sparse& r : kRects) {
                fill_noise(vram, 0x5A4E0000u);
                // Two words in three of every texel row hold only zero indices.
                for (const int page : {kPage4, kPageAtOrigin4}) {
                    const int px = (page & 15) * 64, py = (page & 0x10) ? 256 : 0;
                    for (int row = 0; row < 256; ++row)
                        for (int word = 0; word < 64; ++word)
                            if ((row + word) % 3 != 0)
                                vram[(py + row) * kVramWidth + px + word] = 0;
                }
                for (const auto& [cx, cy] :
                     {std::pair{kClutX, kClutY}, std::pair{kDrawnClutX, kDrawnClutY}})
                    vram[cy * kVramWidth + cx] = entry0_clear ? 0 : 0x1234;
                std::vector<uint16_t> want(vram, vram + kVramPixels);
                apply_rules(rule);
                swref::textured_rect(want.data(), r.x, r.y, r.w, r.h, r.u, r.v, r.clut_x, r.clut_y,
                                     r.page);
                sw_draw_textured_rect(r.x, r.y, r.w, r.h, r.u, r.v, r.clut_x, r.clut_y, r.page);
                EXPECT_EQ(mismatches(vram, want.data()), "")
                    << r.name << " under " << rule.name << ", entry 0 "
                    << (entry0_clear ? "clear" : "set");
            }
}

INSTANTIATE_TEST_SUITE_P(Gpu, SwRasterPaths,
                         ::testing::Combine(::testing::Range(size_t{0}, std::size(kRules)),
                                            ::testing::Range(size_t{0}, prims().size())),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
                             return std::string(kRules[std::get<0>(info.param)].name) + "_" +
                                    prims()[std::get<1>(info.param)].name;
                         });

// Unfiltered rules and the primitives whose texels map to whole blocks.
std::vector<size_t> block_indices(bool rules) {
    std::vector<size_t> out;
    if (rules) {
        for (size_t i = 0; i < std::size(kRules); ++i)
            if (!kRules[i].filter) out.push_back(i);
    } else {
        for (size_t i = 0; i < prims().size(); ++i)
            if (prims()[i].blocks) out.push_back(i);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Gpu, SwRasterBlocks,
                         ::testing::Combine(::testing::ValuesIn(block_indices(true)),
                                            ::testing::ValuesIn(block_indices(false))),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
                             return std::string(kRules[std::get<0>(info.param)].name) + "_" +
                                    prims()[std::get<1>(info.param)].name;
                         });

} // namespace
