// Virtual SDL gamepads for launcher-probe: the descriptor psxcore's "vpad attach" uses (game
// controller type, 6 axes, 21 buttons), with both triggers put at rest.
#pragma once

// Initialises SDL's joystick subsystem and attaches a pad named `name`; its instance id, or -1
// with a message on standard error.
int probe_vpad_attach(const char* name);
