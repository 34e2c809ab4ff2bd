// Pad mode words: 1 analog, 2 digital. "hybrid" is a mode only a game's own mod may choose.
#pragma once

#include <string>

namespace FenwarpV4 {

// The game.toml reading: throws std::runtime_error for "hybrid"; unknown words give `fallback`.
int pad_mode_from_string(const std::string& text, int fallback);

// The settings.toml reading: "hybrid" reads as analog; never throws.
int pad_mode_from_settings_string(const std::string& text, int fallback);

// "digital" for 2, "analog" for every other value.
const char* pad_mode_to_string(int mode);

} // namespace FenwarpV4
