// psxcore's input options, for --host runs (the program's start-up order: the player slot, the
// input mapping and its dead zone, the device refresh, later the host key map):
//
//   --pad DEVICE        player slot 1's device text: "none", "keyboard", "auto" (the default),
//                       "gamepad", "controller" or a joystick GUID
//   --pad-mode 1|2      the slot's pad mode (1 analog, the default; 2 digital)
//   --pad-lock          lock the controller mode: the port is never a live DualShock
//   --events FILE       lines "F ACTION ARGS", applied just before host frame F:
//                         key NAME down|up [MODS]   (MODS: ctrl, alt, shift joined by "+")
//                         button NAME down|up
//                         mouse X Y WHEEL
//                         quit
//                         vpad attach NAME | vpad button N 0|1 | vpad axis N VALUE | vpad detach
//                       (a virtual gamepad: 6 axes, 21 buttons; its rumble prints
//                       "vpad rumble <low> <high>")
//   --trace-pad         after every host frame "pad frame=<F> buttons=<hex4> type=<n>
//                       sticks=<lx>,<ly>,<rx>,<ry> port2=<hex4 or ->"
#pragma once

#include <string>

struct PsxcoreInputOptions {
    std::string pad = "auto";
    int pad_mode = 1;
    bool pad_lock = false;
    bool trace_pad = false;
    std::string events;
};

// Consumes argv[i] (and its value) when it is one of these options: 1; 0 for any other
// argument; -1 for a missing or malformed value.
int psxcore_input_option(int argc, char** argv, int& i, PsxcoreInputOptions& o);
// Whether any of these options was given.
bool psxcore_input_options_given(const PsxcoreInputOptions& o);
// Reads the event file; false after a message.
bool psxcore_input_load(const PsxcoreInputOptions& o);
// Start-up's input steps, once SDL's gamepads are up; events of the first frame are applied.
void psxcore_input_start(const PsxcoreInputOptions& o, const char* argv0);
// The host key map, later in start-up.
void psxcore_input_keymap(const char* argv0);
// Once per host frame, after its input: the trace line, then the events of the next frame.
void psxcore_input_frame(const PsxcoreInputOptions& o);
// Detaches the virtual gamepads and closes the player's devices.
void psxcore_input_finish();
