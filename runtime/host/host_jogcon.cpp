/*
 * Drives a wheel's force feedback for a player slot and, separately, puts synthetic input events
 * into SDL's queue. Opening a joystick's haptic device stores its handle and up to two effect ids
 * in the slot; play commands update those effects, and stopping and closing work from the same
 * fields. A small table of function pointers offers play and stop with the slot as their state. A
 * slot must be opened before commands have an effect, and closed before it is opened again, since
 * opening overwrites the handle.
 */
#include "host/host_jogcon.h"

#include "host/host_players.h"
#include "host_base/host_session.h"

#include <cstdio>

uint8_t g_jogcon_ffb = 0;

namespace {

// The length the effects are created with; ffb_play puts the command's own duration in its place.
constexpr Uint32 kEffectLengthMs = 120;
constexpr Uint16 kSpringSaturation = 0xFFFF;

SDL_HapticEffect constant_effect(Uint32 length, Sint16 level) {
    SDL_HapticEffect e{};
    e.type = SDL_HAPTIC_CONSTANT;
    e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
    e.constant.direction.dir[0] = 1;
    e.constant.length = length;
    e.constant.level = level;
    return e;
}

SDL_HapticEffect spring_effect(Uint32 length, Sint16 coefficient) {
    SDL_HapticEffect e{};
    e.type = SDL_HAPTIC_SPRING;
    e.condition.direction.type = SDL_HAPTIC_CARTESIAN;
    e.condition.length = length;
    // Index 0 is the first axis. Both sides get the same values, so the wheel is pulled towards
    // the centre equally from left and right.
    e.condition.right_sat[0] = kSpringSaturation;
    e.condition.left_sat[0] = kSpringSaturation;
    e.condition.right_coeff[0] = coefficient;
    e.condition.left_coeff[0] = coefficient;
    return e;
}

// Updates and runs the effect once for a nonzero value, stops it for zero.
void play_effect(SDL_Haptic* haptic, int id, SDL_HapticEffect effect, bool on) {
    // A negative id marks an effect the device lacks or SDL could not create.
    if (id < 0) return;
    if (!on) {
        SDL_HapticStopEffect(haptic, id);
        return;
    }
    if (SDL_HapticUpdateEffect(haptic, id, &effect) == 0) SDL_HapticRunEffect(haptic, id, 1);
}

} // namespace

int psx_jogcon_haptic_open(PlayerInput* state, SDL_Joystick* joystick) {
    if (state == nullptr) return 0;
    // Cleared before the first check of the device, so a failed open leaves the slot reading as
    // having none.
    state->jogcon_haptic = nullptr;
    state->jogcon_constant_effect = -1;
    state->jogcon_spring_effect = -1;
    if (joystick == nullptr) return 0;
    if (!SDL_WasInit(SDL_INIT_HAPTIC) && !SDL_InitSubSystem(SDL_INIT_HAPTIC)) return 0;
    SDL_Haptic* haptic = SDL_HapticOpenFromJoystick(joystick);
    if (haptic == nullptr) return 0;
    const unsigned int supported = SDL_HapticQuery(haptic);
    if (supported & SDL_HAPTIC_CONSTANT) {
        // Created at level 0; the real strength arrives with ffb_play.
        SDL_HapticEffect e = constant_effect(kEffectLengthMs, 0);
        state->jogcon_constant_effect = SDL_HapticNewEffect(haptic, &e);
    }
    if (supported & SDL_HAPTIC_SPRING) {
        SDL_HapticEffect e = spring_effect(kEffectLengthMs, 0);
        state->jogcon_spring_effect = SDL_HapticNewEffect(haptic, &e);
    }
    if (state->jogcon_constant_effect < 0 && state->jogcon_spring_effect < 0) {
        SDL_HapticClose(haptic);
        return 0;
    }
    // Stored last, so a non-null handle means that at least one effect id is valid.
    state->jogcon_haptic = haptic;
    return 1;
}

void psx_jogcon_haptic_close(PlayerInput* state) {
    if (state == nullptr) return;
    if (state->jogcon_haptic != nullptr) {
        SDL_HapticStopAll(state->jogcon_haptic);
        SDL_HapticClose(state->jogcon_haptic);
    }
    // Clearing the handle turns later play and stop calls on this slot into no-ops and makes a
    // second close harmless.
    state->jogcon_haptic = nullptr;
    state->jogcon_constant_effect = -1;
    state->jogcon_spring_effect = -1;
}

