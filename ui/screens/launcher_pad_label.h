// The text of a gamepad binding code: a button, an axis with its direction, or a chord of buttons.
#pragma once

#include <cstddef>

namespace rui {

// Gamepad binding codes: 0 or less unbound, 1..99 a button (code - 1), 100..999 an axis
// ((code - 100) / 2, odd = positive), 1000 and above a chord of the buttons whose bits are set in
// (code - 1000).
inline constexpr int kPadCodeFirstAxis = 100;
inline constexpr int kPadCodeFirstChord = 1000;

// Writes the code's text into `out` (cut to `size`); the length of the whole text.
int settings_pad_label(int code, char* out, size_t size);

} // namespace rui
