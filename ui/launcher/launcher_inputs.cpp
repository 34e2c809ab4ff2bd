/*
 * Applies the user's choices for memory cards, controllers, mouse, gyro and bindings to the
 * LauncherModel, which holds all the state. Public functions accept a null model, and bad values
 * are clamped or ignored. Rebinding takes two steps: a begin function records the target, then a
 * set_captured function stores the key or pad code there. Storing does not end the capture;
 * launcher_model_cancel_capture does, while launcher_model_map_all_advance moves a map-all run to
 * its next button.
 */
#include "launcher/launcher_inputs.h"

#include "launcher/launcher_card_format.h"
#include "launcher/launcher_text.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr int32_t kCardSlots = 2;
// The blocks a card preview shows when nothing can be inspected: 0, 2 and 5, then 0 and 3.
constexpr std::array<int32_t, 2> kPreviewMasks{37, 9};
constexpr int32_t kSourceNone = 0;
constexpr int32_t kSourceKeyboard = 1;
constexpr int32_t kSourceGamepad = 2;
constexpr int32_t kPadModeAnalog = 1;
constexpr int32_t kPadModeKeyboard = 2;
constexpr int32_t kButtonsWithoutProfile = 12;
constexpr int32_t kMultitapPlayers = 3;
constexpr int32_t kPlayersWithoutMultitap = 2;
constexpr int32_t kMaxDeadzone = 100;
constexpr float kMinMouseSensitivity = 0.01f;
constexpr float kMaxMouseSensitivity = 0.5f;
constexpr int32_t kMouseButtons = 3;
constexpr float kMinGyro = 0.25f;
constexpr float kMaxGyro = 4.0f;
constexpr int32_t kHotkeys = 20;
constexpr int32_t kCameraBinds = 12;
constexpr int32_t kPadButtons = 32;
constexpr int32_t kDirectPadBase = 1000;
constexpr const char* kGamepad = "Gamepad";
// The order in which map-all asks for the PlayStation pad's buttons: the D-pad, the left stick,
// Cross, Circle, Square, Triangle, the right stick, L1, L2, R1, R2, Start, Select, L3, R3.
constexpr std::array<int32_t, 24> kPsxGamepadBindOrder{
    0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

bool card_slot(const LauncherModel* m, int32_t slot) {
    return m && slot >= 0 && slot < kCardSlots;
}

// Players outside the range are clamped, not refused: -1 means the first player, and a number past
// the end means the last. The result can therefore index the per-player arrays without another
// check.
size_t player_index(int32_t player) {
    return static_cast<size_t>(std::clamp(player, 0, int32_t{kLauncherPlayers} - 1));
}

bool is_psx(const LauncherModel* m) {
    return m->profile && std::strcmp(m->profile->short_id, "psx") == 0;
}

// The cap at kLauncherButtons bounds the captures even when a profile declares more buttons.
int32_t button_limit(const LauncherModel* m) {
    if (!m->profile) return kButtonsWithoutProfile;
    return std::min(m->profile->button_count, int32_t{kLauncherButtons});
}

// Keeps the pad mode in step with the input source, so it must run after the source is stored. It
// does nothing where the mode is fixed or the profile has its own mode table, since that table's
// numbers have their own meaning. A source of none leaves the mode as it was.
void apply_pad_mode_rule(LauncherModel* m, size_t p) {
    if (!m->pad_mode_per_player || !m->pad_mode_free) return;
    if (m->profile && m->profile->pad_mode_count > 0) return;
    const int32_t source = m->settings.input_source[p];
    if (source == kSourceKeyboard) m->settings.pad_mode[p] = kPadModeKeyboard;
    if (source == kSourceGamepad) m->settings.pad_mode[p] = kPadModeAnalog;
}

// Clears the runtime index and label together with the saved slot and name, so neither half still
// points to the old pad. Saved slots count from 1, which leaves 0 for none.
void clear_gamepad(LauncherModel* m, size_t p) {
    m->gamepad_instance[p] = kLauncherNoGamepad;
    m->settings.gamepad_slot[p] = 0;
    m->gamepad_label[p][0] = '\0';
    m->settings.gamepad_name[p][0] = '\0';
}

// Points the capture at a player's button. The shortcut flag must be cleared here, or
// store_captured would take the button number for a shortcut index. Hotkey and camera captures end
// as well.
void start_capture(LauncherModel* m, int32_t button, int32_t slot, bool pad) {
    m->capture_active = 1;
    m->capture_button = button;
    m->capture_slot = slot;
    m->capture_accepts_mouse = 1;
    m->camera_capture_active = 0;
    m->capture_pad = pad ? 1 : 0;
    m->capture_shortcut = 0;
    m->hotkey_capture_active = 0;
}

// Starts a capture of `button` when it is within the limit; a refused gamepad capture still
// switches a running capture to gamepad input.
void begin_button_capture(LauncherModel* m, int32_t button, int32_t slot, bool pad) {
    if (button < 0 || button >= button_limit(m)) {
        if (pad && m->capture_active) m->capture_pad = 1;
        return;
    }
    start_capture(m, button, slot, pad);
}

// Asks about the player whose settings tab is open. A gamepad source without a stored name does
// not count, so map-all then asks for keys.
bool tab_player_uses_gamepad(const LauncherModel* m) {
    const size_t p = player_index(m->settings_tab);
    return m->settings.input_source[p] == kSourceGamepad && m->settings.gamepad_name[p][0];
}

// Shortcut captures write to tables shared by the players; button captures write to one player's
// table. That player is the one whose settings tab is open when the value arrives, not one
// recorded at the start. An index out of range stores nothing.
void store_captured(LauncherModel* m, int32_t value, bool pad) {
    RecompLauncherCSettings& s = m->settings;
    const int32_t b = m->capture_button;
    if (m->capture_shortcut) {
        if (b >= 0 && b < m->shortcut_count) (pad ? s.shortcut_pad : s.shortcut_key)[b] = value;
        return;
    }
    const int32_t limit = launcher_model_active_button_count(m, m->settings_tab);
    if (b < 0 || b >= limit) return;
    const size_t p = player_index(m->settings_tab);
    (pad ? s.pad_binding : s.key_binding)[p][b] = value;
}

} // namespace

