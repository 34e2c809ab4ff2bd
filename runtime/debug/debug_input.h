// The debug client's pad overrides: plain pad words held for a number of host frames, a route of
// timed pad words, the stick, trigger, pad-type and connection overrides and a host-layer pad.
// The host frame asks for the two pad words once per frame, right after the debug frame counter
// advanced; the input commands change the state at safe points. All on the emulation thread.
#pragma once

#include <cstdint>

inline constexpr unsigned kInputRouteMax = 4096;

// Pad 1's word for this frame (0..0xFFFF), or -1 for no override. Counts frame-limited overrides
// and route steps down by one.
int debug_server_get_input_override();
// The same for pad 2.
int debug_server_get_input_override_port2();
// 1 while pad 1 is overridden in any way (word, sticks, host layer or a route on port 1).
int debug_server_input_override_active();

// Held values the host frame does not apply; each answers 0 (or -1) when not overridden.
int debug_server_get_axis_override(uint32_t* sticks);
int debug_server_get_host_pad(uint16_t* buttons, uint32_t* axes, uint8_t* lt, uint8_t* rt);
int debug_server_get_pad_type_override();
int debug_server_get_pad_connected_override(unsigned port);
int debug_server_turbo_enabled();
int debug_server_get_trigger_override(int* lt, int* rt);

// Called once after every completed save-state load: starts a route that waits for it.
void debug_server_note_savestate_loaded();

// Forces `word` (its low 16 bits) on pad `port` (2, else 1) for `frames` host frames; 0 or less
// holds it until cleared, a negative word clears it. The one setter of the plain overrides.
void debug_server_set_pad_word(int port, int word, int frames);

// Reads PSX_DEBUG_INITIAL_PAD_TYPE (0, 1 or 2): a valid value holds pad 1 released with centred
// sticks and forces that pad type; anything else is reported and changes nothing.
void debug_input_apply_initial_pad_type();

// The turbo flag the `turbo` command sets.
void debug_server_set_turbo(int on);

// Back to the start values (for tests).
void debug_input_reset();

// ---- Read by the input commands ----
struct DebugInputRouteStep {
    int32_t frames;
    uint16_t buttons;
};
struct DebugInputState {
    int32_t override_p1 = -1;
    int32_t frames_p1 = 0;
    int32_t override_p2 = -1;
    int32_t frames_p2 = 0;
    int32_t pad_type = -1;
    int32_t connected[2] = {-1, -1};
    int32_t axis_override = 0;
    uint8_t axes[4] = {128, 128, 128, 128};
    int32_t trigger_override = 0;
    int32_t trigger_lt = 0;
    int32_t trigger_rt = 0;
    int32_t host_layer = 0;
    uint16_t host_buttons = 0xFFFF;
    uint8_t host_axes[4] = {128, 128, 128, 128};
    uint8_t host_lt = 0;
    uint8_t host_rt = 0;
    int32_t turbo = 0;
    DebugInputRouteStep route[kInputRouteMax] = {};
    uint32_t route_count = 0;
    uint32_t route_index = 0;
    int32_t route_remaining = 0;
    int32_t route_port = 1;
    int32_t route_active = 0;
    int32_t route_wait_load = 0;
    uint64_t route_start_frame = 0;
};
DebugInputState& debug_input_state();
