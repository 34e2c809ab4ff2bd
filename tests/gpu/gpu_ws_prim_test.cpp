// Widescreen adaptations while primitives are drawn, driven through the widescreen engine (the
// packets are tagged as a caller would tag them) and a recording back end standing in for OpenGL.
#include "gl/gl_renderer.h"
#include "gpu_test_support.h"
#include "gpu_ws_flip_fixture.h"
#include "host_base/host_frame_count.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mod_arenas.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_decision.h"
#include "psx/geometry/ws_engine.h"
#include "psx/gpu/gpu_commands.h"
#include "psx/gpu/gpu_state.h"
#include "psx/gpu/gpu_ws_adapt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Call {
    std::string op;
    int x, y, w, h;
    int u0, v0, u1, v1;
    int copy; // ws_shared_ui_copy at the time of the call
};

std::vector<Call> g_calls;

void rec(const char* op, int x, int y, int w, int h, int u0 = 0, int v0 = 0, int u1 = 0,
         int v1 = 0) {
    g_calls.push_back({op, x, y, w, h, u0, v0, u1, v1, g_gpu_ws_adapt.ws_shared_ui_copy});
}

GpuRenderBackend g_fake;

void install_fake_backend() {
    g_fake = SW_BACKEND;
    g_fake.name = "recording";
    g_fake.draw_flat_rect = [](int x, int y, int w, int h, uint16_t) { rec("flat", x, y, w, h); };
    g_fake.draw_textured_rect = [](int x, int y, int w, int h, int u, int v, int, int, int) {
        rec("tex", x, y, w, h, u, v);
    };
    g_fake.draw_textured_rect_scaled = [](int x, int y, int w, int h, int u0, int v0, int u1,
                                          int v1, int, int,
                                          int) { rec("scaled", x, y, w, h, u0, v0, u1, v1); };
    g_fake.draw_line = [](int x0, int y0, int x1, int y1, uint16_t) {
        rec("line", x0, y0, x1, y1);
    };
    g_fake.draw_flat_triangle = [](int x0, int y0, int x1, int y1, int, int, uint16_t) {
        rec("tri", x0, y0, x1, y1);
    };
    g_fake.wide_disable_target = [] { rec("wide_off", 0, 0, 0, 0); };
    g_fake.wide_set_view = [](int on, int shift, int pad_left, int pad_right) {
        rec("view", on, shift, pad_left, pad_right);
    };
    g_fake.wide_clear_margins = [](int fb_x, int y, int h, uint16_t, int flags) {
        rec("clear_margins", fb_x, y, h, flags);
    };
    g_fake.wide_feedback_rect = [](int fb_x, int sx, int sy, int dx, int dy, int w, int h, int, int,
                                   int, int,
                                   int mode) { rec("feedback", dx, dy, w, h, fb_x, sx, sy, mode); };
    gl_renderer_register();
    gl_renderer_test_override_backend(&g_fake);
    gr_set_backend(1);
}

// The draws alone, without the wide-surface state calls.
std::vector<Call> draws() {
    std::vector<Call> out;
    for (const Call& c : g_calls)
        if (c.op != "view" && c.op != "clear_margins" && c.op != "wide_off") out.push_back(c);
    return out;
}

std::vector<Call> calls_of(const std::string& op) {
    std::vector<Call> out;
    for (const Call& c : g_calls)
        if (c.op == op) out.push_back(c);
    return out;
}

// Places a packet's words in guest RAM after its ordering-table node and makes the GPU take the
// next words from there; returns the node address the tagging calls take.
uint32_t place(uint32_t node, std::initializer_list<uint32_t> words) {
    uint32_t a = node + 4;
    for (uint32_t w : words) {
        psx_write_word(a, w);
        a += 4;
    }
    gpu_set_gp0_source(node + 4);
    return node;
}

// The margin of the native-wide set-up below: a 5:3 aspect on the 320-wide display.
constexpr int kMargin = 40;

