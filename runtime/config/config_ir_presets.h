// Internal-resolution codes: the preset words and labels, the word parsers and the rule that
// turns a code into the renderer's integer scale.
//
// Codes: 0 keep the configured value (requests only), 1 native, 2..8640 a target number of
// lines, -1 match the display, -2 automatic (match the display with dynamic resolution),
// -101..-132 the fixed multiples 1x..32x.
#pragma once

#include <cstddef>

struct PsxIrPreset {
    const char* word;
    const char* label;
    int code;
};

inline constexpr size_t k_psx_ir_preset_count = 41;
extern const PsxIrPreset k_psx_ir_presets[k_psx_ir_preset_count];

// A preset word (any ASCII case) or a line count of 2..8640 in decimal digits. Returns 1 and
// stores the code, or 0.
int psx_ir_parse(const char* text, int* code);

// A supersampling factor such as "1.25x" in thousandths, 1000..4000; 0 when not understood.
int psx_ss_parse_milli(const char* text);

// The preset's menu label, or null for a code without a preset row.
const char* psx_ir_label_for(int code);

// The integer render scale for a code: reference lines, display height, scale cap, supersampling
// in thousandths, match-display cap, the title's scale and whether a mod chose the
// supersampling.
int psx_host_enh_render_scale(int code, int reference_lines, int display_px_h, int cap,
                              int supersample, int match_max_lines, int title_scale,
                              int mod_supersample);
