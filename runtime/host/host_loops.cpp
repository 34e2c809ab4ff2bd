/*
 * Blocks the host frame while a host pause, rewind or the runtime menu is active, and keeps the
 * process responsive meanwhile. Each loop goes through host_loop_enter, then repeats passes of
 * events, input, a redraw of the held picture and host_loop_pass_end until its own open condition
 * turns false. The leaving call has to match the entry: loops entered with pause_audio true end in
 * host_resume_reset, which unpauses the audio device, while the rewind loop enters with false and
 * ends in host_loop_leave_menu, which leaves audio alone. Navigation is read from player 1 alone,
 * g_players[0].
 */
#include "host/host_loops.h"

#include "host/host_dynres_sample.h"

#include "debug/debug_server.h"
#include "gl/gl_renderer.h"
#include "host/host_events.h"
#include "host/host_frame.h"
#include "host/host_input_map.h"
#include "host/host_jogcon.h"
#include "host/host_keybinds.h"
#include "host/host_keymap.h"
#include "host/host_local_mouse.h"
#include "host/host_osd.h"
#include "host/host_pad_sample.h"
#include "host/host_present.h"
#include "host/host_runtime_menu.h"
#include "host_base/host_menu_host.h"
#include "host_base/host_services.h"
#include "host_base/host_session.h"
#include "platform/platform_sdl3.h"
#include "psx/core/psx_starvation.h"
#include "psx/ports/debug_host_hooks.h"
#include "psx/ports/host_exit.h"
#include "psx/spu/sdl_audio.h"
#include "savestate/api/psx_rewind.h"

namespace {

constexpr uint32_t kPassDelayMs = 8;
constexpr uint32_t kHeadlessPassDelayMs = 1;
// About half of the axis range of -32768..32767, so a worn or slightly tilted stick does not
// navigate. The comparisons are strict: 16000 itself is still neutral.
constexpr int kStickThreshold = 16000;
// Pad words are active low: a cleared bit is a held button, so all ones means nothing is pressed.
constexpr uint16_t kPadReleased = 0xFFFF;
constexpr uint16_t kPadRight = 0x20;
constexpr uint16_t kPadLeft = 0x80;
constexpr uint16_t kPadCross = 0x4000;
constexpr uint16_t kRewindCancelBits = 0x2005; // circle, select, R3
constexpr SDL_Keycode kKeyBackspace = 8;
constexpr SDL_Keycode kKeyReturn = 13;
constexpr SDL_Keycode kKeyEscape = 27;
constexpr SDL_Keycode kKeySpace = 32;
constexpr int kPlayerNumber = 1;
constexpr uint32_t kOpaqueBlack = 0xFF;

// The gamepad buttons the runtime menu reads, in SDL's numbering.
enum MenuButton : int {
    kButtonSouth = 0,
    kButtonEast = 1,
    kButtonBack = 4,
    kButtonLeftStick = 7,
    kButtonUp = 11,
    kButtonDown = 12,
    kButtonLeft = 13,
    kButtonRight = 14,
};
struct MenuButtonCode {
    int button;
    unsigned code;
};
// runtime_menu_host_loop keeps its previous-state array by index into this table, so that array is
// sized from kMenuButtonCount and follows when a row is added.
constexpr MenuButtonCode kMenuButtons[] = {
    {kButtonEast, kRuntimeMenuBack},   {kButtonUp, kRuntimeMenuUp},
    {kButtonDown, kRuntimeMenuDown},   {kButtonLeft, kRuntimeMenuLeft},
    {kButtonRight, kRuntimeMenuRight}, {kButtonSouth, kRuntimeMenuAccept},
};
constexpr int kMenuButtonCount = sizeof kMenuButtons / sizeof kMenuButtons[0];

// True when at least one of the bits is held, not necessarily all. With word 0xFFDF the complement
// has 0x20 set, so kPadRight counts as pressed; with 0xFFFE a test against 0x2005 succeeds through
// bit 0 alone.
bool pad_pressed(uint16_t word, uint16_t bits) {
    return (~word & bits) != 0;
}

bool keys_held(std::initializer_list<SDL_Scancode> codes) {
    const uint8_t* keys = pad_keyboard_state();
    // Without a keyboard state array every key counts as up, and the lookup below is not reached.
    if (keys == nullptr) return false;
    for (const SDL_Scancode c : codes)
        if (keys[c]) return true;
    return false;
}

// Does nothing unless an effect is marked as playing. The playing flag and the remembered effect
// are cleared even when the backend has no stop entry.
void stop_jogcon_effect() {
    PlayerInput& p = g_players[0];
    if (!p.jogcon_ffb_playing) return;
    const JogconFfbBackend backend = psx_jogcon_haptic_backend(&p);
    if (backend.stop != nullptr) backend.stop(backend.state);
    p.jogcon_ffb_playing = 0;
    p.jogcon_last_ffb = {};
}

// A key of the runtime menu: its navigation code, or -1.
int menu_code_for_key(SDL_Keycode key) {
    switch (key) {
    case kKeyBackspace:
    case kKeyEscape:
        return kRuntimeMenuBack;
    case kKeyReturn:
    case kKeySpace:
        return kRuntimeMenuAccept;
    case SDLK_RIGHT:
        return kRuntimeMenuRight;
    case SDLK_LEFT:
        return kRuntimeMenuLeft;
    case SDLK_DOWN:
        return kRuntimeMenuDown;
    case SDLK_UP:
        return kRuntimeMenuUp;
    default:
        return -1;
    }
}

// SDL answers false for a missing gamepad, so callers need no check of their own when player 1 has
// no pad open.
bool p1_button(int button) {
    return SDL_GetGamepadButton(g_players[0].gamepad, button);
}

} // namespace

