/*
 * Drains the SDL event queue and turns key presses, pad buttons and device changes into host
 * actions. Each event is offered to the local mouse and the input sink first; what they leave
 * reaches the hotkey rules, which test a key in a fixed order and stop at the first match. The
 * result then decides whether the key is masked from the keyboard pad until it is released.
 * Leaving a netplay session ends the drain early with false, and the remaining events stay queued.
 */
#include "host/host_events.h"

#include "host/host_fps_telemetry.h"

#include "host/host_cadence.h"
#include "host/host_disc_tray.h"
#include "host/host_keymap.h"
#include "host/host_local_mouse.h"
#include "host/host_look.h"
#include "host/host_netplay_hooks.h"
#include "host/host_osd.h"
#include "host/host_pad_mode.h"
#include "host/host_pad_sample.h"
#include "host/host_players.h"
#include "host/host_runtime_menu.h"
#include "host/host_savestate_menu.h"
#include "host/host_turbo.h"
#include "host/host_window.h"
#include "host_base/host_services.h"
#include "host_base/host_session.h"
#include "host_base/host_volume.h"
#include "platform/platform_sdl3.h"
#include "psx/ports/host_exit.h"
#include "psx/ports/psx_netplay.h"
#include "savestate/api/psx_rewind.h"

#include <cstdio>