class GpuWsPrim : public ::testing::Test {
  protected:
    void SetUp() override {
        gpu_test_power_on();
        install_fake_backend();
        gpu_test_open_drawing();
        gpu_test_display_320x240();
        g_calls.clear();
        ws_engine_reset(); // no tag or backdrop grid left by an earlier test
    }
    void TearDown() override {
        ws_engine_reset();
        gpu_ws_set_auto_ui_squash(0);
        gpu_ws_set_full_2d(0);
        g_ws_config.process.ws_mode = 0;
        g_ws_config.process.ws_xnum = g_ws_config.process.ws_xden = 1;
        g_ws_config.process.ws_local_viewport_cfg = 0;
        g_ws_bg2d.process.g_bg2d_host_base = g_ws_bg2d.process.g_bg2d_host_size = 0;
        g_gpu.split_recent_left_age = g_gpu.split_recent_right_age = 255;
        psx_mod_set_world_scene_predicate(nullptr);
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_set_gp0_source(0xFFFFFFFF);
        gr_set_backend(0);
        gl_renderer_test_override_backend(nullptr);
    }
    static void native_wide() {
        gpu_ws_configure(5, 3, 0, 0, 2);
        psx_mod_set_world_scene_predicate([] { return 1; });
        ASSERT_TRUE(gpu_ws_native_wide());
        ASSERT_EQ(ws_nw_configured_offset(), kMargin);
    }
};

TEST_F(GpuWsPrim, HostBufferPacketsDecodeSixteenBitX) {
    constexpr uint32_t base = 0x00010000, slot = 0x80010000 + 4 + 32;
    psx_write_word(slot + 24, kWsHostSlotTag);
    psx_write_word(0x80010000 + 4 + 24, 0x12345678); // slot 0 carries no tag
    struct Case {
        uint32_t size, source;
        int32_t x;
        const char* what;
    } cases[] = {
        {0x100, slot, 1280, "tagged slot"},
        {0x100, 0x80010004, -768, "untagged slot"},
        {0x100, slot + 4, -768, "off the slot boundary"},
        {0x20, slot, -768, "beyond the buffer"},
        {0, slot, -768, "no buffer"},
    };
    for (const Case& c : cases) {
        g_ws_bg2d.process.g_bg2d_host_base = base;
        g_ws_bg2d.process.g_bg2d_host_size = c.size;
        g_gpu.gp0_cmd_source_addr = c.source;
        int32_t x = 0, y = 0;
        gp0_decode_vertex(0x00000500, &x, &y);
        EXPECT_EQ(x, c.x) << c.what;
    }
    // Drawn through the port: a draw offset of -1000 brings x 1280 to 280 on screen.
    g_ws_bg2d.process.g_bg2d_host_base = base;
    g_ws_bg2d.process.g_bg2d_host_size = 0x100;
    gp0({0xE5000000u | (static_cast<uint32_t>(-1000) & 0x7FF)});
    gpu_set_gp0_source(slot);
    gp0({0x600000FF, 0x00000500, 0x00040004});
    const auto rects = calls_of("flat");
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].x, 280);
}

TEST_F(GpuWsPrim, HostSlotViewComesFromTheSlotWords) {
    native_wide();
    const int o = ws_nw_configured_offset();
    constexpr uint32_t slot = 0x80010004;
    g_ws_bg2d.process.g_bg2d_host_base = 0x00010000;
    g_ws_bg2d.process.g_bg2d_host_size = 0x40;
    psx_write_word(slot + 24, kWsHostSlotTag + 1); // signed 16-bit origin
    psx_write_word(slot + 12, 0xABCDFFF0);         // bank 0xABCD, x origin -16
    psx_write_word(slot + 16, 5);
    psx_write_word(slot + 20, 7);
    g_gpu.gp0_cmd_source_addr = slot;
    WsPacketView v{};
    ws_view_packet(&v);
    EXPECT_EQ(v.shift, -16);
    EXPECT_EQ(v.pad_left, 5);
    EXPECT_EQ(v.pad_right, 7);
    EXPECT_EQ(v.left, -16 + o - 5);
    EXPECT_EQ(v.right, 2 * o - 7 - (-16 + o));
}

