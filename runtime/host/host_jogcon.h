// JogCon force feedback on a steering wheel through SDL's haptic interface (a constant force and
// a spring effect), and the debug server's injection of host input as ordinary SDL events.
#pragma once

#include "host_base/host_player.h"

#include <cstdint>

// Play: (state, command, duration in ms); stop: (state). The state is the player slot.
struct JogconFfbBackend {
    void* state;
    void (*play)(void* state, const PsxJogconFfb* command, uint32_t duration_ms);
    void (*stop)(void* state);
};

// The player setting: JogCon force feedback for player 1 (off at start).
extern uint8_t g_jogcon_ffb;

// Opens the joystick's haptic device and creates the effects it supports; 1 when at least one
// exists (else the device is closed again).
int psx_jogcon_haptic_open(PlayerInput* state, SDL_Joystick* joystick);
// Stops all effects, closes the device, forgets both effects.
void psx_jogcon_haptic_close(PlayerInput* state);
JogconFfbBackend psx_jogcon_haptic_backend(PlayerInput* state);
void ffb_play(void* state, const PsxJogconFfb* command, uint32_t duration_ms);
void ffb_stop(void* state);
void psx_jogcon_ffb_set_player_enabled(int enabled);
int psx_jogcon_ffb_player_enabled();

// Synthetic input for the debug server; 1 when SDL accepted the (last) event.
int psx_debug_push_host_key(const char* name, int down, uint16_t modifiers);
int psx_debug_push_host_button(const char* name, int down);
int psx_debug_push_host_mouse(int x, int y, int wheel);
