// Only socket 0 has a pad: every setter ignores other sockets and every getter answers for them
// as for an empty socket. Host-requested mode changes wait for the next idle byte so that a poll
// never changes shape half-way.
#include "psx/sio/sio_pad.h"

#include "psx/sio/sio_internal.h"

#include <cstring>

namespace sio {

namespace {

// Emulates the controller in socket 0 one byte at a time. pad_process_byte takes the address byte,
// then the command byte, for which build_response prepares the whole answer in pad_response, and
// then sends that answer while take_parameter applies the bytes coming in. Host setters write
// buttons, sticks and mode straight into g_sio, whereas requests are left in pad_type_req until
// apply_pending_request runs on an idle byte. A mode change made by the host restarts the press
// history through pad_history_reset, and has to do so before the new mode is stored, because the
// old mode decides what is cleared.
constexpr uint8_t ID_CONFIG = 0xF3;
// Indexed by pad_analog. The low digit of an ID agrees with the answer length: 0x41 gives 2 + 2 *
// 1 = 4 bytes, and 0x73 gives 2 + 2 * 3 = 8.
constexpr uint8_t MODE_IDS[4] = {0x41, 0x73, 0xE3, 0x23};

void clear_motors() {
    g_sio.pad_rumble_small = 0;
    g_sio.pad_rumble_large = 0;
}

// Leaving or entering NeGcon (or leaving JogCon by toggle) drops the DualShock extras.
void clear_config_extras() {
    g_sio.pad_in_config = 0;
    g_sio.analog_mode_locked = 0;
    // 0xFF maps a parameter byte to no motor, since take_parameter reacts only to 0 and 1.
    std::memset(g_sio.pad_rumble_map, 0xFF, sizeof(g_sio.pad_rumble_map));
    clear_motors();
}

// Takes the state as a parameter so that pad_history_reset can clear a SioState other than g_sio.
void clear_jogcon(SioState& st = g_sio) {
    st.pad_jogcon_last_steering = 0;
    st.pad_jogcon_motor_command = 0;
    st.pad_jogcon_motor_strength = 0;
}

void set_sticks(uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    g_sio.pad_stick[0] = lx;
    g_sio.pad_stick[1] = ly;
    g_sio.pad_stick[2] = rx;
    g_sio.pad_stick[3] = ry;
}

// A type outside 0 to 3 becomes mode 0.
uint8_t mode_from_type(int type) {
    return (type >= 0 && type <= 3) ? static_cast<uint8_t>(type) : 0;
}

// A host mode change that takes effect at once (setters) or at the next idle byte (requests).
void change_mode(uint8_t mode) {
    if (mode != g_sio.pad_analog) pad_history_reset();
    // True when exactly one of the old and new modes is NeGcon, so this has to compare before
    // pad_analog is overwritten.
    if ((mode == PAD_MODE_NEGCON) != (g_sio.pad_analog == PAD_MODE_NEGCON)) clear_config_extras();
    // Remembers the last analog-type mode, which command 0x44 restores when the game turns analog
    // back on.
    if (mode == PAD_MODE_ANALOG || mode == PAD_MODE_JOGCON) g_sio.pad_analog_device = mode;
    g_sio.pad_analog = mode;
}

// Runs for each byte that arrives while no transfer is under way. A toggle is used up even when
// the mode is locked, but a type request that cannot be applied yet stays pending and is tried
// again on the next idle byte.
void apply_pending_request() {
    if (g_sio.pad_type_req == PAD_REQ_NONE) return;
    if (g_sio.pad_type_req == PAD_REQ_TOGGLE) {
        if (!g_sio.analog_mode_locked) {
            uint8_t old = g_sio.pad_analog;
            uint8_t mode = old ^ 1;
            pad_history_reset();
            if (old == PAD_MODE_JOGCON || old == PAD_MODE_NEGCON) clear_config_extras();
            if (mode == PAD_MODE_ANALOG || mode == PAD_MODE_JOGCON) g_sio.pad_analog_device = mode;
            g_sio.pad_analog = mode;
        }
        g_sio.pad_type_req = PAD_REQ_NONE;
        return;
    }
    uint8_t mode = g_sio.pad_type_req;
    bool negcon_cross = (mode == PAD_MODE_NEGCON) != (g_sio.pad_analog == PAD_MODE_NEGCON);
    if (g_sio.pad_in_config) return;
    // The lock holds back a type request unless it enters or leaves NeGcon; change_mode clears the
    // lock in that case. Config mode holds back both kinds.
    if (g_sio.analog_mode_locked && !negcon_cross) return;
    change_mode(mode);
    g_sio.pad_type_req = PAD_REQ_NONE;
}

// Needs six readable bytes at rest6 and copies them, so the source may change while the answer is
// being sent.
void fill(uint8_t id, const uint8_t* rest6) {
    g_sio.pad_response[0] = id;
    g_sio.pad_response[1] = 0x5A;
    std::memcpy(g_sio.pad_response + 2, rest6, 6);
    g_sio.pad_response_len = 8;
}

void fill_config(const uint8_t (&rest)[6]) {
    fill(ID_CONFIG, rest);
}

void fill_jogcon_poll(uint8_t id) {
    // Recentres the 0 to 255 stick value as signed steering. 0x90 becomes 16 and is sent as 0x10,
    // 0x00; 0x70 becomes -16, or 0xFFF0 once widened, and is sent as 0xF0, 0xFF.
    int8_t s = static_cast<int8_t>(static_cast<uint8_t>(g_sio.pad_stick[0] - 128));
    uint16_t wide = static_cast<uint16_t>(static_cast<int16_t>(s));
    uint8_t dir = s > g_sio.pad_jogcon_last_steering   ? 1
                  : s < g_sio.pad_jogcon_last_steering ? 2
                                                       : 0;
    g_sio.pad_response[0] = id;
    g_sio.pad_response[1] = 0x5A;
    g_sio.pad_response[2] = static_cast<uint8_t>(g_sio.pad_buttons);
    g_sio.pad_response[3] = static_cast<uint8_t>(g_sio.pad_buttons >> 8);
    g_sio.pad_response[4] = static_cast<uint8_t>(wide);
    g_sio.pad_response[5] = static_cast<uint8_t>(wide >> 8);
    // The high half repeats the motor command from an earlier poll, because this answer is built
    // before the current poll's motor byte arrives.
    g_sio.pad_response[6] = static_cast<uint8_t>((g_sio.pad_jogcon_motor_command << 4) | dir);
    g_sio.pad_response[7] = 0;
    g_sio.pad_response_len = 8;
    // Updated per poll, not per host update, so the direction bits compare the steering of two
    // successive polls.
    g_sio.pad_jogcon_last_steering = s;
}

void fill_poll(uint8_t id) {
    uint8_t b0 = static_cast<uint8_t>(g_sio.pad_buttons);
    uint8_t b1 = static_cast<uint8_t>(g_sio.pad_buttons >> 8);
    // NeGcon is tested first because it keeps its own ID and layout. A digital pad in config mode
    // skips the short branch below and gets the eight-byte form with the ID passed in.
    if (g_sio.pad_analog == PAD_MODE_NEGCON) {
        const uint8_t rest[6] = {b0,
                                 b1,
                                 g_sio.pad_stick[0],
                                 g_sio.pad_negcon_analog[0],
                                 g_sio.pad_negcon_analog[1],
                                 g_sio.pad_negcon_analog[2]};
        fill(0x23, rest);
    } else if (g_sio.pad_analog == PAD_MODE_DIGITAL && !g_sio.pad_in_config) {
        g_sio.pad_response[0] = 0x41;
        g_sio.pad_response[1] = 0x5A;
        g_sio.pad_response[2] = b0;
        g_sio.pad_response[3] = b1;
        g_sio.pad_response_len = 4;
    } else if (g_sio.pad_analog == PAD_MODE_JOGCON) {
        fill_jogcon_poll(id);
    } else {
        // Sticks are stored left first but sent right first.
        const uint8_t rest[6] = {
            b0, b1, g_sio.pad_stick[2], g_sio.pad_stick[3], g_sio.pad_stick[0], g_sio.pad_stick[1]};
        fill(id, rest);
    }
}

// Builds the answer to a command byte; false when the pad has none.
bool build_response(uint8_t cmd, uint8_t id) {
    // In legacy mode most config commands are answered without entering config mode first, while
    // 0x44 and 0x4F get no answer.
    bool legacy = g_sio.process.g_pad_legacy_cfg != 0;
    bool cfg = g_sio.pad_in_config != 0;
    bool jog_cfg = g_sio.pad_analog == PAD_MODE_JOGCON && cfg && !legacy;
    uint8_t m = g_sio.pad_analog != PAD_MODE_DIGITAL ? 1 : 0;
    if (cmd == 0x42) {
        fill_poll(id);
        return true;
    }
    // From here on only pads that understand config commands answer; the poll above works for all
    // modes.
    if (g_sio.pad_analog == PAD_MODE_NEGCON || !g_sio.pad_supports_config) return false;
    switch (cmd) {
    case 0x43:
        // Outside config mode this command answers like a poll. The answer is fixed before its
        // parameter arrives, so entering or leaving config mode shows from the next transfer on.
        if (legacy || cfg)
            fill_config({0, 0, 0, 0, 0, 0});
        else
            fill_poll(id);
        return true;
    case 0x45:
        if (!legacy && !cfg) return false;
        if (jog_cfg)
            fill_config({0x01, 0x02, 0x01, 0x01, 0x01, 0x00});
        else
            fill_config({0x03, m, 0x01, 0x02, 0x01, 0x00});
        return true;
    case 0x46:
        if (!legacy && !cfg) return false;
        // JogCon answers start as zeros here; take_parameter fills in the tail once the first
        // parameter says which half is wanted.
        if (jog_cfg)
            fill_config({0, 0, 0, 0, 0, 0});
        else
            fill_config({0x00, 0x00, 0x01, 0x02, 0x00, 0x0A});
        return true;
    case 0x47:
        if (!legacy && !cfg) return false;
        fill_config({0x00, 0x00, 0x02, 0x00, 0x01, 0x00});
        return true;
    case 0x4C:
        if (!legacy && !cfg) return false;
        if (jog_cfg)
            fill_config({0, 0, 0, 0, 0, 0});
        else
            fill_config({0x00, 0x00, 0x00, 0x04, 0x00, 0x00});
        return true;
    case 0x4D:
        // In config mode the answer is the old motor map. fill has copied it, so the new map can
        // overwrite pad_rumble_map during the same transfer.
        if (legacy)
            fill_config({0, 0, 0, 0, 0, 0});
        else if (cfg)
            fill(ID_CONFIG, g_sio.pad_rumble_map);
        else
            return false;
        return true;
    case 0x44:
    case 0x4F:
        if (!cfg || legacy) return false;
        fill_config({0, 0, 0, 0, 0, 0});
        return true;
    default:
        return false;
    }
}

// The command's parameter bytes take effect as they arrive.
void take_parameter(uint8_t b, uint8_t i) {
    // i is the position in the answer sent for this byte. Position 0 went out with the command and
    // 1 is the 0x5A, so the first real parameter has i == 2.
    uint8_t cmd = g_sio.pad_current_cmd;
    // At i == 2 positions 4 to 7 have not been sent yet, so they can still be patched. Command
    // 0x46 with parameter 1, for instance, ends in 0x01, 0x01, 0x01, 0x14.
    if (g_sio.pad_analog == PAD_MODE_JOGCON && i == 2) {
        static const uint8_t on[4] = {0x01, 0x01, 0x01, 0x14};
        static const uint8_t off[4] = {0x01, 0x02, 0x00, 0x0A};
        if (cmd == 0x46 && b == 1) std::memcpy(g_sio.pad_response + 4, on, 4);
        if (cmd == 0x46 && b == 0) std::memcpy(g_sio.pad_response + 4, off, 4);
        if (cmd == 0x47 && b != 0) std::memset(g_sio.pad_response + 4, 0, 4);
        if (cmd == 0x4C && b == 1) g_sio.pad_response[4] = 0x03;
        if (cmd == 0x4C && b == 0) g_sio.pad_response[5] = 0x04;
    }
    if (cmd == 0x42 && g_sio.pad_analog != PAD_MODE_NEGCON && i >= 2 && i <= 7) {
        // The map says which motor each poll byte drives. With a map starting 0, 1, the byte at i
        // == 2 sets the small motor and the one at i == 3 the large motor; 0xFF entries are
        // ignored.
        uint8_t motor = g_sio.pad_rumble_map[i - 2];
        if (g_sio.pad_analog == PAD_MODE_JOGCON) {
            if (motor == 0) {
                // One byte carries both values: 0x3A gives command 3 and strength 10.
                g_sio.pad_jogcon_motor_command = b >> 4;
                g_sio.pad_jogcon_motor_strength = b & 0x0F;
            }
        } else if (motor == 0) {
            g_sio.pad_rumble_small = b;
        } else if (motor == 1) {
            g_sio.pad_rumble_large = b;
        }
    }
    if (cmd == 0x4D && i >= 2 && i <= 7) g_sio.pad_rumble_map[i - 2] = b;
    if (!g_sio.process.g_pad_legacy_cfg) {
        // A parameter of 1 enters config mode and any other value leaves it.
        if (cmd == 0x43 && i == 2) g_sio.pad_in_config = b == 1 ? 1 : 0;
        if (cmd == 0x44 && i == 2) {
            // The game's choice wins over a host request still waiting, which would otherwise
            // change the mode again at the next idle byte.
            g_sio.pad_analog = b == 1 ? g_sio.pad_analog_device : PAD_MODE_DIGITAL;
            g_sio.pad_type_req = PAD_REQ_NONE;
        }
        if (cmd == 0x44 && i == 3) {
            // Values other than 2 and 3 leave the lock as it is.
            if (b == 2) g_sio.analog_mode_locked = 0;
            if (b == 3) g_sio.analog_mode_locked = 1;
        }
    }
}

} // namespace

// Ends the transfer but leaves the bytes of pad_response in place; with a length of 0 they are not
// sent.
void pad_transfer_reset(SioState& st) {
    st.pad_state = 0;
    st.pad_response_len = 0;
    st.pad_response_idx = 0;
    st.pad_current_cmd = 0;
}

void pad_history_reset(SioState& st) {
    uint32_t gen = st.pad_input_history.generation + 1;
    // Skips 0 when the counter wraps, so 0xFFFFFFFF is followed by 1 and a restarted history never
    // has generation 0.
    if (gen == 0) gen = 1;
    st.pad_input_history = PSXResolvedDigitalPad{};
    st.pad_input_history.generation = gen;
    // Buttons are active low, so the inverse is the held set. Starting from it keeps buttons that
    // are already down from counting as new presses.
    st.pad_input_history.held_mask = static_cast<uint16_t>(~st.pad_buttons);
    clear_jogcon(st);
}

void pad_process_byte(uint8_t b) {
    switch (g_sio.pad_state) {
    case 0:
        // Applied before the address check, so even a byte meant for another device lets a waiting
        // mode change through.
        apply_pending_request();
        // The range check comes before the shift, so a larger socket number cannot select a stray
        // bit of pad_connected.
        if (b == 0x01 && g_sio.selected_slot <= 1 &&
            ((g_sio.pad_connected >> g_sio.selected_slot) & 1)) {
            g_sio.pad_active_logical = static_cast<int32_t>(g_sio.selected_slot);
            g_sio.pad_state = 1;
            sio_answer(0xFF, true);
        } else {
            sio_answer(0xFF, false);
        }
        return;
    case 1: {
        g_sio.pad_current_cmd = b;
        // Position 0 of the answer goes out with this command byte, so the next byte continues at
        // 1.
        g_sio.pad_response_idx = 1;
        // Connection is checked again because the host may unplug the pad between two bytes.
        if (g_sio.pad_active_logical != 0 || !(g_sio.pad_connected & 1)) {
            pad_transfer_reset();
            sio_answer(0xFF, false);
            return;
        }
        uint8_t id = g_sio.pad_in_config ? ID_CONFIG : MODE_IDS[g_sio.pad_analog & 3];
        if (g_sio.pad_analog == PAD_MODE_NEGCON) id = 0x23;
        // A refused command ends the transfer without an acknowledge. NeGcon and digital pads
        // without config support still put their ID on the line; the others give 0xFF.
        if (!build_response(b, id)) {
            pad_transfer_reset();
            uint8_t rx = 0xFF;
            if (g_sio.pad_analog == PAD_MODE_NEGCON)
                rx = 0x23;
            else if (g_sio.pad_analog == PAD_MODE_DIGITAL && !g_sio.pad_supports_config)
                rx = 0x41;
            sio_answer(rx, false);
            return;
        }
        g_sio.pad_state = 2;
        sio_answer(g_sio.pad_response[0], true);
        return;
    }
    default: {
        uint8_t i = g_sio.pad_response_idx;
        // Has to run before any reset below, because pad_transfer_reset clears the command that
        // gives the parameter its meaning.
        take_parameter(b, i);
        if (i >= g_sio.pad_response_len) {
            pad_transfer_reset();
            sio_answer(0xFF, false);
            return;
        }
        uint8_t rx = g_sio.pad_response[i];
        g_sio.pad_response_idx = static_cast<uint8_t>(i + 1);
        // The last byte is sent without an acknowledge, which tells the console that the transfer
        // is over. A digital poll has length 4 and so ends at i == 3, five bytes after the start
        // counting address and command.
        bool last = i + 1 >= g_sio.pad_response_len;
        if (last) pad_transfer_reset();
        sio_answer(rx, !last);
        return;
    }
    }
}

} // namespace sio

