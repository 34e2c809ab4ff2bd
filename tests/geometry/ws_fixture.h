// Shared set-up for widescreen tests: puts every engine setting back to its start value and
// gives the tests a display, a frame counter and guest RAM words.
#pragma once

#include "host_base/host_frame_count.h"
#include "psx/core/psx_memory.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_cull.h"
#include "psx/geometry/ws_decision.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gpu_state.h"

#include <gtest/gtest.h>

#include <cstring>

class WsTest : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset() {
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        gpu_ws_set_gte_game_mode(0);
        gpu_ws_set_precise_nclip(0);
        gpu_ws_set_local_view_only(0);
        gpu_ws_set_local_view_scope(0);
        gpu_ws_set_margin_override(-1);
        gpu_ws_set_cull_guard_pixels(0);
        gpu_ws_set_activation_guard_pixels(0);
        gpu_ws_set_netplay_local_viewport(0, 0);
        gpu_ws_set_local_viewport_native_wide(0);
        gpu_ws_set_local_viewport_state_gate(0, nullptr, 0);
        gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
        gpu_ws_set_native_scene_predicate(nullptr);
        psx_mod_set_world_scene_predicate(nullptr);
        gpu_ws_set_view_anchor(0, 0, 0, 0);
        gpu_ws_set_manual_view_anchor(0, 0);
        g_gpu.split_recent_left_age = g_gpu.split_recent_right_age = 255;
        set_display(320);
        s_frame_count = 100;
        g_ws_decision.ws_last_tag_stamp = g_ws_decision.ws_last_ovh_stamp =
            g_ws_decision.ws_sust_ovh_stamp = -1000;
        g_ws_decision.ws_last_world3d_stamp = g_ws_decision.ws_sust_world3d_stamp =
            g_ws_decision.ws_last_gte_stamp = -1000;
        g_ws_decision.ws_world_scale = WsWorldScale{-1000, -1000};
        g_ws_decision.ws_scene_latch = WsSceneLatch{0, 0, 0, 0};
        g_ws_decision.ws_bdx = WsBdx{};
        std::memset(ram, 0, 0x1000);
    }

    // Programs the display registers for a displayed 240-line NTSC picture of the given width (a
    // multiple of 4) in the 640 mode, whose 4 video clocks per pixel make any such width reachable.
    static void set_display(int width, int depth24 = 0, int x = 0) {
        gpu_write_gp1(0x05000000u | static_cast<uint32_t>(x));
        gpu_write_gp1(0x08000003u | (depth24 ? 0x10u : 0u));
        const uint32_t x1 = 0x200, x2 = x1 + static_cast<uint32_t>(width - 2) * 4;
        gpu_write_gp1(0x06000000u | x2 << 12 | x1);
        gpu_write_gp1(0x07000000u | 256u << 10 | 16u);
        gpu_write_gp1(0x03000000u); // display on
    }

    // Widescreen mode 1 at 16:9 on a gameplay frame.
    static void wide_gameplay(int width = 320) {
        set_display(width);
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_full_2d(1);
    }

    static void poke32(uint32_t phys, uint32_t v) { std::memcpy(ram + phys, &v, 4); }
    static void poke16(uint32_t phys, uint16_t v) { std::memcpy(ram + phys, &v, 2); }
    static void poke8(uint32_t phys, uint8_t v) { ram[phys] = v; }
};