TEST_F(GpuWsPrim, RevealEdgeQuadGetsMarginBars) {
    native_wide();
    struct Bar {
        int x, w;
    };
    struct Case {
        int flags;
        int x0, x1, y0, y1;
        std::vector<Bar> bars; // for a whole-screen quad: the one rectangle it becomes
    } cases[] = {
        {3, -10, 330, 10, 100, {{-40, 30}, {330, 30}}},
        {1, -10, 330, 10, 100, {{-40, 30}}},
        {2, -10, 330, 10, 100, {{330, 30}}},
        {3, -10, 330, 0, 240, {{-50, 420}}}, // whole screen: no bars, one widened rectangle
        {3, 5, 330, 10, 100, {{330, 30}}},   // left edge inside the picture
        {0, -10, 330, 10, 100, {}},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        ws_engine_reset();
        auto v = [](int x, int y) { return static_cast<uint32_t>(y) << 16 | (x & 0xFFFF); };
        const std::initializer_list<uint32_t> quad = {0x28000010, v(c.x0, c.y0), v(c.x1, c.y0),
                                                      v(c.x0, c.y1), v(c.x1, c.y1)};
        gpu_ws_tag_reveal_edge_quad(place(0x80070000, quad), c.flags);
        gp0(quad);
        const auto bars = calls_of("flat");
        ASSERT_EQ(bars.size(), c.bars.size()) << "flags " << c.flags << " x0 " << c.x0;
        for (size_t i = 0; i < bars.size(); ++i) {
            EXPECT_EQ(bars[i].x, c.bars[i].x);
            EXPECT_EQ(bars[i].w, c.bars[i].w);
            EXPECT_EQ(bars[i].y, c.y0);
            EXPECT_EQ(bars[i].h, c.y1 - c.y0);
        }
        const bool whole = c.y0 == 0;
        EXPECT_EQ(calls_of("tri").size(), whole ? 0u : 2u) << "the quad itself is still drawn";
    }
}

// The rectangle flip bits of the draw mode (E1h bits 12, 13) for the flip cases below.
constexpr uint32_t kFlipX = 1u << 12, kFlipY = 1u << 13;

// ((a % m) + m) % m: a tile's screen column within the narrowed period.
int phase(int a, int m) {
    return ((a % m) + m) % m;
}

TEST_F(GpuWsPrim, ScreenTaggedStripIsTiledUnlessTheRangeIsTooLarge) {
    g_ws_config.process.ws_mode = 1;
    g_ws_config.process.ws_xnum = 3;
    g_ws_config.process.ws_xden = 4;
    gpu_ws_set_full_2d(1); // the x-scale frame is shown widened
    // 16 x 8 rectangle at x 0, u 32.
    const std::initializer_list<uint32_t> packet = {0x64808080, 0x00100000, 0x00000020, 0x00080010};
    // A 2-pixel period over a 426-pixel range: too many tiles. The rectangle is drawn once as
    // one 2-pixel tile from u 0 (x -32), narrowed about the anchor: 160 + round(-192 * 3/4).
    gpu_ws_tag_tiled_strip(place(0x80070000, packet), 160, 2, 2);
    gp0(packet);
    ASSERT_EQ(g_calls.size(), 1u) << "drawn once, untiled";
    EXPECT_EQ(g_calls[0].op, "tex");
    EXPECT_EQ(g_calls[0].x, 16);
    EXPECT_EQ(g_calls[0].w, 2);

    // Tiled every 16 with 16-texel tiles, the strip from u 31. A strip flipped in x (E1h bit 12)
    // is tiled with its texels running backwards, each tile from the strip's last texel to one
    // before its first (flipped in y, bit 13, from its row v to one before v - h), the tiles laid
    // so that the rectangle's own columns keep the texels they sample unadapted. Unflipped,
    // column j samples 31 + j, the strip's texel 0 at column 1; flipped in x it samples 32 - j,
    // texel 0 at column 0 and 15 at column 1. Either way a tile starts at x 1, on screen
    // 160 + rnd((1 - 160) * 3/4) = 41.
    const std::initializer_list<uint32_t> strip = {0x64808080, 0x00100000, 0x0000001F, 0x00080010};
    const struct {
        uint32_t flips;
        int u0, u1, v0, v1;
    } cases[] = {
        {0, 0, 16, 0, 8},
        {kFlipX, 15, -1, 0, 8},
        {kFlipY, 0, 16, 0, -8},
        {kFlipX | kFlipY, 15, -1, 0, -8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flips);
        g_calls.clear();
        gp0({0xE1000000u | c.flips});
        gpu_ws_tag_tiled_strip(place(0x80070000, strip), 160, 16, 16);
        gp0(strip);
        const auto tiles = calls_of("scaled");
        ASSERT_GT(tiles.size(), 20u);
        EXPECT_EQ(g_calls.size(), tiles.size()) << "only the tiles are drawn";
        for (const Call& t : tiles) {
            EXPECT_EQ(t.w, 12) << "16 pixels narrowed by 3/4";
            EXPECT_EQ(t.h, 8);
            EXPECT_EQ(t.u0, c.u0) << "tiles start at the strip's first texel, or its last";
            EXPECT_EQ(t.u1, c.u1);
            EXPECT_EQ(t.v0, c.v0);
            EXPECT_EQ(t.v1, c.v1);
            EXPECT_EQ(phase(t.x, 12), phase(41, 12))
                << t.x << ": tiles sit on the narrowed period about the anchor";
        }
    }
}

