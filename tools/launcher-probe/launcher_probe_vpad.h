// Virtual SDL gamepads for launcher-probe: the descriptor psxcore's "vpad attach" uses (game
// controller type, 6 axes, 21 buttons), with both triggers put at rest.
#pragma once

// Initialises SDL's joystick subsystem and attaches a pad named `name`; its instance id, or -1
// with a message on standard error.
int probe_vpad_attach(const char* name);
// The attached pads, counted from 0 in the order of attaching.
int probe_vpad_count();
// The K-th attached pad's button or axis (raw value); false when there is no such pad.
bool probe_vpad_button(int k, int button, bool down);
bool probe_vpad_axis(int k, int axis, int raw);
// Closes the K-th attached pad and detaches it from SDL; false when there is no such pad.
bool probe_vpad_detach(int k);
