// Once per host frame the guest's motor state of port 1 reaches player 1's controller: JogCon
// motor commands become force-feedback effects, DualShock motor values become gamepad rumble,
// and a mod may add rumble of its own.
#pragma once

#include "host/host_jogcon.h"

#include <cstdint>

struct ModRumble {
    uint8_t small_on;
    uint8_t large;
    uint8_t active;
    uint32_t set_at; // g_rumble_vblank when requested
};

extern uint32_t g_rumble_vblank;
extern ModRumble g_mod_rumble;
extern uint8_t g_jogcon_ffb_invert;
// The force-feedback back end the update plays through (the haptic one; tests install a fake).
extern JogconFfbBackend (*g_jogcon_ffb_backend_for)(PlayerInput* state);

void update_controller_rumble();