// Both flags are cleared first, so a failed inspection cannot show the previous card's state as
// this one's. The old block mask may remain, but it is read only while `memcard_inspected` is set.
void lm_inspect_memcard(LauncherModel* m, int slot) {
    if (!card_slot(m, slot)) return;
    m->memcard_inspected[slot] = m->memcard_formatted[slot] = 0;
    const char* path = m->settings.memcard_path[slot];
    if (!m->memcard_inspect || !path[0]) return;
    RecompLauncherCMemcard card{};
    if (!m->memcard_inspect(path, &card)) return;
    uint16_t mask = 0;
    // Block b sets bit b, so used blocks 0, 2 and 5 give 1 + 4 + 32 = 37.
    for (size_t b = 0; b < kMemcardBlocks; ++b)
        if (card.block_used[b]) mask = static_cast<uint16_t>(mask | (1u << b));
    m->memcard_block_mask[slot] = mask;
    m->memcard_formatted[slot] = card.formatted ? 1 : 0;
    m->memcard_inspected[slot] = 1;
}

// The result is a bit mask of used blocks, not a count. An inspected card reports its real mask. A
// newly created card, or one that an available inspector could not read, reports 0. The preview
// masks appear only when there is no inspector and the card was not created here.
int32_t launcher_model_memcard_blocks_used(const LauncherModel* m, int32_t slot) {
    if (!card_slot(m, slot)) return 0;
    if (m->memcard_inspected[slot]) return m->memcard_block_mask[slot];
    if (m->memcard_created[slot] || m->memcard_inspect) return 0;
    return kPreviewMasks[static_cast<size_t>(slot)];
}

