/*
 * Turns a gamepad binding code into text, building it in a fixed local buffer and then copying
 * that to the caller's. The code ranges are tested from the highest down, so each branch checks
 * only its lower bound.
 */
#include "launcher_pad_label.h"

#include "launcher_routing.h"
#include "platform/platform_sdl3.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace rui {
namespace {

constexpr size_t kLabelBytes = 96;
constexpr int kChordBits = 32;
constexpr const char* kUnbound = "(unbound)";
constexpr const char* kChordJoin = " + ";

// Appends `text` while the label stays within its buffer.
void append(char* label, const char* text) {
    const size_t used = std::strlen(label);
    std::snprintf(label + used, kLabelBytes - used, "%s", text);
}

} // namespace

int settings_pad_label(int code, char* out, size_t size) {
    char label[kLabelBytes] = {};
    if (code >= kPadCodeFirstChord) {
        const uint32_t bits = static_cast<uint32_t>(code - kPadCodeFirstChord);
        // Lowest button first: code 1017 leaves 17, bits 0 and 4, so the labels of buttons 0 and 4
        // are joined by " + ".
        for (int n = 0; n < kChordBits; ++n) {
            if (!(bits & (uint32_t{1} << n))) continue;
            if (label[0]) append(label, kChordJoin);
            append(label, settings_pad_button_label(n));
        }
    } else if (code >= kPadCodeFirstAxis) {
        const int axis = (code - kPadCodeFirstAxis) / 2;
        const char* name =
            SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(axis));
        // Code 103 is axis (103 - 100) / 2 = 1 with '+'; 102 is the same axis with '-'.
        std::snprintf(label, sizeof(label), "%s%c", name && name[0] ? name : "axis",
                      code % 2 ? '+' : '-');
    } else if (code >= 1) {
        std::snprintf(label, sizeof(label), "%s", settings_pad_button_label(code - 1));
    }
    // Reached with an empty label by codes of 0 or less and by exactly 1000, a chord without
    // buttons.
    if (!label[0]) std::snprintf(label, sizeof(label), "%s", kUnbound);
    return std::snprintf(out, size, "%s", label);
}

} // namespace rui
