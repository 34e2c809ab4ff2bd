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

// The render thread and frame generation, as start-up configured them.
extern int32_t g_render_thread;
extern int32_t g_render_thread_frames;
extern int32_t g_present_thread;
extern int32_t g_present_thread_slots;
extern int32_t g_frame_generation;
extern int32_t g_frame_generation_method;
// Player 1's gamepad buttons claimed by direct hotkeys (bit n: SDL gamepad button n).
extern uint32_t g_p1_claim_latched;
extern uint32_t g_p1_claimed_buttons;
extern uint8_t s_digital_pad_injected_frame;

// The VBlank callback that start-up registers with gpu_set_vblank_callback.
void sdl_vblank_present();
void sdl_vblank_present_body(HostFrameResult* result);
// Appends a frame hook (null ignored; a hook registered twice runs twice per frame).
void mod_register_frame_hook(void (*fn)());