void launcher_model_set_memcard_path(LauncherModel* m, int32_t slot, const char* path) {
    if (!card_slot(m, slot)) return;
    // A path that does not fit would name another card: refused whole.
    if (path && std::strlen(path) >= kLauncherPathBytes) return;
    lm_copy_text(m->settings.memcard_path[slot], kLauncherPathBytes, path);
    // A chosen card is not a newly created one, so without an inspector the slot goes back to its
    // preview mask.
    m->memcard_created[slot] = 0;
    lm_inspect_memcard(m, slot);
}

void launcher_model_toggle_memcard(LauncherModel* m, int32_t slot) {
    if (card_slot(m, slot))
        m->settings.memcard_enabled[slot] = m->settings.memcard_enabled[slot] ? 0 : 1;
}

void launcher_model_new_memcard(LauncherModel* m, int32_t slot, const char* path) {
    if (!card_slot(m, slot) || !lm_given(path)) return;
    // The card is only made where the slot can remember it.
    if (std::strlen(path) >= kLauncherPathBytes) return;
    // A nonzero result means the card file was not made, so the slot keeps its old path and flags.
    if (recompui_memcard_format_file(path) != 0) return;
    lm_copy_text(m->settings.memcard_path[slot], kLauncherPathBytes, path);
    lm_inspect_memcard(m, slot);
    // Without an inspector, this flag makes the new card show as empty instead of with the preview
    // blocks.
    m->memcard_created[slot] = 1;
}

bool launcher_model_multitap_available(const LauncherModel* m) {
    return m && m->player_count >= kMultitapPlayers && is_psx(m);
}

bool launcher_model_multitap_enabled(const LauncherModel* m) {
    return launcher_model_multitap_available(m) && m->settings.multitap;
}

// Switching off leaves two players, so an open tab beyond them must move back. Tabs count from 0:
// with tab 2 open and the limit at 2, the tab becomes 1.
void launcher_model_toggle_multitap(LauncherModel* m) {
    if (!launcher_model_multitap_available(m)) return;
    m->settings.multitap = m->settings.multitap ? 0 : 1;
    const int32_t limit = m->settings.multitap
                              ? std::min(m->player_count, int32_t{kLauncherPlayers})
                              : kPlayersWithoutMultitap;
    if (m->settings_tab >= limit) m->settings_tab = limit - 1;
}

// A PlayStation game for three or more players shows two until the multitap is on. Other consoles
// show their full player count, held between 1 and kLauncherPlayers.
int32_t launcher_model_visible_player_count(const LauncherModel* m) {
    if (!m) return 1;
    const int32_t players = std::clamp(m->player_count, 1, int32_t{kLauncherPlayers});
    if (is_psx(m) && players >= kMultitapPlayers && !m->settings.multitap)
        return kPlayersWithoutMultitap;
    return players;
}

// Analog pads on the multitap are ruled out only when the pad mode is fixed and its default is
// kPadModeKeyboard. A free mode, or another default, allows them.
bool launcher_model_multitap_analog_available(const LauncherModel* m) {
    return launcher_model_multitap_available(m) &&
           !(!m->pad_mode_free && m->default_pad_mode == kPadModeKeyboard);
}

bool launcher_model_multitap_analog_enabled(const LauncherModel* m) {
    return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog;
}

void launcher_model_toggle_multitap_analog(LauncherModel* m) {
    if (launcher_model_multitap_analog_available(m))
        m->settings.multitap_analog = m->settings.multitap_analog ? 0 : 1;
}

bool launcher_model_virtual_stylus_available(const LauncherModel* m) {
    return m && m->offer_virtual_stylus;
}

// Zero counts as on, and only negative values are off. Toggling from 0 therefore stores -1, and
// toggling again stores 1.
bool launcher_model_virtual_stylus_enabled(const LauncherModel* m) {
    return launcher_model_virtual_stylus_available(m) && m->settings.virtual_stylus >= 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel* m) {
    if (launcher_model_virtual_stylus_available(m))
        m->settings.virtual_stylus = m->settings.virtual_stylus >= 0 ? -1 : 1;
}