bool runtime_menu_chord_was = false;

void host_loop_enter(bool pause_audio) {
    psx_local_mouse_begin(g_host_session.sdl_window, false);
    psx_local_mouse_reset();
    debug_host_hooks().freeze_set_paused(1);
    if (pause_audio)
        psx_sdl_audio_set_paused(g_sdl_audio.sdl_audio_device, 1);
    else
        stop_jogcon_effect();
}

void host_loop_pass_end() {
    starvation_watchdog_heartbeat();
    // Polled on each pass because the host frame does not return while a loop runs; a debug client
    // could not otherwise end a pause it holds.
    debug_server_poll();
    SDL_Delay(g_host_session.headless ? kHeadlessPassDelayMs : kPassDelayMs);
}

bool host_loop_common_event(const SDL_Event& event) {
    if (event.type == SDL_QUIT) {
        // Closing the menu first makes the condition of runtime_menu_host_loop false, so that loop
        // can end after the current pass.
        if (psx_runtime_menu_is_open()) psx_runtime_menu_close();
        host_exit_window_close();
    }
    return host_event_device_change(event, true);
}

void host_loop_leave_menu() {
    debug_host_hooks().freeze_set_paused(0);
    psx_local_mouse_reset();
    savestate_input_guard_arm();
}

void host_resume_reset() {
    psx_sdl_audio_set_paused(g_sdl_audio.sdl_audio_device, 0);
    debug_host_hooks().freeze_set_paused(0);
    present_session_reset();
    g_sdl_audio.g_audio_cycle_resync = true;
    dynres_hold_after_load();
    psx_local_mouse_reset();
    savestate_input_guard_arm();
}

uint16_t host_loop_pad_word() {
    const PlayerInput& p = g_players[0];
    // A gamepad player whose pad is not open fails this test and the keyboard test too, and so
    // falls through to the released word instead of reading a null pad.
    if (p.source == kPlayerSourceGamepad && p.gamepad != nullptr)
        return controller_pad_buttons(controller_map_for(p), p.gamepad, true, player_deadzone(p),
                                      g_host_frame.p1_claimed_buttons);
    if (p.source == kPlayerSourceKeyboard)
        return psx_keybinds_pad_word(pad_keyboard_state(), kPlayerNumber);
    return kPadReleased;
}

// Unlike the pad word this ignores the player's source setting: a keyboard player with a gamepad
// open can still navigate with the stick.
int host_loop_stick_x() {
    return g_players[0].gamepad != nullptr
               ? SDL_GetGamepadAxis(g_players[0].gamepad, SDL_CONTROLLER_AXIS_LEFTX)
               : 0;
}

void rewind_pause_present() {
    // Ticked before the backend is chosen, so rewind's presentation advances even where nothing is
    // drawn below.
    psx_rewind_present_tick(static_cast<unsigned>(SDL_GetTicks()));
    if (g_host_session.gl_active) {
        gl_renderer_set_interpolation_suspended(1);
        // The last picture is shown again if the renderer still has one, otherwise a blank one.
        if (!gl_renderer_present_hold_last()) gl_renderer_present_blank();
        return;
    }
    // Under Vulkan, or without an SDL renderer, there is no held picture to draw here.
    if (g_host_session.vk_active || g_host_session.sdl_renderer == nullptr) return;
    SDL_SetRenderDrawColor(g_host_session.sdl_renderer, 0, 0, 0, kOpaqueBlack);
    SDL_RenderClear(g_host_session.sdl_renderer);
    // Copied over the black clear, so without a valid held frame the window shows black with the
    // on-screen messages on top.
    if (g_host_present.sw_hold_valid && g_host_session.sdl_texture != nullptr)
        psx_sdl_render_copy(g_host_session.sdl_renderer, g_host_session.sdl_texture,
                            &g_host_present.sw_hold_src, &g_host_present.sw_hold_dst);
    host_osd_draw_sdl(g_host_session.sdl_renderer);
    software_present_with_telemetry(g_host_session.sdl_renderer);
}