// The copies a repeating rectangle puts into the margins sample the texels the rectangle itself
// samples at the same distance from its left edge: u + 1 - d for a rectangle flipped in x.
TEST_F(GpuWsPrim, FlippedRepeatingRectanglePutsMirroredCopiesIntoTheMargins) {
    gp0({0xE3000000, 0xE4000000 | 239u << 10 | 319u}); // draw area = the 320 x 240 display
    g_gpu.ws_fb_base[0] = 0;
    g_gpu.ws_fb_n = 1;
    native_wide();
    // 40 x 8 rectangle at x 20, u 100, v 0, a copy every 95 pixels: the copy at -75 reaches the
    // left margin from 35 columns in, the copy at 305 the right margin from 15 columns in.
    const std::initializer_list<uint32_t> rect = {0x64808080, 0x00100014, 0x00000064, 0x00080028};
    const struct {
        uint32_t flips;
        const char* op;
        int u0, left_u0, left_u1, right_u0, right_u1, v1;
    } cases[] = {
        {0, "tex", 100, 135, 0, 115, 0, 0},
        {kFlipX, "scaled", 101, 66, 61, 86, 61, 8},
        {kFlipY, "scaled", 100, 135, 140, 115, 140, -8},
        {kFlipX | kFlipY, "scaled", 101, 66, 61, 86, 61, -8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flips);
        g_calls.clear();
        ws_engine_reset();
        gp0({0xE1000000u | c.flips});
        gpu_ws_tag_repeat_rect(place(0x8003FFFC, rect), 95);
        gp0(rect);
        const auto d = draws();
        ASSERT_EQ(d.size(), 3u);
        for (const Call& k : d)
            EXPECT_EQ(k.op, c.op);
        EXPECT_EQ(d[0].x, 20);
        EXPECT_EQ(d[0].u0, c.u0) << "the rectangle itself";
        EXPECT_EQ(d[1].x, -kMargin);
        EXPECT_EQ(d[1].w, 5);
        EXPECT_EQ(d[1].u0, c.left_u0);
        EXPECT_EQ(d[1].u1, c.left_u1);
        EXPECT_EQ(d[2].x, 320);
        EXPECT_EQ(d[2].w, 25);
        EXPECT_EQ(d[2].u0, c.right_u0);
        EXPECT_EQ(d[2].u1, c.right_u1);
        for (const Call& k : d) {
            EXPECT_EQ(k.v0, 0);
            EXPECT_EQ(k.v1, c.v1);
        }
    }
}

// The same kind of flipped repeating rectangle drawn by the software rasteriser: the margins of
// the wide surface hold the mirrored texels of its copies.
TEST_F(GpuWsPrim, SoftwareMarginsHoldTheMirroredTexelsOfAFlippedCopy) {
    gr_set_backend(0);
    ws_flip_repeat_draw();
    EXPECT_EQ(ws_flip_repeat_mismatches(gr_wide_dump_full), "");
    ws_flip_repeat_end();
}

TEST_F(GpuWsPrim, SplitScreenDividerIsDrawnOutsideTheWideSurfaces) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    psx_mod_set_world_scene_predicate([] { return 1; });
    g_ws_config.process.ws_local_viewport_cfg = 1;
    g_gpu.split_recent_left_age = g_gpu.split_recent_right_age = 0;
    ASSERT_NE(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 0);
    g_calls.clear();
    gp0({0x40000000, 0x00000000 | 159u, 239u << 16 | 159u}); // black line at x 159
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].op, "wide_off");
    EXPECT_EQ(g_calls[1].op, "line");
    g_calls.clear();
    gp0({0x40000000, 0x00000000 | 100u, 239u << 16 | 100u}); // off centre: an ordinary line
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].op, "line");
    g_calls.clear();
    gp0({0x60000000, 0x00000000 | 159u, 240u << 16 | 2u}); // 2-wide black rectangle
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].op, "wide_off");
    EXPECT_EQ(g_calls[1].op, "flat");
}