// The order is none, keyboard, gamepad, then none again; an unknown value also goes to none. The
// stored gamepad index and name are not touched here.
void launcher_model_cycle_player_src(LauncherModel* m, int32_t player) {
    if (!m) return;
    const size_t p = player_index(player);
    int32_t& source = m->settings.input_source[p];
    source = source == kSourceNone       ? kSourceKeyboard
             : source == kSourceKeyboard ? kSourceGamepad
                                         : kSourceNone;
    apply_pad_mode_rule(m, p);
}

// Assigns a device to a player. Gamepad index 0 is saved as slot 1, because slot 0 means none. A
// missing label is shown as "Gamepad", but the name is stored as given, since
// tab_player_uses_gamepad tests it. Any other source clears the gamepad details.
void launcher_model_set_source(LauncherModel* m, int32_t player, int32_t type,
                               int32_t gamepad_index, const char* label, const char* name) {
    if (!m) return;
    const size_t p = player_index(player);
    m->settings.input_source[p] = std::clamp(type, kSourceNone, kSourceGamepad);
    if (m->settings.input_source[p] == kSourceGamepad) {
        m->gamepad_instance[p] = gamepad_index;
        m->settings.gamepad_slot[p] = gamepad_index + 1;
        lm_copy_text(m->gamepad_label[p], kLauncherGamepadLabelBytes,
                     lm_given(label) ? label : kGamepad);
        lm_copy_text(m->settings.gamepad_name[p], kGamepadNameBytes, name);
    } else {
        clear_gamepad(m, p);
    }
    // This comes last because the rule reads the source stored above.
    apply_pad_mode_rule(m, p);
}

void launcher_model_set_pad_mode(LauncherModel* m, int32_t player, int32_t mode) {
    if (!m || !m->pad_mode_per_player || !m->pad_mode_free) return;
    const size_t entry = player <= 0 ? 0 : 1;
    if (m->profile && m->profile->pad_mode_count > 0) {
        // The table's modes are numbered from 1.
        if (mode < 1 || mode > m->profile->pad_mode_count) return;
        m->settings.pad_mode[entry] = mode;
        return;
    }
    mode = std::clamp(mode, kPadModeAnalog, kPadModeKeyboard);
    // A player on the keyboard can't be given the analog mode; the request is ignored and the old
    // mode stays. Other sources accept either mode.
    if (mode == kPadModeKeyboard || m->settings.input_source[entry] != kSourceKeyboard)
        m->settings.pad_mode[entry] = mode;
}

int32_t launcher_model_active_button_count(const LauncherModel* m, int32_t /*player*/) {
    if (!m || !m->profile) return kButtonsWithoutProfile;
    // Every mode of a console's pad-mode table has the console's full button count, so the
    // player's mode does not change the count.
    return std::clamp(m->profile->button_count, 0, int32_t{kLauncherButtons});
}

// Returns the value actually stored, so the caller can show it: 95 with a delta of 10 gives 100.
int32_t launcher_model_deadzone_delta(LauncherModel* m, int32_t player, int32_t delta) {
    if (!m) return 0;
    int32_t& value = m->settings.deadzone_pct[player_index(player)];
    value = std::clamp(value + delta, 0, kMaxDeadzone);
    return value;
}

void launcher_model_set_deadzone(LauncherModel* m, int32_t player, int32_t value) {
    if (m) m->settings.deadzone_pct[player_index(player)] = std::clamp(value, 0, kMaxDeadzone);
}

// The mouse belongs to the first player and goes with the keyboard source. Turning it on or off
// therefore selects the keyboard and drops that player's gamepad. The pad mode rule runs after the
// source is set.
void launcher_model_set_mouse_source(LauncherModel* m, int32_t on) {
    if (!m || !m->offer_mouse) return;
    m->settings.input_source[0] = kSourceKeyboard;
    clear_gamepad(m, 0);
    apply_pad_mode_rule(m, 0);
    m->settings.mouse_source = on ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value) {
    if (m)
        m->settings.mouse_sensitivity =
            std::clamp(value, kMinMouseSensitivity, kMaxMouseSensitivity);
}

