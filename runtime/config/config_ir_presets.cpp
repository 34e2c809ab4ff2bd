/*
 * Turns internal-resolution words into codes, and codes into menu labels and an integer render
 * scale. Parsing and labelling search the same preset table, one by word and the other by code, so
 * a new row serves both. The scale calculation does not read the table: it decodes the multiples
 * by arithmetic and divides line counts by the reference height. No mutable state is shared, so
 * the functions can be called in any order.
 */
#include "config/config_ir_presets.h"

#include <algorithm>
#include <cstdint>

// Words must be lower case, because equals_folded folds only the typed text. A multiple n has the
// code -100 - n, which the scale calculation inverts.
const PsxIrPreset k_psx_ir_presets[k_psx_ir_preset_count] = {
    {"1x", "1x (Native)", -101}, {"2x", "2x", -102},
    {"3x", "3x", -103},          {"4x", "4x", -104},
    {"5x", "5x", -105},          {"6x", "6x", -106},
    {"7x", "7x", -107},          {"8x", "8x", -108},
    {"9x", "9x", -109},          {"10x", "10x", -110},
    {"11x", "11x", -111},        {"12x", "12x", -112},
    {"13x", "13x", -113},        {"14x", "14x", -114},
    {"15x", "15x", -115},        {"16x", "16x", -116},
    {"17x", "17x", -117},        {"18x", "18x", -118},
    {"19x", "19x", -119},        {"20x", "20x", -120},
    {"21x", "21x", -121},        {"22x", "22x", -122},
    {"23x", "23x", -123},        {"24x", "24x", -124},
    {"25x", "25x", -125},        {"26x", "26x", -126},
    {"27x", "27x", -127},        {"28x", "28x", -128},
    {"29x", "29x", -129},        {"30x", "30x", -130},
    {"31x", "31x", -131},        {"32x", "32x", -132},
    {"native", "Native", 1},     {"720p", "720p", 720},
    {"1080p", "1080p", 1080},    {"1440p", "1440p", 1440},
    {"4k", "4K", 2160},          {"5k", "5K", 2880},
    {"8k", "8K", 4320},          {"display", "Match display", -1},
    {"auto", "Auto", -2},
};

namespace {

constexpr int kMaxLines = 8640;

bool equals_folded(const char* text, const char* word) {
    for (; *text && *word; ++text, ++word) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != *word) return false;
    }
    return *text == '\0' && *word == '\0';
}

bool is_multiple(int code) {
    return code <= -101 && code >= -132;
}

// Rounds up for a non-negative a and a positive b: 1080 lines over 240 give 1319 / 240 = 5.
int ceil_div(int64_t a, int64_t b) {
    return static_cast<int>((a + b - 1) / b);
}

} // namespace

int psx_ir_parse(const char* text, int* code) {
    if (!text || !*text) return 0;
    for (const PsxIrPreset& preset : k_psx_ir_presets) {
        if (equals_folded(text, preset.word)) {
            *code = preset.code;
            return 1;
        }
    }
    int value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return 0;
        value = value * 10 + (*p - '0');
        // Stopping inside the loop also keeps a long digit string from overflowing.
        if (value > kMaxLines) return 0;
    }
    if (value < 2) return 0;
    *code = value;
    return 1;
}

int psx_ss_parse_milli(const char* text) {
    if (!text || *text < '0' || *text > '9') return 0;
    const char* p = text;
    int whole = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        whole = whole * 10 + (*p - '0');
        if (whole > 100) return 0;
    }
    int fraction = 0;
    if (*p == '.') {
        ++p;
        int scale = 100;
        for (; *p >= '0' && *p <= '9'; ++p) {
            fraction += (*p - '0') * scale;
            // "1.25" adds 200 and 50. After three decimals the scale is 0, so further digits are
            // accepted but add nothing.
            scale /= 10;
        }
    }
    if (*p == 'x' || *p == 'X') ++p;
    if (*p != '\0') return 0;
    const int milli = whole * 1000 + fraction;
    return (milli >= 1000 && milli <= 4000) ? milli : 0;
}

const char* psx_ir_label_for(int code) {
    for (const PsxIrPreset& preset : k_psx_ir_presets)
        if (preset.code == code) return preset.label;
    return nullptr;
}

int psx_host_enh_render_scale(int code, int reference_lines, int display_px_h, int cap,
                              int supersample, int match_max_lines, int title_scale,
                              int mod_supersample) {
    if (code == -2) code = -1;
    const int64_t ref = reference_lines > 0 ? reference_lines : 240;
    const int64_t ss = std::clamp(supersample, 1000, 4000);

    // Here supersampling multiplies the scale itself: 2x at 1500 gives 3.
    if (mod_supersample && (is_multiple(code) || code == 0 || code == 1)) {
        int64_t multiplier = 1;
        if (is_multiple(code))
            multiplier = -100 - code;
        else if (code == 0 && title_scale >= 2)
            multiplier = title_scale;
        return std::min(ceil_div(multiplier * ss, 1000), cap);
    }

    int64_t display = display_px_h;
    int64_t target = code;
    if (ss > 1000) {
        if (code == -1 && display > 0) display = ceil_div(display * ss, 1000);
        // Both limits express 34560 lines, in thousandths and in lines. For 720 at 1500 the target
        // becomes 1080, so 240 reference lines give scale 5.
        if (code >= 2) target = (code * ss > 34560000) ? 34560 : ceil_div(code * ss, 1000);
    }

    int scale = 1;
    if (is_multiple(code))
        scale = -100 - code;
    else if (code == -1)
        scale = display > ref ? ceil_div(display, ref) : 1;
    else if (code >= 2)
        scale = target > ref ? ceil_div(target, ref) : 1;
    // The upper bound is raised to 1 because std::clamp needs bounds in order.
    scale = std::clamp(scale, 1, std::max(cap, 1));

    // Zero means no extra limit. 720 over 240 lines limits the scale to 3; a limit not above the
    // reference forces 1.
    if (code == -1 && match_max_lines > 0) {
        if (match_max_lines >= 2 && match_max_lines > ref)
            scale =
                std::min(scale, std::clamp(ceil_div(match_max_lines, ref), 1, std::max(cap, 1)));
        else
            scale = 1;
    }
    return scale;
}
