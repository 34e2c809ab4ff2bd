// Pad sampling: once per VBlank the input of player slot 1 (gamepad through its controller map,
// keyboard binds, sticks with a radial dead zone) becomes one pad frame delivered to the SIO pad,
// or an override word from the debug server or the self-check is applied instead. Also the
// development input (every connected gamepad), PSX_HOLD_PADS and the input guard after a
// save-state action.
#pragma once

#include "host/host_input_map.h"
#include "host_base/host_netpad.h"
#include "host_base/host_player.h"

#include <cstdint>

// The anti-dead-zone: the smallest stick magnitude that leaves the dead zone (0..32767).
extern int32_t controller_anti_deadzone;

// With `pad_override` negative: capture and deliver slot 1's frame; 0..0xFFFF: apply that word.
void sample_pad_into_sio(int pad_override);
// Fills `pad` from the slot's host input; 0 when the slot has no input at all.
int capture_pad_slot_view(int slot, PsxNetPad* pad, bool neutral, bool want_sticks);
uint16_t controller_pad_buttons(const ControllerMap& map, SDL_Gamepad* gamepad, bool analog,
                                int32_t deadzone, uint32_t suppress);
void pad_sticks_for(const PlayerInput& player, int player_number, uint8_t sticks[4]);
void psx_stick_to_dualshock(int x, int y, int32_t deadzone, int32_t anti_deadzone, uint8_t* out_x,
                            uint8_t* out_y);
bool dev_any_input_enabled();
void dev_any_controller_sticks(uint8_t sticks[4]);
void apply_input_override_to_sio(int word);
void apply_input_override_port2(int word);
void env_pad_hold_apply();
// The slot's threshold: its own dead zone when positive, else the global one.
int32_t player_deadzone(const PlayerInput& player);
// The keyboard state for the binds (null before SDL's video starts is fine), without the keys
// a host hotkey took while they stay held.
const uint8_t* pad_keyboard_state();
// A host hotkey took this key: the pads do not see it until it is let go.
void pad_keyboard_mask(int scancode);
// The key was let go (or pressed anew): it counts for the pads again. Its events end the mask
// rather than the keyboard state, which a window-mode switch can empty while the key is still
// held (the key then comes back down, and alt+Return held through the switch would reach the pad
// as Start).
void pad_keyboard_unmask(int scancode);

// The input guard: holds the pad neutral for a moment after a save-state action.
void savestate_input_guard_arm();
int savestate_input_guard_active();
// Ends the guard at once.
void savestate_input_guard_disarm();

// Start-up's reset of the mods' input state: source, transform, mouse policy, session binds,
// direct shortcuts, claimed buttons, the policy and the mode override.
void input_mods_state_reset();
