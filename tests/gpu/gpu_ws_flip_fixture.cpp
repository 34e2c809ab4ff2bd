/*
 * Draws a textured rectangle flipped in x and y and tagged to repeat every 95 pixels, then
 * compares the parts of its copies that fall in the wide margins with the texels they must show.
 * The texture's words encode their own coordinates, so a wrong pixel tells which texel was sampled
 * instead. The draw step leaves the display, the tag and native wide set up for the comparison,
 * which reads the surface through the dump function it is given. The end step comes last and
 * undoes the widescreen settings.
 */
#include "gpu_ws_flip_fixture.h"

#include "psx/core/psx_memory.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_decision.h"
#include "psx/geometry/ws_engine.h"
#include "psx/geometry/ws_tags.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gpu_state.h"
#include "psx/gpu/gr_backend.h"

#include <initializer_list>
#include <sstream>
#include <vector>

namespace {

// The display's wide surface: the 320-pixel display and a margin of 40 on each side (5:3).
constexpr int kWideWidth = 400, kMargin = 40, kSurfaceRows = 512;
constexpr int kTexX = 512, kRows = 8;
// Page base 512 / 64 = 8, and 15-bit colour.
constexpr uint32_t kPage15 = 8u | 2u << 7;
constexpr uint32_t kFlips = 1u << 12 | 1u << 13;
// Raw 40 x 8 rectangle at (20, 16) from texel (100, 7), a copy every 95 pixels.
constexpr int kX = 20, kY = 16, kU = 100, kV = 7, kPeriod = 95;
constexpr uint32_t kNode = 0x8003FFFC;

// (100, 7) gives 0x8764. Bit 15 keeps the word of (0, 0) from being 0, which the GPU treats as
// transparent.
uint16_t name(int u, int v) {
    return static_cast<uint16_t>(0x8000 | v << 8 | u);
}

void gp0(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words)
        gpu_write_gp0(w);
}

// Keeps the top five bits of each channel, red lowest: 0xFFFF0000 gives 0x001F. Bit 15 has no
// place in the ARGB pixel, so the expected word is masked with 0x7FFF.
uint16_t word_of(uint32_t argb) {
    return static_cast<uint16_t>(((argb >> 19) & 31) | ((argb >> 11) & 31) << 5 |
                                 ((argb >> 3) & 31) << 10);
}

} // namespace

void ws_flip_repeat_draw() {
    gpu_write_gp1(0x08000001);
    gpu_write_gp1(0x06000000 | (0x260u + 320 * 8) << 12 | 0x260u);
    gpu_write_gp1(0x07000000 | (16u + 240) << 10 | 16u);
    gpu_write_gp1(0x03000000);
    g_gpu.ws_fb_base[0] = 0;
    g_gpu.ws_fb_n = 1;
    gp0({0xA0000000, kTexX, kRows << 16 | 256u});
    for (int v = 0; v < kRows; ++v)
        for (int u = 0; u < 256; u += 2)
            gpu_write_gp0(static_cast<uint32_t>(name(u, v)) | static_cast<uint32_t>(name(u + 1, v))
                                                                  << 16);
    gpu_ws_configure(5, 3, 0, 0, 2);
    psx_mod_set_world_scene_predicate([] { return 1; });
    // The draw area over the display; the wide target follows it.
    gp0({0xE3000000, 0xE4000000 | 239u << 10 | 319u, 0xE5000000, 0xE1000000u | kPage15 | kFlips});
    const uint32_t rect[] = {0x65000000, static_cast<uint32_t>(kY) << 16 | kX,
                             static_cast<uint32_t>(kV) << 8 | kU, 8u << 16 | 40u};
    // The packet has to lie in guest memory, and its node be tagged, before its words are sent:
    // the repeat is found through the packet's address.
    uint32_t a = kNode + 4;
    for (uint32_t w : rect) {
        psx_write_word(a, w);
        a += 4;
    }
    gpu_set_gp0_source(kNode + 4);
    gpu_ws_tag_repeat_rect(kNode, kPeriod);
    for (uint32_t w : rect)
        gpu_write_gp0(w);
    gpu_set_gp0_source(0xFFFFFFFF);
}

std::string ws_flip_repeat_mismatches(WsWideDump dump) {
    std::vector<uint32_t> argb(static_cast<size_t>(kWideWidth) * kSurfaceRows);
    int w = 0, h = 0;
    if (dump(argb.data(), static_cast<int>(argb.size()), &w, &h, 0) != kWideWidth * kSurfaceRows)
        return "no wide surface of the display";
    // Column j of a copy samples u + 1 - j and row i samples v - i; the left piece starts 35
    // columns into its copy at -75, the right one 15 columns into its copy at 305.
    const struct { int x, width, into; } pieces[] = {{-kMargin, 5, 35}, {320, 25, 15}};
    std::ostringstream out;
    for (const auto& piece : pieces)
        for (int i = 0; i < kRows; ++i)
            for (int j = 0; j < piece.width; ++j) {
                const int x = piece.x + j, y = kY + i;
                const uint16_t got =
                    word_of(argb[static_cast<size_t>(y) * kWideWidth + x + kMargin]);
                // The left piece starts at u = 100 + 1 - 35 = 66, the right one at 86; both run
                // down to 62, the rectangle's last column.
                const uint16_t want = name(kU + 1 - piece.into - j, kV - i) & 0x7FFF;
                if (got != want)
                    out << "(" << x << ", " << y << "): 0x" << std::hex << got << " not 0x" << want
                        << std::dec << "\n";
            }
    return out.str();
}

void ws_flip_repeat_end() {
    ws_engine_reset();
    psx_mod_set_world_scene_predicate(nullptr);
    gpu_ws_configure(4, 3, 0, 0, 0);
    gr_wide_configure(0, 0);
}
