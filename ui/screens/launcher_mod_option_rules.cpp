/*
 * Turns option text into numbers, numbers into grid values and divisors into display formats, with
 * no state of its own. Parsing and snapping work in 128 bits and narrow only once the result is
 * known to fit an int64.
 */
#include "launcher_mod_option_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>

namespace rui {
namespace {

constexpr int kDecimalBase = 10;
// A divisor above this gains one more decimal for each further factor of ten.
constexpr int64_t kOneDecimalLimit = 19;
constexpr int kMinStep = 2;

} // namespace

std::optional<int64_t> mod_option_parse_int(const char* text) {
    if (!text) return int64_t{0};
    const char* p = text;
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (!*p) return int64_t{0};
    bool negative = false;
    // Takes one sign at most: in "+-5" the minus then fails the digit test and the text is
    // unreadable.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) return std::nullopt;
    // Accumulated as a magnitude so that the int64 minimum stays readable.
    const unsigned __int128 limit =
        negative ? static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()) + 1
                 : static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max());
    unsigned __int128 magnitude = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        magnitude = magnitude * kDecimalBase + static_cast<unsigned>(*p - '0');
        // Tested after each digit, so the magnitude never grows far enough to wrap 128 bits.
        if (magnitude > limit) return std::nullopt;
    }
    if (*p) return std::nullopt;
    const __int128 signed_value =
        negative ? -static_cast<__int128>(magnitude) : static_cast<__int128>(magnitude);
    return static_cast<int64_t>(signed_value);
}

int64_t mod_option_int_commit(int64_t value, int64_t minimum, int64_t maximum, int64_t step) {
    const __int128 lo = minimum;
    const __int128 hi = std::max(minimum, maximum);
    const __int128 v = std::clamp<__int128>(value, lo, hi);
    const __int128 grid = step >= kMinStep ? step : 1;
    // With minimum 5, step 5 and value 17, (17 - 5) % 5 is 2, giving 15.
    return static_cast<int64_t>(v - (v - lo) % grid);
}

void mod_option_slider_format(int64_t divisor, char* out, size_t out_size) {
    int decimals = 1;
    // Divisor 200 passes through 200 and 20 before stopping at 2, so it gets three decimals.
    for (int64_t d = divisor; d > kOneDecimalLimit; d /= kDecimalBase)
        ++decimals;
    std::snprintf(out, out_size, "%%.%df", decimals);
}

} // namespace rui