namespace {

constexpr Uint8 kPadModeButton = 15; // SDL's first miscellaneous button
// SDL keycodes for these keys equal their ASCII values, 27 for Escape and 99 for a lower-case c.
// Both are compared directly, outside the configurable keymap.
constexpr int32_t kKeyEscape = 27;
constexpr int32_t kKeyC = 99;
constexpr int kVolumeStep = 5;
constexpr int kQuickSlot = 12;
constexpr int kDiscMessageMs = 1500;
constexpr int kQuickConflictMs = 2000;
constexpr int kCaptureMarkMs = 2000;
constexpr int kScanlinesMs = 1200;
constexpr int kFullscreenMs = 1500;

// Having no window counts as having focus, so the pad mode toggle still works then.
bool window_has_focus_or_none() {
    return g_host_session.sdl_window == nullptr ||
           (SDL_GetWindowFlags(g_host_session.sdl_window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool matches(int action, const SDL_KeyboardEvent& key) {
    return host_keymap_match_event(action, key.keysym.sym, key.keysym.scancode, key.keysym.mod);
}

void toggle_window_mode() {
    const bool was_fullscreen = host_window_fullscreen_mode() != 0;
    // Going fullscreen uses the session's configured mode, or mode 1 if that is 0, so the toggle
    // has an effect even when the session is configured as windowed.
    const int mode =
        was_fullscreen ? 0 : (g_host_session.fullscreen != 0 ? g_host_session.fullscreen : 1);
    if (psx_window_fullscreen_set(g_host_session.sdl_window, &s_window_fullscreen, mode) != 0) {
        host_osd_push("Fullscreen change failed", kFullscreenMs);
        return;
    }
    // Reached only after a successful change; on failure the presentation cadence stays as it was.
    apply_present_cadence();
    log_present_cadence();
    host_osd_push(was_fullscreen ? "Windowed" : "Fullscreen", kFullscreenMs);
}

enum class KeyDown { kNotHotkey, kHandled, kLeave };

// The hotkey rules in order; the first that handles the key ends the event.
KeyDown key_down(const SDL_KeyboardEvent& key) {
    // False for auto-repeat, so holding a toggle key acts once. The volume rules, Ctrl+C and the
    // netplay Escape do not ask for it: a held volume key keeps moving by 5 per repeat.
    const bool fresh = key.repeat == 0;
    if (fresh && matches(kHostKeyAnalogMode, key) && window_has_focus_or_none()) {
        toggle_live_pad_mode(0);
        return KeyDown::kHandled;
    }
    // The menu is opened by the last operand, so it is not attempted while the savestate menu or
    // rewind is open. If it does not open, the key goes on to the rules below.
    if (fresh && matches(kHostKeyOpenLauncher, key) && !g_host_savestate_menu.open &&
        !psx_rewind_is_open() && psx_runtime_menu_open())
        return KeyDown::kHandled;
    if (key.keysym.sym == kKeyEscape && psx_netplay_active()) {
        host_netplay_hooks().soft_exit("netplay_escape");
        return KeyDown::kLeave;
    }
    if (fresh && matches(kHostKeyRewind, key)) {
        psx_local_mouse_reset();
        psx_rewind_toggle();
    } else if (fresh && matches(kHostKeySaveStateMenu, key)) {
        psx_local_mouse_reset();
        savestate_menu_toggle(static_cast<unsigned>(key.keysym.sym));
    } else if (key.keysym.sym == kKeyC && (key.keysym.mod & KMOD_CTRL) != 0) {
        host_osd_push(psx_disc_tray_cycle(0, kDiscTrayHotkeyReinsert) != 0
                          ? "Disc changes are unavailable in this game mode."
                          : "CD reinsert",
                      kDiscMessageMs);
    } else if (fresh && (matches(kHostKeyQuickSave, key) || matches(kHostKeyQuickLoad, key))) {
        // When one key is bound to both actions neither runs, since guessing could overwrite the
        // slot that was meant to be loaded.
        if (matches(kHostKeyQuickSave, key) && matches(kHostKeyQuickLoad, key))
            host_osd_push("Quick save/load bindings conflict", kQuickConflictMs);
        else
            savestate_submit_slot(kQuickSlot, matches(kHostKeyQuickSave, key) ? 1 : 0);
    } else if (fresh && matches(kHostKeyTurboToggle, key)) {
        fast_forward_toggle_flip();
    } else if (fresh && matches(kHostKeyCaptureMark, key)) {
        host_osd_push("Capture mark needs a debug-tools build", kCaptureMarkMs);
    } else if (fresh && matches(kHostKeyDisplayPerf, key)) {
        fps_telemetry_toggle();
    } else if (fresh && matches(kHostKeyScanlines, key)) {
        psx_video_set_scanlines(!g_video_scanlines, g_video_scanline_strength);
        // Reads the flag after the setter has run, so the message shows the resulting state.
        host_osd_push(g_video_scanlines ? "Scanlines on" : "Scanlines off", kScanlinesMs);
    } else if (matches(kHostKeyVolumeUp, key)) {
        host_volume_adjust(kVolumeStep);
    } else if (matches(kHostKeyVolumeDown, key)) {
        host_volume_adjust(-kVolumeStep);
    } else if (fresh && matches(kHostKeyFullscreen, key)) {
        toggle_window_mode();
    } else {
        return KeyDown::kNotHotkey;
    }
    return KeyDown::kHandled;
}

// Compares the instance id, so the same button on another connected pad does not switch player 1's
// mode.
bool is_player1_gamepad(SDL_JoystickID instance) {
    const PlayerInput& p = g_players[0];
    return p.source == kPlayerSourceGamepad && p.gamepad != nullptr && p.open_instance == instance;
}

} // namespace

// Returns whether the event was a device change. On removal, player 1 is closed if its own pad
// went away, or on the removal of any pad when the caller asks for that; closing comes before the
// refresh so that the device list is rebuilt without the old handle in use.
bool host_event_device_change(const SDL_Event& event, bool any_removal_closes_player) {
    if (event.type == SDL_CONTROLLERDEVICEADDED) {
        refresh_player_devices();
        return true;
    }
    if (event.type != SDL_CONTROLLERDEVICEREMOVED) return false;
    if (any_removal_closes_player || g_players[0].open_instance == event.cdevice.which)
        close_player(g_players[0]);
    refresh_player_devices();
    return true;
}

bool drain_host_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // Seen before anything may take the event, so that no release leaves a key masked.
        if (event.type == SDL_KEYUP) pad_keyboard_unmask(event.key.keysym.scancode);
        // An event taken here skips everything below, so a key press claimed by the sink triggers
        // no hotkey and leaves the pad mask unchanged.
        if (psx_local_mouse_event(&event) || psx_host_input_sink_dispatch(&event)) continue;
        switch (event.type) {
        case SDL_QUIT:
            // During netplay, closing the window ends the session through the hook and returns to
            // the caller instead of taking the window-close exit.
            if (psx_netplay_active()) {
                host_netplay_hooks().soft_exit("sdl_window_close");
                return false;
            }
            host_exit_window_close();
        case SDL_CONTROLLERBUTTONDOWN:
            if (event.cbutton.button == kPadModeButton && window_has_focus_or_none() &&
                is_player1_gamepad(event.cbutton.which))
                toggle_live_pad_mode(0);
            break;
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
            host_event_device_change(event, false);
            break;
        case SDL_KEYDOWN: {
            // Auto-repeats of a held toggle come back as kNotHotkey, because the toggle rules want
            // a fresh press. They must not lift the mask, or the held key would start acting as a
            // pad button.
            const KeyDown result = key_down(event.key);
            if (result == KeyDown::kLeave) return false;
            // The hotkey's key is not also a pad button while it stays held.
            if (result == KeyDown::kHandled)
                pad_keyboard_mask(event.key.keysym.scancode);
            else if (event.key.repeat == 0) // pressed anew: its release went to another loop
                pad_keyboard_unmask(event.key.keysym.scancode);
            break;
        }
        default:
            break;
        }
    }
    return true;
}
