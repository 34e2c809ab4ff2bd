/*
 * Turns keyboard, gamepads and debug overrides into pad frames and writes them to the emulated
 * ports. sample_pad_into_sio drives port 1: an override word bypasses the devices, otherwise the
 * resolver in the pad extension supplies the frame. capture_pad_slot_view builds a slot's frame
 * from its own device, the keyboard bindings and, with dev input on, all gamepads. Button words
 * are active low, so sources are merged with AND. Keyboard reads here go through
 * pad_keyboard_state, which hides keys taken by host hotkeys, and a timed guard reports input
 * still held around a savestate action.
 */
#include "host/host_pad_sample.h"

#include "host/host_frame.h"
#include "host/host_keybinds.h"
#include "host/host_keymap.h"
#include "host/host_local_mouse.h"
#include "host/host_pad_ext.h"
#include "host/host_pad_mode.h"
#include "host/host_players.h"
#include "host_base/host_services.h"
#include "platform/platform_switch_read.h"
#include "psx/sio/sio_pad.h"
#include "savestate/api/netplay_config.h"
#include "savestate/api/psx_selfcheck.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>

int32_t controller_anti_deadzone = 0;

namespace {

constexpr int kGamepadButtonsChecked = 26;
constexpr int kSuppressBits = 32;
constexpr uint8_t kStickMin = 0;
constexpr uint8_t kStickMax = 255;
// Together these map a signed 16-bit axis to a byte: -32768 gives 0, 0 gives 128 and 32767 gives
// 255.
constexpr int kStickShift = 8;
constexpr int kStickBias = 128;
constexpr double kAxisMaxD = 32767.0;
// Until the minimum the guard holds unconditionally; from there to the maximum it holds only while
// a key or button is down.
constexpr uint64_t kGuardMinMs = 90;
constexpr uint64_t kGuardMaxMs = 700;
constexpr int kStickAxes = 4;
constexpr int kRightX = 2;
constexpr uint16_t kPadRight = 0x20;
constexpr uint16_t kPadStart = 0x08;
constexpr uint16_t kPadLeft = 0x80;
constexpr uint16_t kPadDown = 0x40;
constexpr uint16_t kPadUp = 0x10;
constexpr uint16_t kDpadBits = kPadUp | kPadRight | kPadDown | kPadLeft;
constexpr uint32_t kPolicyQuerySize = 48;

// The guard window, in SDL milliseconds (both 0 when disarmed), and whether port 2 is driven.
struct HostPadSampleState {
    uint64_t guard_min_end = 0;
    uint64_t guard_max_end = 0;
    bool port2_driven = false;
};
HostPadSampleState g_host_pad_sample{};

struct HoldPads {
    int count = 0;
    unsigned words[2] = {kPadReleasedWord, kPadReleasedWord};
};

bool source_pressed(SDL_Gamepad* gamepad, const GamepadSource& s, int32_t threshold,
                    uint32_t suppress) {
    switch (s.kind) {
    case kSourceButton:
        // Suppression applies to buttons only, never to axes. The index bound keeps the shift
        // inside the 32-bit mask.
        if (s.index < kSuppressBits && (suppress & (1u << s.index))) return false;
        return SDL_GetGamepadButton(gamepad, s.index);
    case kSourceAxisPlus:
        return SDL_GetGamepadAxis(gamepad, s.index) > threshold;
    case kSourceAxisMinus:
        return SDL_GetGamepadAxis(gamepad, s.index) < -threshold;
    default:
        return false;
    }
}

// Passes no suppress mask, so a claimed button still moves a stick that is mapped to it.
bool entry_pressed(SDL_Gamepad* gamepad, const PsxButtonMap& e, int32_t threshold) {
    for (const GamepadSource& s : e.sources)
        if (source_pressed(gamepad, s, threshold, 0)) return true;
    return false;
}

bool single_source(const PsxButtonMap& e, int32_t kind, int axis) {
    return e.sources.size() == 1 && e.sources[0].kind == kind && e.sources[0].index == axis;
}

// One stick from a gamepad: analog when its four entries are the plain axis pair, else four
// digital directions (right and down win).
void stick_from_gamepad(const ControllerMap& map, SDL_Gamepad* gamepad, int first_entry, int x_axis,
                        int32_t deadzone, uint8_t* x, uint8_t* y) {
    const PsxButtonMap& up = map[first_entry];
    const PsxButtonMap& down = map[first_entry + 1];
    const PsxButtonMap& left = map[first_entry + 2];
    const PsxButtonMap& right = map[first_entry + 3];
    const int y_axis = x_axis + 1;
    // All four directions must be the unmodified pair. An inverted axis, a swapped axis or a
    // second source on even one direction sends the whole stick down the digital path.
    if (single_source(up, kSourceAxisMinus, y_axis) &&
        single_source(down, kSourceAxisPlus, y_axis) &&
        single_source(left, kSourceAxisMinus, x_axis) &&
        single_source(right, kSourceAxisPlus, x_axis)) {
        psx_stick_to_dualshock(SDL_GetGamepadAxis(gamepad, x_axis),
                               SDL_GetGamepadAxis(gamepad, y_axis), deadzone,
                               controller_anti_deadzone, x, y);
        return;
    }
    // Directions that are not pressed leave the bytes as they were, so the caller must centre them
    // first, as pad_sticks_for does.
    if (entry_pressed(gamepad, left, deadzone)) *x = kStickMin;
    if (entry_pressed(gamepad, right, deadzone)) *x = kStickMax;
    if (entry_pressed(gamepad, up, deadzone)) *y = kStickMin;
    if (entry_pressed(gamepad, down, deadzone)) *y = kStickMax;
}

// The pad type a slot presents: a wheel is a JogCon, else analog or digital by the mode.
uint8_t pad_type_for(const PlayerInput& p, int mode) {
    return p.wheel ? kPadTypeJogcon : mode == kPadModeAnalog ? kPadTypeAnalog : kPadTypeDigital;
}

void centre(uint8_t sticks[4]) {
    std::fill(sticks, sticks + kStickAxes, kStickCentre);
}

bool multitap_digital_only() {
    return sio_pad_on_multitap() && !sio_get_multitap_analog();
}

uint16_t read_buttons(const PlayerInput& p, int slot, bool analog) {
    // Only slot 0 loses the buttons the host has claimed for player 1; other slots pass an empty
    // mask.
    if (p.source == kPlayerSourceGamepad)
        return controller_pad_buttons(controller_map_for(p), p.gamepad, analog, player_deadzone(p),
                                      slot == 0 ? g_host_frame.p1_claimed_buttons : 0);
    if (p.source == kPlayerSourceKeyboard)
        return psx_keybinds_pad_word(pad_keyboard_state(), slot + 1);
    return kPadReleasedWord;
}

// Wraps a bare gamepad in a throwaway player carrying its GUID, so controller_map_for can find its
// map without a slot.
PlayerInput dev_slot_for(SDL_Gamepad* gamepad) {
    PlayerInput temp;
    temp.source = kPlayerSourceGamepad;
    temp.pad_mode = kPadModeAnalog;
    temp.dead_zone = kDefaultDeadzone;
    gamepad_guid_text(gamepad, temp.device_guid);
    return temp;
}

HoldPads hold_pads() {
    static PlatformEnvCached<HoldPads> hold;
    return hold.get([] {
        HoldPads h;
        const auto text = fenwarp_switch::PSX_HOLD_PADS();
        if (text) {
            // Accepts one or two hexadecimal words: "ffef" holds port 1 only, "ffef,fff7" holds
            // both. Text that does not parse gives 0 or a negative result, and both end as a count
            // of 0.
            const int n = std::sscanf(text->c_str(), "%x,%x", &h.words[0], &h.words[1]);
            h.count = n > 0 ? n : 0;
            if (h.count > 0) std::printf("fenwarp: PSX_HOLD_PADS %d port(s)\n", h.count);
        }
        return h;
    });
}

bool guard_keys_held() {
    const uint8_t* keys = pad_keyboard_state();
    if (keys == nullptr) return false;
    constexpr SDL_Scancode kGuardKeys[] = {SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER,
                                           SDL_SCANCODE_SPACE, SDL_SCANCODE_L};
    for (SDL_Scancode k : kGuardKeys)
        if (keys[k]) return true;
    // Beyond the fixed keys, whatever player 1 has bound to buttons or sticks also counts as held.
    // The sticks start centred so that any byte that differs afterwards means a bound key is down.
    if (psx_keybinds_pad_word(keys, 1) != kPadReleasedWord) return true;
    uint8_t sticks[kStickAxes];
    centre(sticks);
    psx_keybinds_sticks(keys, 1, sticks);
    return std::any_of(sticks, sticks + kStickAxes, [](uint8_t b) { return b != kStickCentre; });
}

// Looks at buttons on every gamepad, not axes, so a deflected stick or pulled trigger does not
// prolong the guard.
bool guard_buttons_held() {
    bool any = false;
    dev_for_each_gamepad([&](SDL_Gamepad* gamepad) {
        for (int b = 0; b < kGamepadButtonsChecked; ++b)
            any |= SDL_GetGamepadButton(gamepad, b);
    });
    return any;
}

// The keys a host hotkey took, kept from the pads while they are held, and the keyboard state
// the pads read while any is.
struct HotkeyKeys {
    // `any` is true exactly while some entry of `masked` is, which lets readers skip the filtered
    // copy in the usual case.
    std::array<bool, SDL_NUM_SCANCODES> masked{};
    std::array<uint8_t, SDL_NUM_SCANCODES> view{};
    bool any = false;
};
HotkeyKeys s_hotkey_keys;

} // namespace