void launcher_model_toggle_mouse_invert_x(LauncherModel* m) {
    if (m) m->settings.mouse_invert_x = m->settings.mouse_invert_x ? 0 : 1;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel* m) {
    if (m) m->settings.mouse_invert_y = m->settings.mouse_invert_y ? 0 : 1;
}

// Negative values are stored as -1, so a single value stands for them.
void launcher_model_set_mouse_bind(LauncherModel* m, int32_t button, int32_t value) {
    if (m && button >= 0 && button < kMouseButtons)
        m->settings.mouse_bind[button] = value < 0 ? -1 : value;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value) {
    if (m && m->offer_gyro) m->settings.gyro_sensitivity = std::clamp(value, kMinGyro, kMaxGyro);
}

// Turning the skip off takes effect at once. Turning it on only opens the confirmation, and the
// setting changes in launcher_model_skip_confirm; cancelling leaves it as it was.
void launcher_model_request_skip_toggle(LauncherModel* m) {
    if (!m) return;
    if (m->settings.skip_launcher)
        m->settings.skip_launcher = 0;
    else
        m->skip_confirm_open = 1;
}

void launcher_model_skip_confirm(LauncherModel* m) {
    if (!m) return;
    m->settings.skip_launcher = 1;
    m->skip_confirm_open = 0;
}

void launcher_model_skip_cancel(LauncherModel* m) {
    if (m) m->skip_confirm_open = 0;
}

void launcher_model_begin_capture(LauncherModel* m, int32_t button) {
    if (m) begin_button_capture(m, button, 0, false);
}

// A slot other than 1 counts as slot 0.
void launcher_model_begin_capture_slot(LauncherModel* m, int32_t button, int32_t slot) {
    if (m) begin_button_capture(m, button, slot == 1 ? 1 : 0, false);
}

void launcher_model_begin_pad_capture(LauncherModel* m, int32_t button) {
    if (m) begin_button_capture(m, button, 0, true);
}

// Starts at the first entry of kPsxGamepadBindOrder, which only suits the PlayStation profile, so
// other consoles are refused. The device of the open tab's player decides whether a key or a pad
// input is awaited.
void launcher_model_begin_map_all(LauncherModel* m) {
    if (!m || !is_psx(m)) return;
    m->map_all_active = 1;
    m->map_all_pad = 0;
    m->map_all_index = 0;
    begin_button_capture(m, kPsxGamepadBindOrder[0], 0, tab_player_uses_gamepad(m));
}

// Moves to the next button without checking that the last one was stored. From index 3 it goes to
// entry 4, which is button 16. After index 23, the last of the 24 entries, it ends both the run
// and the capture.
void launcher_model_map_all_advance(LauncherModel* m) {
    if (!m || !m->map_all_active) return;
    const int32_t old = m->map_all_index++;
    if (old + 1 >= static_cast<int32_t>(kPsxGamepadBindOrder.size())) {
        m->map_all_active = m->map_all_pad = 0;
        m->map_all_index = 0;
        m->capture_active = m->capture_pad = 0;
        return;
    }
    // The device is checked again at each step, so a source changed during the run applies from
    // the next button.
    m->map_all_pad = tab_player_uses_gamepad(m) ? 1 : 0;
    begin_button_capture(m, kPsxGamepadBindOrder[static_cast<size_t>(old + 1)], 0,
                         m->map_all_pad != 0);
}

// `capture_button` holds a shortcut index here, and `capture_shortcut` tells store_captured to
// read it that way. The index is checked against the shortcut count, not the console's button
// count.
void launcher_model_begin_assist_capture(LauncherModel* m, int32_t shortcut, int32_t pad) {
    if (!m || shortcut < 0 || shortcut >= m->shortcut_count) return;
    m->capture_active = 1;
    m->capture_shortcut = 1;
    m->hotkey_capture_active = 0;
    m->capture_pad = pad ? 1 : 0;
    m->capture_button = shortcut;
    m->capture_slot = 0;
}

