// The window's event queue, emptied once per windowed host frame: window close, the host
// hotkeys of config.ini's [KeyMap], the pad-mode button and controller hot-plug. Main thread.
#pragma once

#include "platform/platform_sdl3.h"

// False only when netplay was asked to leave (the caller abandons its frame); a window close
// without netplay ends the process and never returns.
bool drain_host_events();

// A controller hot-plug event inside the drain or a blocking loop: a removal closes player 1
// (inside the loops whichever gamepad went; in the drain only player 1's own), then the device
// list is refreshed. False for any other event.
bool host_event_device_change(const SDL_Event& event, bool any_removal_closes_player);