using namespace sio;

void sio_set_pad_state_slot(int socket, uint16_t buttons) {
    if (socket != 0) return;
    uint32_t held = static_cast<uint16_t>(~buttons);
    // Only buttons that were up before count as pressed. With 0x0001 held and buttons at 0xFFFC,
    // held becomes 0x0003, pressed is 0x0002, and press_count[1] goes up by one. held_mask must be
    // updated after this.
    uint32_t pressed = held & ~g_sio.pad_input_history.held_mask;
    for (int bit = 0; bit < 16; ++bit)
        if (pressed & (1u << bit)) ++g_sio.pad_input_history.press_count[bit];
    g_sio.pad_input_history.held_mask = held;
    g_sio.pad_buttons = buttons;
}

void sio_set_pad_state(uint16_t buttons) {
    sio_set_pad_state_slot(0, buttons);
}

void sio_set_pad_sticks(int socket, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (socket == 0) set_sticks(lx, ly, rx, ry);
}

void sio_set_pad_negcon(int socket, uint8_t a, uint8_t b, uint8_t c) {
    if (socket != 0) return;
    g_sio.pad_negcon_analog[0] = a;
    g_sio.pad_negcon_analog[1] = b;
    g_sio.pad_negcon_analog[2] = c;
}

// Takes effect at once, even in the middle of a transfer. Only leaving NeGcon has to be handled
// here, as this call cannot select it.
void sio_set_pad_analog(int socket, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (socket != 0) return;
    uint8_t mode = analog ? PAD_MODE_ANALOG : PAD_MODE_DIGITAL;
    if (mode != g_sio.pad_analog) {
        pad_history_reset();
        if (g_sio.pad_analog == PAD_MODE_NEGCON) clear_config_extras();
    }
    g_sio.pad_analog = mode;
    if (analog) g_sio.pad_analog_device = 1;
    // Drops any waiting request, which would otherwise undo this change at the next idle byte.
    g_sio.pad_type_req = PAD_REQ_NONE;
    set_sticks(lx, ly, rx, ry);
}

