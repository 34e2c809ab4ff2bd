// Input injection and input routes: set_input, press, clear_input, pad_status and the route
// commands.
#include "debug/debug_commands.h"
#include "debug/debug_input.h"
#include "debug/debug_requests.h"

#include "host_base/host_frame_count.h"
#include "psx/sio/sio_pad.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kPadWordMax = 0xFFFF;
constexpr uint8_t kStickCentre = 128;
constexpr int kByteMax = 255;
constexpr int kPressDefaultFrames = 2;
constexpr unsigned kLayerArgMax = 16;
constexpr size_t kPadStatusBuffer = 2048;

const char* const kErrConnected = "connected must be -1 (automatic), 0, or 1";
const char* const kErrPadType = "pad_type must be -1 (automatic), 0, 1, or 2";

const char* flag(int v) {
    return v ? "true" : "false";
}

bool tri_state_ok(int v) {
    return v >= -1 && v <= 1;
}

bool pad_type_ok(int v) {
    return v >= -1 && v <= 2;
}

// A negative value means "not given" and takes the caller's resting value, which is the centre for
// sticks and 0 for triggers. Above that the value is capped, so 300 becomes 255.
uint8_t cap_byte(int v, uint8_t when_negative) {
    if (v < 0) return when_negative;
    return static_cast<uint8_t>(v > kByteMax ? kByteMax : v);
}

// The connected argument: -1 when absent; false after the error reply when out of range.
bool connected_arg(int id, const char* line, int* out) {
    *out = -1;
    // On failure the error reply has already been sent, so a caller must return without sending
    // another.
    if (json_int_present(line, "connected", out) && !tri_state_ok(*out)) {
        send_error(id, kErrConnected);
        return false;
    }
    return true;
}

// Port 1's sticks from lx, ly, rx, ry: the override is on when any of them is 0 or more.
void set_axes(const char* line) {
    DebugInputState& s = debug_input_state();
    static constexpr char kAxes[4][3] = {"lx", "ly", "rx", "ry"};
    // Cleared first, so a command that names no axis switches off an override left by an earlier
    // one.
    s.axis_override = 0;
    for (int i = 0; i < 4; ++i) {
        const int v = json_get_int(line, kAxes[i], -1);
        if (v >= 0) s.axis_override = 1;
        // The four axes are replaced together, not merged with old values: a request with only
        // "lx" 0 gives 0, 128, 128, 128.
        s.axes[i] = cap_byte(v, kStickCentre);
    }
}

// Replaces the whole host layer. Sticks that are left out are centred, triggers go to 0 and the
// button word falls back to 0xFFFF, so nothing carries over from the previous call.
void set_host_layer(const char* line) {
    DebugInputState& s = debug_input_state();
    s.host_buttons =
        static_cast<uint16_t>(json_get_hex(line, "buttons", kPadWordMax) & kPadWordMax);
    static constexpr char kAxes[4][3] = {"lx", "ly", "rx", "ry"};
    for (int i = 0; i < 4; ++i)
        s.host_axes[i] = cap_byte(json_get_int(line, kAxes[i], -1), kStickCentre);
    s.host_lt = cap_byte(json_get_int(line, "lt", -1), 0);
    s.host_rt = cap_byte(json_get_int(line, "rt", -1), 0);
    s.host_layer = 1;
}

// Differs from cap_byte in that a negative value becomes 0, with no resting value to choose.
int clamp_byte(int v) {
    return v < 0 ? 0 : v > kByteMax ? kByteMax : v;
}

// Ends playback and rewinds, but keeps the steps and the port, so the same route can be started
// again.
void stop_route() {
    DebugInputState& s = debug_input_state();
    s.route_active = 0;
    s.route_wait_load = 0;
    s.route_index = 0;
    s.route_remaining = 0;
}

} // namespace

