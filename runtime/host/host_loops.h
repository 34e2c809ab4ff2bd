// The blocking host loops: while the runtime game menu, the save-state menu, rewind or a host
// pause is open, the host frame does not return, so the guest stays stopped while the window
// lives. Each loop pumps events, keeps the freeze watchdog fed, serves the debug server (so that a
// debug client can release a pause it holds, and a signal's exit request is served) and redraws
// the held image. Main thread only.
#pragma once

#include "platform/platform_sdl3.h"

void host_pause_loop();
void rewind_host_pause_loop();
void runtime_menu_host_loop();
// One presentation of the held image while paused.
void rewind_pause_present();
void rewind_poll_nav(unsigned now_ms);

// Shared by the loops:
// entry: the local mouse let go, the freeze watchdog told; the runtime menu and the pause loop
// also pause audio, the save-state and rewind loops stop a playing JogCon effect.
void host_loop_enter(bool pause_audio);
// One pass's tail: heartbeats, the debug server's poll, the delay (8 ms, 1 ms headless).
void host_loop_pass_end();
// A window close inside a loop ends the session; gamepad hot-plug refreshes the devices (any
// removal closes player 1). True when the event was one of those.
bool host_loop_common_event(const SDL_Event& event);
// Exit of the save-state and rewind loops: the watchdog, the mouse and the input guard.
void host_loop_leave_menu();
// Exit of the runtime menu and the pause loop: everything that would make the first frame after
// a long pause catch up is restarted, and input is ignored for a moment.
void host_resume_reset();
// Player 1's pad word (active low) for menu navigation, and its left stick's horizontal axis.
uint16_t host_loop_pad_word();
int host_loop_stick_x();

// Back and the left stick were both held when the runtime menu loop ended, so the host frame does
// not reopen the menu on the same chord.
extern bool runtime_menu_chord_was;