// Immediate counterpart of sio_request_pad_type; it ignores both the mode lock and config mode.
void sio_set_pad_type(int socket, int type, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (socket != 0) return;
    uint8_t mode = mode_from_type(type);
    // JogCon is driven through config commands, which build_response refuses without this flag.
    if (mode == PAD_MODE_JOGCON) g_sio.pad_supports_config = 1;
    if (mode != g_sio.pad_analog) pad_history_reset();
    if ((mode == PAD_MODE_NEGCON) != (g_sio.pad_analog == PAD_MODE_NEGCON)) clear_config_extras();
    if (mode == PAD_MODE_ANALOG || mode == PAD_MODE_JOGCON) g_sio.pad_analog_device = mode;
    g_sio.pad_analog = mode;
    g_sio.pad_type_req = PAD_REQ_NONE;
    set_sticks(lx, ly, rx, ry);
}

void sio_request_pad_type(int socket, int type) {
    if (socket != 0) return;
    uint8_t mode = mode_from_type(type);
    if (mode == PAD_MODE_JOGCON) g_sio.pad_supports_config = 1;
    // Asking for the mode already in use cancels whatever request was waiting.
    g_sio.pad_type_req = mode == g_sio.pad_analog ? PAD_REQ_NONE : mode;
}

int sio_toggle_pad_mode(int socket) {
    // Refuses with 0 unless the pad is connected, config capable, unlocked and in digital or
    // analog mode with analog as its remembered device.
    if (socket != 0 || !(g_sio.pad_connected & 1) || !g_sio.pad_supports_config ||
        g_sio.analog_mode_locked || g_sio.pad_analog_device != 1 ||
        g_sio.pad_analog > PAD_MODE_ANALOG)
        return 0;
    // A second toggle before the first has been applied cancels it; both calls return 1.
    g_sio.pad_type_req = g_sio.pad_type_req == PAD_REQ_TOGGLE ? PAD_REQ_NONE : PAD_REQ_TOGGLE;
    return 1;
}