// A key that arrives while a pad input is awaited is dropped, and launcher_model_set_captured_pad
// does the reverse. This keeps key codes out of the pad tables and pad codes out of the key
// tables.
void launcher_model_set_captured_key(LauncherModel* m, int32_t key) {
    if (m && m->capture_active && !m->capture_pad) store_captured(m, key, false);
}

void launcher_model_set_captured_pad(LauncherModel* m, int32_t code) {
    if (m && m->capture_active && m->capture_pad) store_captured(m, code, true);
}

// Builds the code to store for a pad button. Ordinary shortcuts use the button number plus 1, so
// button 0 gives 1 and 0 is left for a refused button. The direct shortcut uses 1000 plus the
// button's bit: button 3 gives 1000 + 8 = 1008.
int32_t launcher_model_assist_pad_button_capture_binding(const LauncherModel* m, int32_t shortcut,
                                                         int32_t button) {
    if (!m || button < 0 || button >= kPadButtons) return 0;
    if (shortcut == m->direct_shortcut_index)
        return kDirectPadBase + static_cast<int32_t>(1u << button);
    return button + 1;
}

// Map-all is stopped too, or a later advance would start capturing again. Bindings already stored
// stay.
void launcher_model_cancel_capture(LauncherModel* m) {
    if (!m) return;
    m->capture_active = m->capture_pad = m->capture_shortcut = 0;
    m->map_all_active = m->map_all_pad = 0;
    m->map_all_index = 0;
}

// Takes over from a running button or camera capture, so that the next input is meant for the
// hotkey. Indexes run from 0 to 19; others leave the running capture alone.
void launcher_model_begin_hk_capture(LauncherModel* m, int32_t hotkey) {
    if (!m || hotkey < 0 || hotkey >= kHotkeys) return;
    m->capture_active = m->camera_capture_active = 0;
    m->hotkey_capture_active = 1;
    m->hotkey_capture_index = hotkey;
}

void launcher_model_cancel_hk_capture(LauncherModel* m) {
    if (m) m->hotkey_capture_active = 0;
}

// Ends a button or hotkey capture before starting its own. Indexes from 0 to 11 are accepted, and
// a refused one changes nothing.
void launcher_model_begin_camera_capture(LauncherModel* m, int32_t bind) {
    if (!m || bind < 0 || bind >= kCameraBinds) return;
    m->capture_active = m->capture_pad = m->hotkey_capture_active = 0;
    m->camera_capture_active = 1;
    m->camera_capture_index = bind;
}

void launcher_model_cancel_camera_capture(LauncherModel* m) {
    if (m) m->camera_capture_active = 0;
}

// Works only when the model has the `bindings_file_owner` flag and default settings to copy from;
// otherwise the bindings stay. Both the key and the pad table are replaced whole, including
// entries beyond the console's button count.
void launcher_model_reset_player_bindings(LauncherModel* m, int32_t player) {
    if (!m || !m->bindings_file_owner || !m->default_settings) return;
    const size_t p = player_index(player);
    std::copy(std::begin(m->default_settings->key_binding[p]),
              std::end(m->default_settings->key_binding[p]), m->settings.key_binding[p]);
    std::copy(std::begin(m->default_settings->pad_binding[p]),
              std::end(m->default_settings->pad_binding[p]), m->settings.pad_binding[p]);
}

// The defaults come from the model itself, so default settings are not needed here. The tables are
// copied whole, whatever the shortcut count.
void launcher_model_reset_assist_bindings(LauncherModel* m) {
    if (!m) return;
    std::copy(std::begin(m->shortcut_default_key), std::end(m->shortcut_default_key),
              m->settings.shortcut_key);
    std::copy(std::begin(m->shortcut_default_pad), std::end(m->shortcut_default_pad),
              m->settings.shortcut_pad);
}