void ffb_play(void* state, const PsxJogconFfb* command, uint32_t duration_ms) {
    auto* p = static_cast<PlayerInput*>(state);
    if (p == nullptr || p->jogcon_haptic == nullptr || command == nullptr) return;
    // The two parts are independent: force 0 with spring 200 stops the constant effect and goes on
    // to play the spring.
    play_effect(p->jogcon_haptic, p->jogcon_constant_effect,
                constant_effect(duration_ms, static_cast<Sint16>(command->force)),
                command->force != 0);
    play_effect(p->jogcon_haptic, p->jogcon_spring_effect,
                spring_effect(duration_ms, static_cast<Sint16>(command->spring)),
                command->spring != 0);
}

// Leaves the device open and the effects in place, so a later ffb_play can use them again.
void ffb_stop(void* state) {
    auto* p = static_cast<PlayerInput*>(state);
    if (p != nullptr && p->jogcon_haptic != nullptr) SDL_HapticStopAll(p->jogcon_haptic);
}

JogconFfbBackend psx_jogcon_haptic_backend(PlayerInput* state) {
    // Borrows the slot pointer, so the slot must outlive the returned table.
    return JogconFfbBackend{state, ffb_play, ffb_stop};
}

void psx_jogcon_ffb_set_player_enabled(int enabled) {
    // Reduced to 0 or 1 so that passing 5 while the setting is already on compares equal and
    // returns.
    const uint8_t on = enabled != 0 ? 1 : 0;
    if (on == g_jogcon_ffb) return;
    if (!on) {
        // Turning the setting off stops a playing effect and forgets the last command, for player
        // 1's slot alone. Turning it on just changes the flag.
        PlayerInput& p = g_players[0];
        const JogconFfbBackend backend = psx_jogcon_haptic_backend(&p);
        if (p.jogcon_ffb_playing && backend.stop != nullptr) backend.stop(backend.state);
        p.jogcon_ffb_playing = 0;
        p.jogcon_last_ffb = {};
    }
    g_jogcon_ffb = on;
    std::printf("fenwarp: EXPERIMENTAL JogCon wheel force feedback %s (player setting)\n",
                on ? "on" : "off");
}

int psx_jogcon_ffb_player_enabled() {
    return g_jogcon_ffb;
}

namespace {

Uint32 game_window_id() {
    return g_host_session.sdl_window != nullptr ? SDL_GetWindowID(g_host_session.sdl_window) : 0;
}

} // namespace

int psx_debug_push_host_key(const char* name, int down, uint16_t modifiers) {
    if (name == nullptr) return 0;
    const SDL_Scancode scancode = SDL_GetScancodeFromName(name);
    if (scancode == SDL_SCANCODE_UNKNOWN) return 0;
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = game_window_id();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    e.key.keysym.mod = modifiers;
    // An event dropped by an SDL event filter gives 0. A pushed key reaches code that reads events
    // but does not change what SDL_GetKeyboardState reports.
    return SDL_PushEvent(&e) == 1 ? 1 : 0;
}

int psx_debug_push_host_button(const char* name, int down) {
    const int button = SDL_GetGamepadButtonFromString(name);
    if (button < 0) return 0;
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    // Carries player 1's joystick instance, so the press appears to come from that pad.
    e.cbutton.which = g_players[0].open_instance;
    e.cbutton.button = static_cast<Uint8>(button);
    e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return SDL_PushEvent(&e) == 1 ? 1 : 0;
}

// The motion goes first so that the pointer position is known before the action. A nonzero wheel
// sends a scroll and zero a left click: (100, 50, -1) queues motion and scroll, (100, 50, 0)
// queues motion, press and release.
int psx_debug_push_host_mouse(int x, int y, int wheel) {
    const Uint32 window = game_window_id();
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window;
    e.motion.x = x;
    e.motion.y = y;
    if (SDL_PushEvent(&e) != 1) return 0;
    if (wheel != 0) {
        SDL_Event w{};
        w.type = SDL_MOUSEWHEEL;
        w.wheel.windowID = window;
        w.wheel.y = wheel;
        w.wheel.preciseY = static_cast<float>(wheel);
        w.wheel.mouseX = x;
        w.wheel.mouseY = y;
        return SDL_PushEvent(&w) == 1 ? 1 : 0;
    }
    int ok = 0;
    for (const bool down : {true, false}) {
        SDL_Event b{};
        b.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        b.button.windowID = window;
        b.button.button = SDL_BUTTON_LEFT;
        b.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        b.button.clicks = 1;
        b.button.x = x;
        b.button.y = y;
        ok = SDL_PushEvent(&b) == 1 ? 1 : 0;
    }
    return ok;
}