void sio_set_pad_connected(int socket, int connected) {
    if (socket != 0) return;
    bool now = connected != 0;
    // Compares with the old connection bit, so repeated calls with the same value keep the press
    // history.
    if (now != ((g_sio.pad_connected & 1) != 0)) pad_history_reset();
    if (now) {
        g_sio.pad_connected |= 1;
    } else {
        g_sio.pad_connected &= static_cast<uint8_t>(~1);
        clear_motors();
        clear_jogcon();
    }
}

void sio_connect_pad(int socket) {
    if (socket == 0) g_sio.pad_connected |= 1;
}

void sio_set_pad_config_capable(int socket, int capable) {
    if (socket != 0) return;
    g_sio.pad_supports_config = capable ? 1 : 0;
    if (!capable) {
        // Without config support command 0x43 gets no answer, so the game would have no way to
        // leave config mode.
        g_sio.pad_in_config = 0;
        clear_motors();
    }
}

// Returns the pad to a released, centred digital state with config support. The connection bit and
// a transfer in progress are not touched.
void sio_reset_dualshock(int socket) {
    if (socket != 0) return;
    g_sio.pad_analog_device = 1;
    g_sio.pad_in_config = 0;
    g_sio.analog_mode_locked = 0;
    clear_motors();
    std::memset(g_sio.pad_rumble_map, 0xFF, sizeof(g_sio.pad_rumble_map));
    std::memset(g_sio.pad_negcon_analog, 0, sizeof(g_sio.pad_negcon_analog));
    clear_jogcon();
    g_sio.pad_buttons = 0xFFFF;
    g_sio.pad_supports_config = 1;
    if (g_sio.pad_analog != PAD_MODE_DIGITAL) {
        pad_history_reset();
        g_sio.pad_input_history.held_mask = 0;
    }
    g_sio.pad_analog = PAD_MODE_DIGITAL;
    g_sio.pad_type_req = PAD_REQ_NONE;
    set_sticks(0x80, 0x80, 0x80, 0x80);
}

