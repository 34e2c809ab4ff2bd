/*
 * Turns pad mode words into numbers and back. Both parsers share known_word and differ only on
 * "hybrid": one throws, the other reads it as analog. Unknown words, the empty string included,
 * yield the caller's fallback unchecked.
 */
#include "config/config_pad_mode.h"

#include <stdexcept>

#include "config/config_toml_read.h"

namespace FenwarpV4 {

namespace {

// Both modes stay above 0, since known_word uses 0 and -1 as markers.
constexpr int kAnalog = 1;
constexpr int kDigital = 2;

// 0 for "hybrid", the mode for the two plain words, -1 for anything else.
int known_word(const std::string& text) {
    const std::string lowered = lower_ascii(text);
    if (lowered == "digital") return kDigital;
    if (lowered == "analog") return kAnalog;
    if (lowered == "hybrid") return 0;
    return -1;
}

} // namespace

int pad_mode_from_string(const std::string& text, int fallback) {
    const int mode = known_word(text);
    if (mode == 0)
        throw std::runtime_error(
            "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod "
            "policy, not a game.toml value. Use \"analog\" or \"digital\" here.");
    return mode < 0 ? fallback : mode;
}

int pad_mode_from_settings_string(const std::string& text, int fallback) {
    const int mode = known_word(text);
    if (mode == 0) return kAnalog;
    return mode < 0 ? fallback : mode;
}

const char* pad_mode_to_string(int mode) {
    // Any value but 2, even 0 or -1, gives "analog".
    return mode == kDigital ? "digital" : "analog";
}

} // namespace FenwarpV4