// The host layer and the pad overrides are separate states, and one call sets only one of them. In
// the pad branch all checks come before the first write, so a refused request leaves the state as
// it was.
void debug_cmd_set_input(int id, const char* line) {
    DebugInputState& s = debug_input_state();
    const int pad_type = json_get_int(line, "pad_type", -1);
    int connected = -1;
    if (!connected_arg(id, line, &connected)) return;
    char layer[kLayerArgMax];
    // This branch returns before the tests for "buttons" and "pad_type", so neither can make a
    // host layer request fail.
    if (json_get_str(line, "layer", layer, sizeof layer) && std::strcmp(layer, "host") == 0) {
        set_host_layer(line);
        send_ok(id);
        return;
    }
    // Only tells whether "buttons" is there, so two bytes are enough. The value itself is read
    // further down as hexadecimal.
    char probe[2];
    if (json_get_str(line, "buttons", probe, sizeof probe) == nullptr) {
        send_error(id, "missing buttons");
        return;
    }
    if (!pad_type_ok(pad_type)) {
        send_error(id, kErrPadType);
        return;
    }
    const int buttons = static_cast<int>(json_get_hex(line, "buttons", kPadWordMax) & kPadWordMax);
    // Port 2 takes only a button word and a connected state; sticks, triggers and pad type belong
    // to port 1. Any port other than 2 is handled as port 1.
    if (json_get_int(line, "port", 1) == 2) {
        s.connected[1] = connected;
        debug_server_set_pad_word(2, buttons, 0);
        send_ok(id);
        return;
    }
    s.pad_type = pad_type;
    s.connected[0] = connected;
    debug_server_set_pad_word(1, buttons, 0);
    set_axes(line);
    const int lt = json_get_int(line, "lt", -1);
    const int rt = json_get_int(line, "rt", -1);
    // One trigger is enough to turn the override on, and the other then rests at 0: "lt" 200 alone
    // gives 200 and 0.
    s.trigger_override = lt >= 0 || rt >= 0 ? 1 : 0;
    s.trigger_lt = clamp_byte(lt);
    s.trigger_rt = clamp_byte(rt);
    send_ok(id);
}

// Like set_input, but with a number of frames, 2 by default, handed on with the word. "buttons" is
// read here as a plain integer, not as hexadecimal text. The trigger override is left as it
// stands.
void debug_cmd_press(int id, const char* line) {
    DebugInputState& s = debug_input_state();
    const int buttons = json_get_int(line, "buttons", -1);
    const int frames = json_get_int(line, "frames", kPressDefaultFrames);
    const int pad_type = json_get_int(line, "pad_type", -1);
    int connected = -1;
    if (!connected_arg(id, line, &connected)) return;
    if (buttons < 0) {
        send_error(id, "missing buttons");
        return;
    }
    if (!pad_type_ok(pad_type)) {
        send_error(id, kErrPadType);
        return;
    }
    if (json_get_int(line, "port", 1) == 2) {
        s.connected[1] = connected;
        // Only the low 16 bits are used, so 70000 is sent as 4464.
        debug_server_set_pad_word(2, buttons & static_cast<int>(kPadWordMax), frames);
    } else {
        s.pad_type = pad_type;
        s.connected[0] = connected;
        debug_server_set_pad_word(1, buttons & static_cast<int>(kPadWordMax), frames);
        set_axes(line);
    }
    send_ok(id);
}

// Port 0, also the default, clears both ports; 2 clears port 2 alone; any other value clears port
// 1 and the host layer.
void debug_cmd_clear_input(int id, const char* line) {
    DebugInputState& s = debug_input_state();
    const int port = json_get_int(line, "port", 0);
    // A route playing on the other port goes on undisturbed.
    if (port == 0 || port == s.route_port) stop_route();
    if (port == 0 || port == 2) {
        s.connected[1] = -1;
        debug_server_set_pad_word(2, -1, 0);
        // Returns here so that the port 1 overrides and the host layer survive.
        if (port == 2) {
            send_ok(id);
            return;
        }
    }
    // A newly built state supplies the resting values, so they are defined in one place and not
    // repeated here.
    const DebugInputState fresh{};
    // Minus one lies outside the 16-bit range of real pad words, so it can stand for "no
    // override".
    debug_server_set_pad_word(1, -1, 0);
    s.axis_override = 0;
    s.pad_type = -1;
    s.connected[0] = -1;
    std::memcpy(s.axes, fresh.axes, sizeof s.axes);
    s.host_layer = 0;
    s.host_buttons = fresh.host_buttons;
    std::memcpy(s.host_axes, fresh.host_axes, sizeof s.host_axes);
    s.host_lt = 0;
    s.host_rt = 0;
    send_ok(id);
}