// Puts the pad into one fixed starting state: connected, digital, released, centred and with no
// transfer running. A selected memory card stays the active device.
void sio_netplay_canonicalize_session_pads() {
    pad_transfer_reset();
    g_sio.selected_slot = 0;
    g_sio.pad_active_logical = 0;
    std::memset(g_sio.pad_response, 0, sizeof(g_sio.pad_response));
    if (g_sio.active_device == DEVICE_PAD) g_sio.active_device = DEVICE_NONE;
    if (g_sio.pad_analog != PAD_MODE_DIGITAL) pad_history_reset();
    // The history reset above derives held_mask from the old buttons, which are set to released
    // only further down, so the mask is zeroed here.
    g_sio.pad_input_history.held_mask = 0;
    g_sio.pad_connected |= 1;
    g_sio.pad_in_config = 0;
    g_sio.analog_mode_locked = 0;
    clear_motors();
    std::memset(g_sio.pad_rumble_map, 0xFF, sizeof(g_sio.pad_rumble_map));
    g_sio.pad_analog = PAD_MODE_DIGITAL;
    g_sio.pad_type_req = PAD_REQ_NONE;
    set_sticks(0x80, 0x80, 0x80, 0x80);
    g_sio.pad_buttons = 0xFFFF;
    g_sio.pad_supports_config = 1;
    g_sio.pad_analog_device = 1;
}

