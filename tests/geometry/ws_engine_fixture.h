// Shared set-up for tests of the per-primitive widescreen engine: the configuration fixture plus
// empty tag tables and pre-pass, the engine's switches off, and helpers that place a packet in
// guest RAM and make it the packet the GPU core is executing.
#pragma once

#include "ws_fixture.h"

#include "psx/core/psx_mod_arenas.h"
#include "psx/geometry/ws_engine.h"
#include "psx/gpu/gpu_ws_adapt.h"

#include <psx_cycles.h>

#include <initializer_list>

class WsEngineTest : public WsTest {
  protected:
    void SetUp() override {
        WsTest::SetUp();
        reset_engine();
    }
    void TearDown() override {
        reset_engine();
        WsTest::TearDown();
    }

    static void reset_engine() {
        ws_engine_reset();
        std::memset(&g_ws_tags.ws_tag_tables, 0, sizeof g_ws_tags.ws_tag_tables);
        gpu_ws_set_auto_ui_squash(0);
        gpu_ws_set_auto_ui_in_place(0);
        gpu_ws_set_auto_ui_proportional(0);
        gpu_ws_set_nw_phase_backdrop(0);
        gpu_ws_set_nw_hud_corners(0);
        gpu_ws_set_nw_hud_tag_rects(0);
        gpu_ws_set_nw_backdrop(0);
        gpu_ws_set_nw_flat_backdrop(0);
        gpu_ws_set_nw_textured_edges(0, 0);
        gpu_ws_set_nw_left_hud_packet_range(0, 0);
        gpu_ws_set_gte_sxy_tracking(0);
        gpu_ws_bg2d_set_host_arena(0, 0);
        gpu_ws_set_adaptive_backdrop_preload(0);
        gpu_ws_set_auto_hooks(0, 0);
        g_ws_backdrop.process.g_dbg_mode = 0;
        g_ws_backdrop.process.g_dbg_lo = g_ws_backdrop.process.g_dbg_hi =
            g_ws_backdrop.process.g_dbg_clut = 0;
        g_gpu_ws_adapt.ws_shared_ui_copy = -1;
        g_gpu_ws_adapt.s_bg_phase_frame =
            kWsNoPhaseFrame; // no background phase left by an earlier case
        g_gpu_ws_adapt.s_bg_phase_over = 0;
        g_gpu.gp0_cmd_source_addr = kGp0NoSource;
        g_gpu.gp0_words_needed = 0;
        g_gpu.ws_fb_n = 0;
    }

    // Native wide at 16:9 on the 320 x 240 display, shown widened: a 53-pixel margin per side.
    static void native_wide() {
        set_display(320);
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_full_2d(1);
    }

    // Writes a packet's words after its node and makes it the current packet; returns the node.
    static uint32_t packet(uint32_t node, std::initializer_list<uint32_t> words) {
        uint32_t a = node + 4;
        int n = 0;
        for (uint32_t w : words) {
            psx_write_word(a, w);
            g_gpu.gp0_cmd_buf[n++] = w;
            a += 4;
        }
        g_gpu.gp0_words_needed = n;
        g_gpu.gp0_cmd_source_addr = node + 4;
        return node;
    }

    static uint32_t now() { return static_cast<uint32_t>(s_frame_count); }
    static void next_frame(int n = 1) { s_frame_count += static_cast<uint64_t>(n); }
};
