// The widescreen part of the game configuration handed to the runtime: the host's projection
// values, the engine's switches and the guest-code site tables. The program's start-up and the
// psxcore driver call the same function.
#pragma once

#include "config/config_game_config.h"

// Every widescreen member of the configuration to its consumer, in the engine's set-up order.
// The widescreen projection itself engages later (at game entry in the program).
void push_widescreen_config(const FenwarpV4::GameConfig& game);