void sio_set_legacy_cfg(int flag) {
    g_sio.process.g_pad_legacy_cfg = flag;
    // In legacy mode the parameter of command 0x43 is ignored, so config mode is ended here before
    // the game loses the means to do it.
    g_sio.pad_in_config = 0;
}

void sio_set_multitap_analog(int flag) {
    g_sio.process.sio_multitap_analog_hack = flag ? 1 : 0;
}

// Multitap adapters are not modelled.
void sio_set_multitap(int) {}
void sio_set_multitap_port(int) {}

uint16_t sio_get_pad_buttons() {
    return g_sio.pad_buttons;
}

// Sockets other than 0 read as 0xFFFF, which is no button held, as the bits are active low.
uint16_t sio_get_pad_buttons_slot(int socket) {
    return socket == 0 ? g_sio.pad_buttons : 0xFFFF;
}

void sio_get_pad_sticks(int socket, uint8_t out[4]) {
    for (int i = 0; i < 4; ++i)
        out[i] = socket == 0 ? g_sio.pad_stick[i] : 0x80;
}

void sio_get_pad_negcon(int socket, uint8_t out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = socket == 0 ? g_sio.pad_negcon_analog[i] : 0;
}

int sio_get_pad_connected(int socket) {
    return socket == 0 ? (g_sio.pad_connected & 1) : 0;
}