TEST_F(GpuWsPrim, SharedSplitScreenUiIsDrawnForEachHalf) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1); // the x-scale frame is shown widened
    g_ws_config.process.ws_local_viewport_cfg = 1;
    g_gpu.split_recent_left_age = g_gpu.split_recent_right_age = 0;
    gpu_ws_set_auto_ui_squash(1);
    constexpr uint32_t src = 0x80020000;
    // A 4 x 4 rectangle at x 160, anchored at 160: each copy lands in its half of the screen.
    const uint32_t words[] = {0x600000FF, 0x001000A0, 0x00040004};
    for (int shared = 0; shared <= 1; ++shared) {
        // The pre-pass item of the packet, as collected from its list.
        g_ws_prepass.ws_ui_prepass[0] = WsUiItem{};
        g_ws_prepass.ws_ui_prepass[0].key = psx_gpu_packet_key(src);
        g_ws_prepass.ws_ui_prepass[0].words = 3;
        g_ws_prepass.ws_ui_prepass[0].fingerprint = ws_packet_fingerprint(words, 3);
        g_ws_prepass.ws_ui_prepass[0].anchor_x = 160;
        g_ws_prepass.ws_ui_prepass[0].shared = static_cast<uint8_t>(shared);
        g_ws_config.ws_ui_prepass_state.item_count = 1;
        g_calls.clear();
        gpu_set_gp0_source(src);
        gp0({words[0], words[1], words[2]});
        const auto rects = calls_of("flat");
        if (shared) {
            ASSERT_EQ(rects.size(), 2u);
            EXPECT_EQ(rects[0].copy, 0);
            EXPECT_EQ(rects[1].copy, 1);
        } else {
            ASSERT_EQ(rects.size(), 1u);
            EXPECT_EQ(rects[0].copy, -1);
        }
        EXPECT_EQ(g_gpu_ws_adapt.ws_shared_ui_copy, -1);
    }
}

TEST_F(GpuWsPrim, HostSlotSpriteIsMirroredOrNeedsItsTextureBank) {
    constexpr uint32_t slot = 0x80010004;
    g_ws_bg2d.process.g_bg2d_host_base = 0x00010000;
    g_ws_bg2d.process.g_bg2d_host_size = 0x40;
    const std::initializer_list<uint32_t> sprite = {0x7C808080, 0x00200020, 0x00000010};
    struct Case {
        uint32_t tag, origin_word;
        int accept;
        const char* draw;
    } cases[] = {
        {kWsHostSlotTag | 0x80000000u, 0, 1, "scaled"}, // mirrored
        {kWsHostSlotTag, 0, 1, "tex"},
        {kWsHostSlotTag + 1, 0x00050000, 0, nullptr}, // bank 5 refused
        {kWsHostSlotTag + 1, 0x00050000, 1, "tex"},   // bank 5 accepted
    };
    for (const Case& c : cases) {
        g_calls.clear();
        psx_write_word(slot + 24, c.tag);
        psx_write_word(slot + 12, c.origin_word);
        gl_renderer_test_override_banks(c.accept ? +[](int) { return 1; } : +[](int) { return 0; });
        gpu_set_gp0_source(slot);
        gp0(sprite);
        if (c.draw == nullptr) {
            EXPECT_TRUE(draws().empty());
            continue;
        }
        const auto d = draws();
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].op, c.draw);
        if (d[0].op == "scaled") {
            EXPECT_EQ(d[0].u0, 0x10 + 15);
            EXPECT_EQ(d[0].u1, 0x10 - 1);
        }
    }
    gl_renderer_test_override_banks(nullptr);
}

