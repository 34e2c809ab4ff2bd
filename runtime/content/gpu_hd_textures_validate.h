// Install validation of a texture-pack folder the player picked: finds the pack folder (the
// folder itself or exactly one below it) that targets the game, opens it as a session would,
// decodes every replacement image once, and answers with a status text and, on success, the
// absolute pack folder to store.
#pragma once

#include <cstddef>

// 1 when a usable pack is installed. `message` always receives the status text (when given);
// `resolved` is cleared at entry and written only on success.
int gpu_hd_textures_validate_install(const char* folder, const char* target, char* resolved,
                                     size_t resolved_size, char* message, size_t message_size);
