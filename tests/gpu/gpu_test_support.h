// Shared set-up of GPU core tests: a powered-on GPU with empty counters on the software back end
// with the whole VRAM open for drawing, and helpers that speak to it only through its ports.
#pragma once

#include "psx/gpu/gpu.h"
#include "psx/gpu/gpu_vram.h"
#include "psx/gpu/gr_backend.h"

#include <cstdint>
#include <initializer_list>

inline void gpu_test_power_on() {
    gr_set_backend(0);
    gpu_stats_clear();
    gpu_init();
}

inline void gp0(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words)
        gpu_write_gp0(w);
}

// Draw area over all of VRAM, no draw offset, the display on.
inline void gpu_test_open_drawing() {
    gp0({0xE3000000, 0xE4000000 | 511u << 10 | 1023u, 0xE5000000});
    gpu_write_gp1(0x03000000);
}

// A 320 x 240 NTSC display at VRAM (0, 0), switched on.
inline void gpu_test_display_320x240() {
    gpu_write_gp1(0x08000001);
    gpu_write_gp1(0x06000000 | (0x260u + 320 * 8) << 12 | 0x260u);
    gpu_write_gp1(0x07000000 | (16u + 240) << 10 | 16u);
    gpu_write_gp1(0x03000000);
}

inline uint16_t vram_at(int x, int y) {
    return vram[y * kVramWidth + x];
}