int sio_get_pad_analog(int socket) {
    return socket == 0 ? g_sio.pad_analog : 0;
}

int sio_get_pad_config_mode(int socket) {
    return socket == 0 ? g_sio.pad_in_config : 0;
}

int sio_get_pad_mode_locked(int socket) {
    return socket == 0 ? g_sio.analog_mode_locked : 0;
}

// Reports stopped motors for a disconnected pad or another socket; either pointer may be null.
void sio_get_pad_rumble(int socket, uint8_t* small, uint8_t* large) {
    bool on = socket == 0 && (g_sio.pad_connected & 1);
    if (small != nullptr) *small = on ? g_sio.pad_rumble_small : 0;
    if (large != nullptr) *large = on ? g_sio.pad_rumble_large : 0;
}

void sio_get_pad_jogcon_motor(int socket, uint8_t* command, uint8_t* strength) {
    bool on = socket == 0 && (g_sio.pad_connected & 1) && g_sio.pad_analog == PAD_MODE_JOGCON;
    if (command != nullptr) *command = on ? g_sio.pad_jogcon_motor_command : 0;
    if (strength != nullptr) *strength = on ? g_sio.pad_jogcon_motor_strength : 0;
}

// Copies the history only for a connected digital pad and otherwise returns 0 with out untouched.
// A changed generation tells the caller that the press counts started over.
int sio_get_resolved_digital_pad(int socket, PSXResolvedDigitalPad* out) {
    if (socket != 0 || !(g_sio.pad_connected & 1) || g_sio.pad_analog != PAD_MODE_DIGITAL ||
        out == nullptr)
        return 0;
    *out = g_sio.pad_input_history;
    return 1;
}

int sio_get_legacy_cfg() {
    return g_sio.process.g_pad_legacy_cfg;
}
int sio_get_multitap_analog() {
    return g_sio.process.sio_multitap_analog_hack;
}
int sio_get_multitap() {
    return 0;
}
int sio_get_multitap_port() {
    return 0;
}
int sio_pad_on_multitap() {
    return 0;
}