int32_t player_deadzone(const PlayerInput& p) {
    return p.dead_zone > 0 ? p.dead_zone : controller_deadzone;
}

// The key stays hidden from the pads until pad_keyboard_unmask is called for it. The range test
// protects the array index.
void pad_keyboard_mask(int scancode) {
    if (scancode <= SDL_SCANCODE_UNKNOWN || scancode >= SDL_NUM_SCANCODES) return;
    s_hotkey_keys.masked[static_cast<size_t>(scancode)] = true;
    s_hotkey_keys.any = true;
}

namespace {

// The keyboard state already shows a key whose press still waits in the event queue: a host
// hotkey's key is masked here, before its handler runs, or the pads would see it pressed first
// (alt+Return sampled between the two would reach the pad as Start).
void mask_queued_hotkeys() {
    constexpr int kPeeked = 16;
    SDL_Event queued[kPeeked];
    // Peeking leaves the events queued, so the hotkey's own handler still receives them. At most
    // 16 key presses are examined per call.
    const int n = SDL_PeepEvents(queued, kPeeked, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
    for (int i = 0; i < n; ++i) {
        const SDL_KeyboardEvent& k = queued[i].key;
        // A repeat is not a new press, so it must not mask a key that was already down.
        if (k.repeat != 0) continue;
        for (int action = 0; action < kHostKeyActions; ++action)
            if (host_keymap_match_event(action, k.keysym.sym, k.keysym.scancode, k.keysym.mod)) {
                pad_keyboard_mask(k.keysym.scancode);
                break;
            }
    }
}

} // namespace

const uint8_t* pad_keyboard_state() {
    // Must come before the read, or a hotkey pressed since the last event pass would show up in
    // this very state.
    mask_queued_hotkeys();
    int count = 0;
    const uint8_t* raw = SDL_GetKeyboardState(&count);
    HotkeyKeys& h = s_hotkey_keys;
    // With nothing masked the callers get SDL's own array, or null if SDL has none.
    if (raw == nullptr || !h.any) return raw;
    const size_t keys = std::min(static_cast<size_t>(std::max(count, 0)), h.view.size());
    for (size_t i = 0; i < keys; ++i)
        h.view[i] = h.masked[i] ? 0 : raw[i];
    // The filtered view is one shared buffer: a pointer from an earlier call sees its contents
    // change at the next call.
    return h.view.data();
}

// Meant for when the key is up: one unmasked while still held appears pressed to the pads at the
// next read. `any` is recomputed because other hotkey keys may still be masked.
void pad_keyboard_unmask(int scancode) {
    if (scancode <= SDL_SCANCODE_UNKNOWN || scancode >= SDL_NUM_SCANCODES) return;
    HotkeyKeys& h = s_hotkey_keys;
    h.masked[static_cast<size_t>(scancode)] = false;
    h.any = std::any_of(h.masked.begin(), h.masked.end(), [](bool m) { return m; });
}

uint16_t controller_pad_buttons(const ControllerMap& map, SDL_Gamepad* gamepad, bool analog,
                                int32_t deadzone, uint32_t suppress) {
    if (gamepad == nullptr) return kPadReleasedWord;
    const int32_t threshold = deadzone > 0 ? deadzone : controller_deadzone;
    uint16_t word = kPadReleasedWord;
    for (const PsxButtonMap& e : map) {
        bool active = false;
        for (const GamepadSource& s : e.sources) {
            const bool stick_axis = s.kind != kSourceButton && s.index >= 0 && s.index < kStickAxes;
            // In analog mode axes 0 to 3 are reported as sticks, so they must not press buttons
            // too. Higher axes, such as the triggers, still count.
            if (analog && stick_axis) continue;
            if (source_pressed(gamepad, s, threshold, suppress)) {
                active = true;
                break;
            }
        }
        if (!active) continue;
        // Pressing clears bits: mask 0x10 turns 0xFFFF into 0xFFEF. The digital mask adds its
        // presses only when the sticks are not reported as analog.
        word = static_cast<uint16_t>(word & ~e.mask);
        if (!analog) word = static_cast<uint16_t>(word & ~e.digital_mask);
    }
    return word;
}

// Applies a radial deadzone and rescales the rest to the full range, keeping the stick's
// direction. With deadzone 8000 and no anti-deadzone, x = 20000, y = 0 gives t = 12000 / 24767,
// about 0.4845, so x becomes 15876, and 15876 >> 8 is 62, giving byte 190. Either output pointer
// may be null.
void psx_stick_to_dualshock(int x, int y, int32_t deadzone, int32_t anti_deadzone, uint8_t* out_x,
                            uint8_t* out_y) {
    const double a = std::clamp<int32_t>(anti_deadzone, 0, kAxisMax);
    uint8_t bx = kStickCentre, by = kStickCentre;
    const double xs = static_cast<int16_t>(x), ys = static_cast<int16_t>(y);
    const double m = std::sqrt(xs * xs + ys * ys);
    const double d = std::max<int32_t>(deadzone, 0);
    // A stick exactly on the deadzone edge stays centred, and so does any stick when the deadzone
    // reaches kAxisMax. Testing m against 0 also protects the division by m below.
    if (deadzone < kAxisMax && m != 0 && d < m) {
        const double t = std::clamp((std::min(m, kAxisMaxD) - d) / (kAxisMaxD - d), 0.0, 1.0);
        // The anti-deadzone is the output length just past the deadzone, and full travel still
        // ends at 32767. Capping m matters on diagonals: 32767 on both axes has a length near
        // 46340, and each axis comes out as 23170, byte 218.
        const double scale = ((kAxisMaxD - a) * t + a) / m;
        const auto to_byte = [&](double v) {
            // The clamp keeps the shifted value within -128 to 127, so adding the bias cannot wrap
            // the byte. The shift rounds down, so -23170 becomes -91 and gives 37.
            const long r = std::clamp<long>(std::lround(v * scale), INT16_MIN, INT16_MAX);
            return static_cast<uint8_t>((r >> kStickShift) + kStickBias);
        };
        bx = to_byte(xs);
        by = to_byte(ys);
    }
    if (out_x != nullptr) *out_x = bx;
    if (out_y != nullptr) *out_y = by;
}

// player_number is one-based, as the key bindings expect, while slots count from 0. A slot with no
// source, or a gamepad slot without an open device, stays centred.
void pad_sticks_for(const PlayerInput& p, int player_number, uint8_t sticks[4]) {
    centre(sticks);
    if (p.source == kPlayerSourceKeyboard) {
        psx_keybinds_sticks(pad_keyboard_state(), player_number, sticks);
        return;
    }
    if (p.source != kPlayerSourceGamepad || p.gamepad == nullptr) return;
    const ControllerMap& map = controller_map_for(p);
    const int32_t dz = player_deadzone(p);
    stick_from_gamepad(map, p.gamepad, kMapLsUp, 0, dz, &sticks[0], &sticks[1]);
    stick_from_gamepad(map, p.gamepad, kMapRsUp, kRightX, dz, &sticks[2], &sticks[3]);
}

bool dev_any_input_enabled() {
    static PlatformEnvCached<bool> on;
    return on.get([] {
        const auto text = fenwarp_switch::PSX_DEV_INPUT();
        if (!text) return false;
        const std::string v = FenwarpV4::normalize_launcher_device(*text);
        return v == "1" || v == "on" || v == "yes" || v == "true";
    });
}

void dev_any_controller_sticks(uint8_t sticks[4]) {
    dev_for_each_gamepad([&](SDL_Gamepad* gamepad) {
        for (int pair = 0; pair < 2; ++pair) {
            uint8_t x, y;
            psx_stick_to_dualshock(SDL_GetGamepadAxis(gamepad, pair * 2),
                                   SDL_GetGamepadAxis(gamepad, pair * 2 + 1), controller_deadzone,
                                   controller_anti_deadzone, &x, &y);
            // An idle gamepad must not wipe what another one wrote. Among several deflected sticks
            // the last gamepad wins, and x and y are taken as a pair.
            if (x == kStickCentre && y == kStickCentre) continue;
            sticks[pair * 2] = x;
            sticks[pair * 2 + 1] = y;
        }
    });
}

// Returns 1 with a filled frame, or 0 when the slot has no input. An empty slot still gets a
// released, centred frame, but a null pad or a slot out of range returns before anything is
// written.
int capture_pad_slot_view(int slot, PsxNetPad* pad, bool neutral, bool want_sticks) {
    if (pad == nullptr || slot < 0 || slot >= kPlayerCount) return 0;
    const bool ui_capture = psx_host_ui_capture_active() != 0;
    *pad = PsxNetPad{kPadReleasedWord,
                     kStickCentre,
                     kStickCentre,
                     kStickCentre,
                     kStickCentre,
                     kPadTypeDigital,
                     0};
    const PlayerInput& p = g_players[slot];
    const bool dev = slot == 0 && dev_any_input_enabled();
    if (!dev && p.source == kPlayerSourceNone) return 0;
    const PadSources sources{static_cast<uint8_t>(p.source != kPlayerSourceNone), 1,
                             static_cast<uint8_t>(dev)};
    const int player_number = slot + 1;

    int configured;
    // A live pad in configuration mode is sampled as analog even if its analog mode is off.
    if (live_pad_mode(slot))
        configured = sio_get_pad_analog(slot) == PAD_MODE_ANALOG || sio_get_pad_config_mode(slot)
                         ? kPadModeAnalog
                         : kPadModeDigital;
    else
        configured = multitap_digital_only() ? kPadModeDigital : p.pad_mode;
    uint8_t sticks[kStickAxes];
    centre(sticks);
    // The sticks are also needed for a policy's query, even when the configured mode is digital.
    if (configured == kPadModeAnalog || p.wheel || want_sticks ||
        g_host_pad_mode.mod_controller_policy[slot].callback != nullptr)
        pad_sticks_for(p, player_number, sticks);

    // The policy needs buttons before the mode is known, so this first read leaves out stick axes.
    // The buttons that go into the frame are read again below with the resolved mode.
    const uint16_t first = read_buttons(p, slot, true);
    const int mode =
        controller_policy_resolve_mode(slot, player_number, configured, sources, p, first, sticks);
    const uint8_t type = pad_type_for(p, mode);
    // Comes after the mode is resolved, so a neutral frame keeps the pad type the game would
    // otherwise see and only the input disappears.
    if (neutral || ui_capture) {
        pad->type = type;
        pad->present = 1;
        return 1;
    }
    const bool analog = p.wheel || want_sticks || mode == kPadModeAnalog;
    const uint8_t* keys = pad_keyboard_state();
    uint16_t buttons = read_buttons(p, slot, analog);
    // With active-low words AND adds presses: 0xFFEF and 0xFFF7 give 0xFFE7, both buttons down.
    // The keyboard therefore plays alongside the slot's gamepad.
    buttons &= psx_keybinds_pad_word(keys, player_number);
    if (dev)
        dev_for_each_gamepad([&](SDL_Gamepad* gamepad) {
            buttons &= controller_pad_buttons(controller_map_for(dev_slot_for(gamepad)), gamepad,
                                              analog, controller_deadzone, 0);
        });
    if (want_sticks || mode == kPadModeAnalog) {
        psx_keybinds_sticks(keys, player_number, sticks);
        if (dev) dev_any_controller_sticks(sticks);
    }
    // Sticks read only for the policy must not leak into a frame that ended up digital.
    if (mode != kPadModeAnalog && !want_sticks && !p.wheel) centre(sticks);
    pad->buttons = buttons;
    pad->lx = sticks[0];
    pad->ly = sticks[1];
    pad->rx = sticks[2];
    pad->ry = sticks[3];
    // Asked a second time, so a capture that began while the devices were being read still yields
    // a released frame.
    if (psx_host_ui_capture_active()) {
        pad->buttons = kPadReleasedWord;
        pad->lx = pad->ly = pad->rx = pad->ry = kStickCentre;
    }
    pad->type = type;
    pad->present = 1;
    return 1;
}

void sample_pad_into_sio(int pad_override) {
    // An explicit override wins; the self-check's own word is tried only when there is none.
    if (pad_override < 0) {
        uint16_t word = 0;
        if (psx_selfcheck_mash_override(&word)) pad_override = word;
    }
    if (pad_override >= 0) {
        psx_local_mouse_reset();
        apply_input_override_to_sio(pad_override);
        return;
    }
    const int consumer_frame = psx_start_consumer_offline_frame();
    PsxNetPad frame{};
    // If the resolver yields no frame, nothing is written to the port and nothing is noted for
    // this frame.
    if (!pad_ext_resolve(pad_ext_host_table(), 0, &frame)) return;
    if (live_pad_mode(0))
        psx_pad_update_input(0, &frame);
    else
        psx_pad_apply_to_sio(0, &frame);
    psx_selfcheck_note_pad(0, frame.buttons, frame.lx, frame.ly, frame.rx, frame.ry, frame.type);
    psx_start_consumer_note(0, consumer_frame, frame.buttons);
    const int start = (frame.buttons & kPadStart) == 0 ? 1 : 0;
    psx_start_bisect_log("offline", consumer_frame, start, start, start,
                         (sio_get_pad_buttons_slot(0) & kPadStart) == 0 ? 1 : 0, 1, 0, 0);
}

void apply_input_override_to_sio(int word) {
    const auto w = static_cast<uint16_t>(word);
    sio_set_pad_state_slot(0, w);
    // A port without a source counts as analog when dev input is enabled; in other cases the
    // player's configured mode applies.
    const PlayerInput& p = g_players[0];
    int mode =
        p.source != kPlayerSourceNone || !dev_any_input_enabled() ? p.pad_mode : kPadModeAnalog;
    if (g_host_pad_mode.mod_controller_policy[0].callback != nullptr) {
        PadPolicyQuery q{};
        q.size = kPolicyQuerySize;
        q.player_number = 1;
        q.slot = 0;
        q.configured_mode = q.mode = policy_query_mode(mode);
        // An override has no real stick, so the policy sees d-pad activity only, with centred
        // sticks and left_stick_active at 0.
        q.dpad_active = (w & kDpadBits) != kDpadBits ? 1 : 0;
        q.buttons = w;
        q.left_x = q.left_y = q.right_x = q.right_y = kStickCentre;
        mode = policy_ask(q, mode);
    }
    uint8_t x = kStickCentre, y = kStickCentre;
    // In analog mode the d-pad also steers the left stick: word 0xFFDF, Right alone, gives x = 255
    // with y centred. Right beats left and down beats up.
    if (mode == kPadModeAnalog) {
        if (!(w & kPadRight))
            x = kStickMax;
        else if (!(w & kPadLeft))
            x = kStickMin;
        if (!(w & kPadDown))
            y = kStickMax;
        else if (!(w & kPadUp))
            y = kStickMin;
    }
    sio_set_pad_sticks(0, x, y, kStickCentre, kStickCentre);
    const uint8_t type = pad_type_for(p, mode);
    sio_request_pad_type(0, type);
    // An override is this frame's input like any other: the self-check replays it.
    psx_selfcheck_note_pad(0, w, x, y, kStickCentre, kStickCentre, type);
}

// A negative word releases port 2 once, and only if an earlier call drove it, so a port this
// function never touched is left alone. The port stays connected after the release.
void apply_input_override_port2(int word) {
    if (word >= 0) {
        g_host_pad_sample.port2_driven = true;
        if (!sio_get_pad_connected(1)) {
            sio_set_pad_connected(1, 1);
            sio_set_pad_analog(1, 0, kStickCentre, kStickCentre, kStickCentre, kStickCentre);
        }
        sio_set_pad_state_slot(1, static_cast<uint16_t>(word));
    } else if (g_host_pad_sample.port2_driven) {
        sio_set_pad_state_slot(1, kPadReleasedWord);
        g_host_pad_sample.port2_driven = false;
    }
}

// Writes button words only and leaves sticks alone. Sampling sets port 1's word too, so the hold
// has to be applied after it to last. Port 2 is connected only when a second word was given.
void env_pad_hold_apply() {
    const HoldPads h = hold_pads();
    if (h.count == 0) return;
    sio_set_pad_state_slot(0, static_cast<uint16_t>(h.words[0]));
    if (h.count < 2) return;
    sio_set_pad_connected(1, 1);
    sio_set_pad_state_slot(1, static_cast<uint16_t>(h.words[1]));
}

// Armed at tick 1000, the guard holds until 1090 whatever happens, then until 1700 at the latest
// while something is held. Arming again restarts both times.
void savestate_input_guard_arm() {
    const uint64_t now = SDL_GetTicks();
    g_host_pad_sample.guard_min_end = now + kGuardMinMs;
    g_host_pad_sample.guard_max_end = now + kGuardMaxMs;
    psx_local_mouse_reset();
}

void savestate_input_guard_disarm() {
    g_host_pad_sample.guard_min_end = g_host_pad_sample.guard_max_end = 0;
}

// The first query after 90 ms that finds nothing held ends the guard for good, so a later press
// inside the 700 ms window passes through. Asking therefore changes state, and guard_max_end at 0
// means disarmed.
int savestate_input_guard_active() {
    if (g_host_pad_sample.guard_max_end == 0) return 0;
    const uint64_t now = SDL_GetTicks();
    if (now < g_host_pad_sample.guard_min_end) return 1;
    if (now < g_host_pad_sample.guard_max_end && (guard_keys_held() || guard_buttons_held()))
        return 1;
    savestate_input_guard_disarm();
    return 0;
}

void input_mods_state_reset() {
    // -1 means no override. Any other value, 0 included, would stop live_pad_mode from treating
    // the pad as live.
    g_host_pad_mode.mod_controller_mode_override[0] = -1;
    mod_controller_source_reset();
    mod_pad_transform_reset();
    g_host_hotkey_pads.direct_shortcut_allowed = 0;
    g_host_frame.p1_claimed_buttons = 0;
    // The empty policy has a null callback, which every policy test here reads as none installed.
    g_host_pad_mode.mod_controller_policy[0] = ModControllerPolicy{};
    psx_local_mouse_clear();
    psx_keybinds_clear_session_players();
}