TEST_F(GpuWsPrim, LeftHudRangeAndHudAnchorsGetANeutralView) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    psx_mod_set_world_scene_predicate([] { return 1; });
    gpu_ws_set_manual_view_anchor(1, 7);
    ASSERT_EQ(ws_view_enabled(), 1);
    struct Case {
        uint32_t lo, hi;
        int anchor;
        int shift;
    } cases[] = {
        {0, 0, 0, 7},
        {0x00030000, 0x00031000, 0, 0},
        {0x00031000, 0x00032000, 0, 7},
        {0x00031000, 0x00030000, 0, 7}, // an empty range
        {0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        g_ws_backdrop.process.ws_nw_left_hud_packet_lo = c.lo;
        g_ws_backdrop.process.ws_nw_left_hud_packet_hi = c.hi;
        ws_engine_reset();
        const std::initializer_list<uint32_t> rect = {0x600000FF, 0x00100010, 0x00040004};
        const uint32_t node = place(0x800300FC, rect);
        if (c.anchor) gpu_ws_tag_hud_prim(node, -1);
        g_calls.clear();
        gp0(rect);
        const auto views = calls_of("view");
        ASSERT_EQ(views.size(), 1u);
        EXPECT_EQ(views[0].y, c.shift) << std::hex << c.lo << ".." << c.hi;
    }
    g_ws_backdrop.process.ws_nw_left_hud_packet_lo =
        g_ws_backdrop.process.ws_nw_left_hud_packet_hi = 0;
    ws_engine_reset();

    // A background layer's view replaces the global one for the packets it covers.
    g_ws_bg2d.ws_view_layers[2] =
        WsViewLayer{0x00030000, 0x00030200, ws_frame_number(), {1, 2, 11, 3, 4}};
    for (uint32_t src : {0x80030100u, 0x80030200u}) {
        g_calls.clear();
        gpu_set_gp0_source(src);
        gp0({0x600000FF, 0x00100010, 0x00040004});
        const auto views = calls_of("view");
        ASSERT_EQ(views.size(), 1u);
        EXPECT_EQ(views[0].y, src == 0x80030100u ? 11 : 7) << std::hex << src;
    }
    g_ws_bg2d.ws_view_layers[2] = WsViewLayer{};
    gpu_ws_set_manual_view_anchor(0, 0);
}

TEST_F(GpuWsPrim, TexturedRectanglesReachIntoTheMargins) {
    gp0({0xE3000000, 0xE4000000 | 239u << 10 | 319u}); // draw area = the 320 x 240 display
    g_gpu.ws_fb_base[0] = 0;
    g_gpu.ws_fb_n = 1;
    // 40 x 8 rectangle at x -60, u 0: wholly left of the 4:3 draw area.
    const std::initializer_list<uint32_t> rect = {0x64808080, 0x0010FFC4, 0x00000000, 0x00080028};
    place(0x8003FFFC, rect);
    gp0(rect);
    EXPECT_TRUE(draws().empty()) << "without a margin the 4:3 draw area rejects it";
    native_wide();
    g_calls.clear();
    gpu_ws_tag_repeat_rect(place(0x8003FFFC, rect), 100); // a copy every 100 pixels
    gp0(rect);
    // The rectangle itself reaches into the left margin; of its copies every 100 pixels only
    // the one at 340 reaches a margin, cut at the right margin's end.
    const auto tex = calls_of("tex");
    ASSERT_EQ(tex.size(), 2u);
    EXPECT_EQ(tex[0].x, -60);
    EXPECT_EQ(tex[0].w, 40);
    EXPECT_EQ(tex[1].x, 340);
    EXPECT_EQ(tex[1].w, 20);
    EXPECT_EQ(tex[1].u0, 0);
    g_calls.clear();
    ws_engine_reset();
    gp0({0xE1000100}); // 15-bit direct texture page 0
    // 40 x 8 rectangle at x -20 sampling the displayed buffer: its strip left of the display
    // edge comes from the wide surface.
    const std::initializer_list<uint32_t> straddling = {0x64808080, 0x0010FFEC, 0x00000000,
                                                        0x00080028};
    gpu_ws_tag_feedback_rect(place(0x8003FFFC, straddling));
    gp0(straddling);
    const auto fb = calls_of("feedback");
    ASSERT_EQ(fb.size(), 1u);
    EXPECT_EQ(fb[0].x, -kMargin);
    EXPECT_EQ(fb[0].w, kMargin);
    EXPECT_EQ(fb[0].v0, 20 - kMargin) << "source x of the strip";
    EXPECT_EQ(fb[0].v1, -1) << "opaque";
}