// Passes on held states, not presses, together with the time. Pad, keyboard and stick are merged:
// an axis of -20000 gives left even when the pad word is 0xFFFF.
void rewind_poll_nav(unsigned now_ms) {
    const uint16_t word = host_loop_pad_word();
    const int axis = host_loop_stick_x();
    const int left =
        pad_pressed(word, kPadLeft) || keys_held({SDL_SCANCODE_LEFT}) || axis < -kStickThreshold;
    const int right =
        pad_pressed(word, kPadRight) || keys_held({SDL_SCANCODE_RIGHT}) || axis > kStickThreshold;
    const int confirm =
        pad_pressed(word, kPadCross) || keys_held({SDL_SCANCODE_RETURN, SDL_SCANCODE_SPACE});
    const int cancel = pad_pressed(word, kRewindCancelBits) ||
                       keys_held({SDL_SCANCODE_ESCAPE, SDL_SCANCODE_BACKSPACE});
    psx_rewind_nav_held(left, right, confirm, cancel, now_ms);
}

void host_pause_loop() {
    host_loop_enter(true);
    while (psx_host_pause_depth() > 0) {
        SDL_Event e;
        // Headless runs skip SDL events; their pause ends through the service call or the debug
        // server's poll below.
        while (!g_host_session.headless && SDL_PollEvent(&e)) {
            psx_local_mouse_event(&e);
            // An event the input sink takes goes no further, so the in-game menu has first claim
            // on it after the local mouse.
            if (psx_host_input_sink_dispatch(&e)) continue;
            host_loop_common_event(e);
        }
        // Must run inside the loop: it is what drops the in-game menu's own pause once that menu
        // closes, and so lets the depth reach 0.
        host_pause_service();
        if (!g_host_session.headless) rewind_pause_present();
        host_loop_pass_end();
    }
    host_resume_reset();
}

void rewind_host_pause_loop() {
    host_loop_enter(false);
    while (psx_rewind_is_open()) {
        const unsigned now = static_cast<unsigned>(SDL_GetTicks());
        if (!g_host_session.headless) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                if (host_loop_common_event(e)) continue;
                // Key repeats are ignored, otherwise holding the rewind key would toggle rewind
                // again and again.
                if (e.type == SDL_KEYDOWN && e.key.repeat == 0 &&
                    host_keymap_match_event(kHostKeyRewind, e.key.keysym.sym, e.key.keysym.scancode,
                                            e.key.keysym.mod))
                    psx_rewind_toggle();
            }
        }
        rewind_poll_nav(now);
        if (!g_host_session.headless) rewind_pause_present();
        host_loop_pass_end();
    }
    host_loop_leave_menu();
}

void runtime_menu_host_loop() {
    if (!psx_runtime_menu_is_open()) return;
    host_loop_enter(true);
    // Seeded with the present state, so a button or chord still held from before the menu opened
    // is not taken for a new press; it has to be released first.
    bool was[kMenuButtonCount];
    for (int i = 0; i < kMenuButtonCount; ++i)
        was[i] = p1_button(kMenuButtons[i].button);
    bool chord_was = p1_button(kButtonBack) && p1_button(kButtonLeftStick);
    while (psx_runtime_menu_is_open()) {
        SDL_Event e;
        while (!g_host_session.headless && SDL_PollEvent(&e)) {
            if (host_loop_common_event(e) || e.type != SDL_KEYDOWN) continue;
            const SDL_Keysym& k = e.key.keysym;
            const bool launcher =
                host_keymap_match_event(kHostKeyOpenLauncher, k.sym, k.scancode, k.mod);
            // Only a fresh press of the launcher key closes the menu. Its repeats take this branch
            // like other keys, where a key without a navigation code is dropped.
            if (e.key.repeat != 0 || !launcher) {
                const int code = menu_code_for_key(k.sym);
                if (code >= 0) psx_runtime_menu_input(static_cast<unsigned>(code), e.key.repeat);
            } else {
                psx_runtime_menu_close();
            }
        }
        for (int i = 0; i < kMenuButtonCount; ++i) {
            const bool down = p1_button(kMenuButtons[i].button);
            // Acts on the change from up to down, so a held button gives one step and never a
            // repeat.
            if (down && !was[i]) psx_runtime_menu_input(kMenuButtons[i].code, 0);
            was[i] = down;
        }
        const bool back = p1_button(kButtonBack);
        const bool stick = p1_button(kButtonLeftStick);
        // The chord closes the menu on the pass where the second of the two buttons goes down,
        // whichever came first.
        if (back && stick && !chord_was) psx_runtime_menu_close();
        chord_was = back && stick;
        if (!g_host_session.headless) rewind_pause_present();
        host_loop_pass_end();
    }
    // Sampled after the loop, for the host frame to compare with its own reading of the chord.
    runtime_menu_chord_was = p1_button(kButtonBack) && p1_button(kButtonLeftStick);
    host_resume_reset();
}
