/*
 * Turns a mod option's text into a presentation rate, folding null, missing and malformed input
 * into 0, so callers have a single fallback value to handle.
 */
#include "renderpass/render_pass_mod_rate.h"

#include "psx_mod_plugin.h"

#include <cstring>

namespace {

constexpr uint32_t kOptionTextBytes = 16;
constexpr uint64_t kRateMax = 0xFFFFFFFFull;
constexpr uint64_t kDecimalBase = 10;

} // namespace

uint32_t render_pass_rate_from_text(const char* text) {
    if (text == nullptr || *text == '\0' || std::strcmp(text, "display") == 0) return 0;
    uint64_t value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return 0;
        value = value * kDecimalBase + static_cast<uint64_t>(*c - '0');
        // Checked after each digit, so value fits 32 bits before the next multiplication and the
        // 64-bit arithmetic cannot overflow.
        if (value > kRateMax) return 0;
    }
    return static_cast<uint32_t>(value);
}

uint32_t render_pass_option_rate(const char* package, const char* feature, const char* option) {
    if (package == nullptr || feature == nullptr || option == nullptr) return 0;
    char text[kOptionTextBytes + 1] = {};
    if (!psx_mod_option_value(package, feature, option, text, sizeof text)) return 0;
    return render_pass_rate_from_text(text);
}