TEST_F(GpuWsPrim, BackdropGridIsSetUpAtTheFirstDrawingPacket) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    psx_mod_set_world_scene_predicate([] { return 1; });
    ASSERT_EQ(ws_nw_configured_offset(), 53);
    s_frame_count += 5;
    gp0({0x64808080, 0x00000000, 0x00000000, 0x00100010});
    EXPECT_EQ(g_ws_decision.ws_bdx.origin_x, -53);
    EXPECT_EQ(g_ws_decision.ws_bdx.columns, 54);
    EXPECT_EQ(g_ws_decision.ws_bdx.row_height, 8);
    EXPECT_EQ(g_ws_decision.ws_bdx.rows, 30);
    EXPECT_EQ(g_ws_decision.ws_bdx.rect_count, 1);
    gp0({0x200000FF, 0, 1, 1u << 16});
    EXPECT_EQ(g_ws_decision.ws_bdx.evaluations, 1u) << "the first polygon closes the run";
    EXPECT_EQ(g_ws_decision.ws_bdx.open, 0);
}

TEST_F(GpuWsPrim, MaskAndTexturedEdgeQuadsAreContinuedIntoTheMargins) {
    native_wide();
    auto v = [](int x, int y) { return static_cast<uint32_t>(y) << 16 | (x & 0xFFFF); };
    constexpr uint32_t node = 0x8004FFFC;

    // A tagged mask band over the top of the picture, 0..320 x 0..30: bars on both sides.
    const std::initializer_list<uint32_t> band = {0x28000000, v(0, 0), v(320, 0), v(0, 30),
                                                  v(320, 30)};
    gpu_ws_tag_screen_mask_quad(place(node, band));
    gp0(band);
    auto bars = calls_of("flat");
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].x, -kMargin);
    EXPECT_EQ(bars[0].w, kMargin);
    EXPECT_EQ(bars[1].x, 320);
    EXPECT_EQ(bars[1].h, 30);
    // A full-height side panel 0..100 x 0..240: only the left bar.
    g_calls.clear();
    const std::initializer_list<uint32_t> panel = {0x28000000, v(0, 0), v(100, 0), v(0, 240),
                                                   v(100, 240)};
    gpu_ws_tag_screen_mask_quad(place(node, panel));
    gp0(panel);
    bars = calls_of("flat");
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].x, -40);
    EXPECT_EQ(bars[0].h, 240);

    // A textured reveal-edge quad (one texel at every corner): the bar stretches that texel.
    g_calls.clear();
    const std::initializer_list<uint32_t> edge = {0x2C808080, v(-10, 10), 0x00000504,
                                                  v(100, 10), 0x00000504, v(-10, 50),
                                                  0x00000504, v(100, 50), 0x00000504};
    gpu_ws_tag_reveal_edge_quad(place(node, edge), 1);
    gp0(edge);
    const auto tex = calls_of("scaled");
    ASSERT_EQ(tex.size(), 2u) << "the bar, then the quad itself (one texel: a scaled rectangle)";
    EXPECT_EQ(tex[1].x, -10);
    EXPECT_EQ(tex[1].w, 110);
    EXPECT_EQ(tex[0].x, -kMargin);
    EXPECT_EQ(tex[0].w, kMargin - 10);
    EXPECT_EQ(tex[0].u0, 4);
    EXPECT_EQ(tex[0].u1, 5);
    EXPECT_EQ(tex[0].v0, 5);
    EXPECT_EQ(tex[0].v1, 6);
}

TEST_F(GpuWsPrim, TaggedRevealRectangleClearsTheMarginsOfItsRows) {
    native_wide();
    gp0({0xE3000000 | 10u << 10, 0xE4000000 | 200u << 10 | 319u}); // rows 10..200
    const std::initializer_list<uint32_t> rect = {0x64000000, 0x00000000, 0x00000000,
                                                  0x00400010}; // rows 0..63 at x 0
    for (int t = 0; t <= 1; ++t) {
        const uint32_t node = place(0x8005FFFC, rect);
        if (t) gpu_ws_tag_black_reveal_rect(node);
        g_calls.clear();
        gp0(rect);
        const auto clears = calls_of("clear_margins");
        ASSERT_EQ(clears.size(), static_cast<size_t>(t));
        if (t) {
            EXPECT_EQ(clears[0].x, 0) << "the displayed buffer's surface";
            EXPECT_EQ(clears[0].y, 10) << "limited to the draw area";
            EXPECT_EQ(clears[0].w, 54);
            EXPECT_EQ(clears[0].h, 3) << "both margins";
        }
    }
}

} // namespace