// Puts the pad state read from the SIO side next to the injected state, so a client can compare
// what was asked for with what the pads show.
void debug_cmd_pad_status(int id, const char*) {
    const DebugInputState& s = debug_input_state();
    char text[kPadStatusBuffer];
    // snprintf returns the length the text would have had, so the offsets below are right only
    // while everything fits in the buffer. Check its size when adding a field.
    size_t pos = static_cast<size_t>(std::snprintf(text, sizeof text,
                                                   "{\"id\":%d,\"ok\":true,\"pad\":\"0x%04X\"", id,
                                                   sio_get_pad_buttons_slot(0)));
    // Slots count from 0 here while the commands count ports from 1, so slot 1 is port 2.
    for (int slot = 0; slot < 2; ++slot) {
        uint8_t sticks[4];
        uint8_t negcon[3];
        sio_get_pad_sticks(slot, sticks);
        sio_get_pad_negcon(slot, negcon);
        const int type = sio_get_pad_analog(slot);
        pos += static_cast<size_t>(std::snprintf(
            text + pos, sizeof text - pos,
            ",\"slot%d\":{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,\"type\":%d,"
            "\"sticks\":[%u,%u,%u,%u],\"negcon\":[%u,%u,%u],\"mode_locked\":%s}",
            slot, sio_get_pad_buttons_slot(slot), flag(sio_get_pad_connected(slot)), flag(type),
            type, sticks[0], sticks[1], sticks[2], sticks[3], negcon[0], negcon[1], negcon[2],
            flag(sio_get_pad_mode_locked(slot))));
    }
    std::snprintf(text + pos, sizeof text - pos,
                  ",\"override\":%d,\"override_frames\":%d,\"override_pad_type\":%d,"
                  "\"override_p2\":%d,\"override_p2_frames\":%d,\"override_axes\":[%u,%u,%u,%u],"
                  "\"override_axes_valid\":%s,\"host_layer\":%s,\"host_buttons\":\"0x%04X\","
                  "\"host_axes\":[%u,%u,%u,%u],\"host_lt\":%u,\"host_rt\":%u}\n",
                  s.override_p1, s.frames_p1, s.pad_type, s.override_p2, s.frames_p2, s.axes[0],
                  s.axes[1], s.axes[2], s.axes[3], flag(s.axis_override), flag(s.host_layer),
                  s.host_buttons, s.host_axes[0], s.host_axes[1], s.host_axes[2], s.host_axes[3],
                  s.host_lt, s.host_rt);
    debug_server_send_line(text);
}

// Setting the count to 0 is enough to empty the route: append then writes from the first step
// again and start refuses to run.
void debug_cmd_input_route_clear(int id, const char*) {
    stop_route();
    debug_input_state().route_count = 0;
    send_ok(id);
}

// Steps can be added only while no route is playing. Unlike press, a button word over 16 bits is
// refused and not cut down.
void debug_cmd_input_route_append(int id, const char* line) {
    DebugInputState& s = debug_input_state();
    const int frames = json_get_int(line, "frames", -1);
    const int buttons = json_get_int(line, "buttons", -1);
    if (s.route_active) return send_error(id, "input route is active");
    if (frames <= 0) return send_error(id, "frames must be positive");
    if (buttons < 0 || buttons > static_cast<int>(kPadWordMax))
        return send_error(id, "buttons must be a 16-bit pad word");
    // Must come before the write below, which uses the count as the index of the new step.
    if (s.route_count >= kInputRouteMax) return send_error(id, "input route is full");
    s.route[s.route_count++] = DebugInputRouteStep{frames, static_cast<uint16_t>(buttons)};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u}\n", id, s.route_count);
}

