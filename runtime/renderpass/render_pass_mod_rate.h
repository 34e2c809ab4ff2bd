// The presentation rate a mod's option asks for: its text "display" or a missing option is 0 (the
// display refresh); otherwise the text must be wholly one decimal number that fits in 32 bits.
#pragma once

#include <cstdint>

uint32_t render_pass_rate_from_text(const char* text);
// Reads the option (at most 16 bytes of text) through the mod runtime.
uint32_t render_pass_option_rate(const char* package, const char* feature, const char* option);
