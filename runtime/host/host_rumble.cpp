/*
 * Takes the guest's motor state of port index 0 once per call and turns it into timed effects on
 * the first player's controller. The public update advances the frame counter, runs the JogCon
 * force-feedback step, then merges DualShock motor values with a mod's request and hands the
 * result to SDL. Running effects are sent again on each call, because each is given only a short
 * duration. The player record keeps what was last played, which decides when to stop and what to
 * trace.
 */
#include "host/host_rumble.h"

#include "host/host_players.h"
#include "platform/platform_switch_read.h"
#include "psx/sio/sio_pad.h"

#include <cstdio>

uint32_t g_rumble_vblank = 0;
ModRumble g_mod_rumble = {};
uint8_t g_jogcon_ffb_invert = 0;
JogconFfbBackend (*g_jogcon_ffb_backend_for)(PlayerInput* state) = psx_jogcon_haptic_backend;

namespace {

constexpr uint32_t kEffectMs = 120;
constexpr int32_t kForceMax = 32767;
constexpr int32_t kStrengthMax = 15;
constexpr uint8_t kNibble = 0x0F;
constexpr uint8_t kCommandPush = 1;
constexpr uint8_t kCommandPull = 2;
// A mod's request holds while the counter is at most 7 past its mark: set at 100, it still counts
// at 107 and lapses at 108.
constexpr uint32_t kModRumbleFrames = 7;
constexpr uint8_t kSmallOn = 255;
// Spreads a byte over the full 16 bits: 255 * 257 = 65535.
constexpr uint16_t kLargeScale = 257;
constexpr uint16_t kHighOn = 0xFFFF;
constexpr uint32_t kRumbleMs = 100;

bool trace_on() {
    return fenwarp_switch::PSX_RUMBLE_TRACE();
}

void stop_ffb(PlayerInput& p, const JogconFfbBackend& backend) {
    // The playing flag lets the back end's stop run once per effect, not on every idle frame.
    if (!p.jogcon_ffb_playing) return;
    if (backend.stop != nullptr) backend.stop(backend.state);
    p.jogcon_ffb_playing = 0;
    p.jogcon_last_ffb = {};
}

void update_ffb(PlayerInput& p) {
    const PsxJogconFfb before = p.jogcon_last_ffb;
    const JogconFfbBackend backend = g_jogcon_ffb_backend_for(&p);
    uint8_t command = 0, strength = 0;
    if (g_jogcon_ffb && sio_get_pad_analog(0) == PAD_MODE_JOGCON) {
        sio_get_pad_jogcon_motor(0, &command, &strength);
        command &= kNibble;
        strength &= kNibble;
        if (p.gamepad != nullptr && !p.haptic_open_attempted) {
            // Marked before the attempt, so a failed open is not repeated every frame.
            p.haptic_open_attempted = 1;
            if (psx_jogcon_haptic_open(&p, SDL_GetGamepadJoystick(p.gamepad)))
                std::printf("fenwarp runtime: EXPERIMENTAL JogCon force feedback on slot %d "
                            "(constant %s, spring %s)\n",
                            1, p.jogcon_constant_effect >= 0 ? "yes" : "no",
                            p.jogcon_spring_effect >= 0 ? "yes" : "no");
        }
        if (command == 0 || strength == 0) {
            stop_ffb(p, backend);
        } else {
            // Strength is 0 to 15 after the mask: 15 gives 32767, 8 gives 17475 by integer
            // division.
            const int32_t magnitude = strength * kForceMax / kStrengthMax;
            PsxJogconFfb effect{};
            if (command == kCommandPush || command == kCommandPull) {
                effect.force = command == kCommandPush ? magnitude : -magnitude;
                if (g_jogcon_ffb_invert) effect.force = -effect.force;
            } else {
                // A nonzero command other than push or pull becomes a spring, which the invert
                // setting leaves alone.
                effect.spring = magnitude;
            }
            if (backend.play != nullptr) backend.play(backend.state, &effect, kEffectMs);
            p.jogcon_last_ffb = effect;
            p.jogcon_ffb_playing = 1;
        }
    } else {
        stop_ffb(p, backend);
    }
    const bool changed =
        before.force != p.jogcon_last_ffb.force || before.spring != p.jogcon_last_ffb.spring;
    if (trace_on() && changed)
        std::printf("fenwarp ffb: slot=%d jogcon cmd=%u strength=%u constant=%d spring=%u "
                    "host=%s\n",
                    1, command, strength, p.jogcon_last_ffb.force,
                    static_cast<unsigned>(p.jogcon_last_ffb.spring),
                    p.jogcon_haptic != nullptr ? "wheel" : "none");
}

} // namespace

void update_controller_rumble() {
    ++g_rumble_vblank;
    PlayerInput& p = g_players[0];
    update_ffb(p);
    uint8_t small = 0, large = 0;
    sio_get_pad_rumble(0, &small, &large);
    // The unsigned subtraction stays right when the frame counter wraps past zero.
    if (g_mod_rumble.active && g_rumble_vblank - g_mod_rumble.set_at <= kModRumbleFrames) {
        // A mod can only add: it fills in a silent small motor and raises the large one, never
        // weakening the guest's own rumble.
        if (g_mod_rumble.small_on && small == 0) small = kSmallOn;
        if (g_mod_rumble.large > large) large = g_mod_rumble.large;
    }
    const bool changed = !p.rumble_sent || small != p.rumble_small || large != p.rumble_large;
    const bool on = small != 0 || large != 0;
    if (p.gamepad != nullptr) {
        // While a motor is on, every frame renews the 100 ms rumble; once both are off, a single
        // call with zeros stops it.
        if (on || changed) {
            const bool ok = SDL_RumbleGamepad(p.gamepad, static_cast<Uint16>(large * kLargeScale),
                                              small != 0 ? kHighOn : 0, on ? kRumbleMs : 0);
            if (!ok && !p.rumble_failure_reported) {
                p.rumble_failure_reported = 1;
                std::fprintf(stderr,
                             "fenwarp runtime: controller for slot %d rejected rumble: %s\n", 1,
                             SDL_GetError());
            }
        }
        if (trace_on() && changed)
            std::printf("fenwarp rumble: slot=%d small=%u large=%u\n", 1, small, large);
    } else if (trace_on() && changed) {
        std::printf("fenwarp rumble: slot=%d small=%u large=%u host=none\n", 1, small, large);
    }
    p.rumble_small = small;
    p.rumble_large = large;
    p.rumble_sent = 1;
}