// All arguments are checked before any state changes, so a refused start leaves both the overrides
// and the route alone.
void debug_cmd_input_route_start(int id, const char* line) {
    DebugInputState& s = debug_input_state();
    if (s.route_count == 0) return send_error(id, "input route is empty");
    int port = 1;
    if (json_int_present(line, "port", &port) && port != 1 && port != 2)
        return send_error(id, "port must be 1 or 2");
    // 0, a negative frame or one already reached means an immediate start.
    const int at_frame = json_get_int(line, "at_frame", 0);
    int after_load = 0;
    if (json_int_present(line, "after_load", &after_load) &&
        (after_load < 0 || after_load > 1 || (after_load == 1 && at_frame > 0)))
        return send_error(id, "after_load must be 0 or 1 and cannot combine with at_frame");
    s.route_port = port;
    // Drops earlier overrides on the chosen port, so that a word held by set_input or press does
    // not linger into the route. On port 1 this includes the sticks and the pad type.
    debug_server_set_pad_word(port, -1, 0);
    if (port == 1) {
        s.axis_override = 0;
        s.pad_type = -1;
    }
    s.connected[port - 1] = -1;
    s.route_index = 0;
    // The first step is loaded here. Reading step 0 is valid because an empty route was refused
    // above.
    s.route_remaining = s.route[0].frames;
    // With the counter at 500, an "at_frame" of 800 is deferred to frame 800, while 300 stores 0
    // and the reply names 500. Testing for a positive value first keeps a negative one from
    // turning into a huge unsigned frame.
    const bool deferred = at_frame > 0 && s_frame_count < static_cast<uint64_t>(at_frame);
    s.route_start_frame = deferred ? static_cast<uint64_t>(at_frame) : 0;
    s.route_wait_load = after_load;
    // Set last, once the port, step and start conditions are all in place.
    s.route_active = 1;
    // While the route waits for a load its first frame is not yet known, so the reply gives 0.
    const unsigned long long start = after_load ? 0
                                     : deferred ? static_cast<unsigned long long>(at_frame)
                                                : static_cast<unsigned long long>(s_frame_count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u,\"port\":%d,\"waiting_for_load\":%s,"
                          "\"start_frame\":%llu}\n",
                          id, s.route_count, port, flag(after_load), start);
}

// Unlike stop_route, this keeps route_index, so a status request afterwards still shows which step
// had been reached. The next start sets it back to 0.
void debug_cmd_input_route_stop(int id, const char*) {
    DebugInputState& s = debug_input_state();
    s.route_active = 0;
    s.route_wait_load = 0;
    s.route_remaining = 0;
    send_ok(id);
}

void debug_cmd_input_route_status(int id, const char*) {
    const DebugInputState& s = debug_input_state();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%u,\"port\":%d,"
                          "\"waiting_for_load\":%s,\"index\":%u,\"remaining\":%d}\n",
                          id, flag(s.route_active), s.route_count, s.route_port,
                          flag(s.route_wait_load), s.route_index, s.route_remaining);
}

// "enabled" is looked at first, and "on" counts only when it is missing or negative. An "enabled"
// of 0 is therefore a real value and wins over "on".
void debug_cmd_turbo(int id, const char* line) {
    int v = json_get_int(line, "enabled", -1);
    if (v < 0) v = json_get_int(line, "on", -1);
    if (v < 0) return send_error(id, "missing enabled");
    debug_server_set_turbo(v);
    // The state is read back, so the reply shows what is now in force and not just what was asked
    // for.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id,
                          debug_server_turbo_enabled());
}

void debug_cmd_turbo_state(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id,
                          debug_server_turbo_enabled());
}
