// The host frame: the host's work at every guest VBlank, run by the GPU's VBlank callback on the
// main thread, inside the guest's VBlank handling and on the guest's stack (which can be a
// thread fiber's, 256 KiB at the least: large buffers live in static storage or on the heap).
// A scheduler escape (a C++ exception) may pass through it; its destructors never throw.
#pragma once

#include <cstdint>

struct HostFrameResult {
    int32_t netplay_active; // netplay was active at input time
    int32_t not_presented;  // headless, or skipped by a decimation
    int32_t pad_override;   // the debug server's port-1 pad word, -1 for none
};

// What start-up configures for the host frame and the frame keeps across frames.
struct HostFrame {
    // The render thread and frame generation, as start-up configured them.
    int32_t render_thread = 0;
    int32_t render_thread_frames = 2;
    int32_t present_thread = 0;
    int32_t present_thread_slots = 3;
    int32_t frame_generation = 0;
    int32_t frame_generation_method = 0;
    // Player 1's gamepad buttons claimed by direct hotkeys (bit n: SDL gamepad button n).
    uint32_t p1_claim_latched = 0;
    uint32_t p1_claimed_buttons = 0;
    uint8_t digital_pad_injected_frame = 0;
};
extern HostFrame g_host_frame;

// The VBlank callback that start-up registers with gpu_set_vblank_callback.
void sdl_vblank_present();
void sdl_vblank_present_body(HostFrameResult* result);
// Appends a frame hook (null ignored; a hook registered twice runs twice per frame).
void mod_register_frame_hook(void (*fn)());
