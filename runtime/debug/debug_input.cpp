/*
 * Turns the debug client's stored overrides into the values the host frame asks for. A pad word
 * comes from the route if it drives that port now, otherwise from the plain override. Asking for a
 * word also counts it down, so a second request in one frame would shorten the hold; the other
 * getters change nothing.
 */
#include "debug/debug_input.h"
#include "debug/debug_frame_records.h"

#include "host_base/host_frame_count.h"
#include "platform/platform_switch_read.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint16_t kPadReleased = 0xFFFF;
constexpr uint8_t kStickCentre = 128;
constexpr long kPadTypeMax = 2;

DebugInputState s_in;

// The route's word for `port` this frame, or -1 when the route does not drive it now.
int route_word(int port) {
    // A route that waits for a load, has run out or has not reached its start frame leaves the
    // port to the plain override.
    DebugInputState& s = s_in;
    if (!s.route_active || s.route_port != port || s.route_wait_load ||
        s.route_index >= s.route_count || s_frame_count < s.route_start_frame)
        return -1;
    // Taken before the step may advance, so the last frame of a step still gets its own word. With
    // 3 frames left, three calls return this word and the third moves on to the next step.
    const int word = s.route[s.route_index].buttons;
    // A step with 0 frames is held without a countdown and the route stays on it.
    if (s.route_remaining == 0) return word;
    if (--s.route_remaining == 0) {
        if (++s.route_index < s.route_count)
            s.route_remaining = s.route[s.route_index].frames;
        else
            s.route_active = 0;
    }
    return word;
}

// The plain override's word this frame; a frame-limited one ends after its last frame.
int plain_word(int32_t* word, int32_t* frames) {
    // Read before the word is cleared: with 2 frames left, the second call sets the override to -1
    // but still returns the word.
    const int result = *word;
    if (result >= 0 && *frames > 0 && --*frames == 0) *word = -1;
    return result;
}

} // namespace

DebugInputState& debug_input_state() {
    return s_in;
}

void debug_input_reset() {
    s_in = DebugInputState{};
}

int debug_server_get_input_override() {
    const int word = route_word(1);
    // While the route supplies the word, the plain override is not asked, so its frame count
    // stands still.
    return word >= 0 ? word : plain_word(&s_in.override_p1, &s_in.frames_p1);
}

int debug_server_get_input_override_port2() {
    const int word = route_word(2);
    return word >= 0 ? word : plain_word(&s_in.override_p2, &s_in.frames_p2);
}

int debug_server_input_override_active() {
    return s_in.override_p1 >= 0 || s_in.axis_override || s_in.host_layer ||
                   (s_in.route_active && s_in.route_port == 1)
               ? 1
               : 0;
}

int debug_server_get_axis_override(uint32_t* sticks) {
    if (!s_in.axis_override) return 0;
    if (sticks)
        for (int i = 0; i < 4; ++i)
            sticks[i] = s_in.axes[i];
    return 1;
}

int debug_server_get_host_pad(uint16_t* buttons, uint32_t* axes, uint8_t* lt, uint8_t* rt) {
    if (!s_in.host_layer) return 0;
    if (buttons) *buttons = s_in.host_buttons;
    if (axes)
        for (int i = 0; i < 4; ++i)
            axes[i] = s_in.host_axes[i];
    if (lt) *lt = s_in.host_lt;
    if (rt) *rt = s_in.host_rt;
    return 1;
}

int debug_server_get_pad_type_override() {
    return s_in.pad_type;
}

int debug_server_get_pad_connected_override(unsigned port) {
    // Ports count from 0 here, while routes and pad words use 1 and 2.
    return port < 2 ? s_in.connected[port] : -1;
}

int debug_server_turbo_enabled() {
    return s_in.turbo;
}

void debug_server_set_turbo(int on) {
    s_in.turbo = on ? 1 : 0;
}

int debug_server_get_trigger_override(int* lt, int* rt) {
    if (!s_in.trigger_override) return 0;
    if (lt) *lt = s_in.trigger_lt;
    if (rt) *rt = s_in.trigger_rt;
    return 1;
}

void debug_server_note_savestate_loaded() {
    DebugInputState& s = s_in;
    // Clearing the wait flag means that later loads do not restart the route. A start frame of 0
    // lets the first step begin at the next request.
    if (s.route_active && s.route_wait_load && s.route_count > 0) {
        s.route_wait_load = 0;
        s.route_index = 0;
        s.route_remaining = s.route[0].frames;
        s.route_start_frame = 0;
    }
    fingerprint_note_state_load();
}

void debug_server_set_pad_word(int port, int word, int frames) {
    const int32_t value = word < 0 ? -1 : (word & kPadReleased);
    // A cleared override also drops its frame count, so no old countdown is left behind.
    const int32_t count = frames > 0 && value >= 0 ? frames : 0;
    if (port == 2) {
        s_in.override_p2 = value;
        s_in.frames_p2 = count;
    } else {
        s_in.override_p1 = value;
        s_in.frames_p1 = count;
    }
}

void debug_input_apply_initial_pad_type() {
    const auto value = fenwarp_switch::PSX_DEBUG_INITIAL_PAD_TYPE();
    if (!value || value->empty()) return;
    char* end = nullptr;
    errno = 0;
    // Base 0 also accepts forms such as 0x1. Text without digits leaves the end pointer at its
    // start, so the NUL test rejects it; errno is cleared first because strtol sets it only on
    // failure.
    const long type = std::strtol(value->c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || type < 0 || type > kPadTypeMax) {
        std::fprintf(stderr,
                     "fenwarp: invalid PSX_DEBUG_INITIAL_PAD_TYPE='%s' (expected 0, 1, or 2)\n",
                     value->c_str());
        return;
    }
    debug_server_set_pad_word(1, kPadReleased, 0);
    s_in.axis_override = 1;
    for (uint8_t& axis : s_in.axes)
        axis = kStickCentre;
    s_in.pad_type = static_cast<int32_t>(type);
    std::printf("fenwarp: debug cold-boot pad type=%ld\n", type);
    std::fflush(stdout);
}
