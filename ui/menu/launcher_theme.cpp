// Theme choice by key and the constant theme data.
#include "menu/launcher_theme.h"

#include <cctype>

namespace {

// Picks one of ten constant palettes from the leading letters of a key and expands it into a
// complete theme record. The entry point hands the key to choose, which answers a reference to a
// table, and fill widens that table's colours to opaque RGBA and adds the status colours, spacing
// and sizes that are the same in every theme. No state is kept between calls, so the result
// depends on the key alone and calls need no particular order.
struct Rgb {
    float r;
    float g;
    float b;
};

// The colours that differ between themes, in the record's field order.
struct ThemeColors {
    // The tables below fill these members by position, so inserting or swapping a colour here
    // silently shifts the values of all ten palettes. Each table lists two colours per line: in
    // kDefault the fourth line is border then accent, and the seventh is text_muted followed by
    // scanlines.
    Rgb bg, bg_alt, panel, panel_raised, control, control_hover, border, accent, accent_deep,
        on_accent, link, text, text_muted;
    // Passed through to the theme unchanged; 1 in kDefault, kNes and kGenesis, 0 in the other
    // palettes.
    int32_t scanlines;
};

// Used for the shadow colour only, the one theme colour that is not fully opaque.
constexpr float kShadowAlpha = 0.18f;

// The fallback for a null key and for letters that choose does not recognise. Components run from
// 0 to 1, so 0.604 stands for about 154 of 255. Here link repeats accent exactly; palettes such as
// kGame and kN64 give it a colour of its own.
constexpr ThemeColors kDefault = {{0.039f, 0.051f, 0.086f}, {0.071f, 0.090f, 0.145f},
                                  {0.078f, 0.102f, 0.157f}, {0.125f, 0.165f, 0.243f},
                                  {0.106f, 0.137f, 0.208f}, {0.145f, 0.188f, 0.278f},
                                  {0.169f, 0.208f, 0.314f}, {0.604f, 0.361f, 1.000f},
                                  {0.431f, 0.247f, 0.812f}, {1.000f, 1.000f, 1.000f},
                                  {0.604f, 0.361f, 1.000f}, {0.925f, 0.933f, 0.965f},
                                  {0.529f, 0.565f, 0.659f}, 1};
// The accent is a bright yellow, so on_accent is near black here instead of white.
constexpr ThemeColors kGame = {{0.059f, 0.055f, 0.051f}, {0.102f, 0.094f, 0.082f},
                               {0.122f, 0.114f, 0.102f}, {0.180f, 0.165f, 0.141f},
                               {0.153f, 0.141f, 0.125f}, {0.220f, 0.200f, 0.169f},
                               {0.267f, 0.243f, 0.200f}, {1.000f, 0.761f, 0.102f},
                               {0.804f, 0.576f, 0.047f}, {0.075f, 0.067f, 0.051f},
                               {1.000f, 0.420f, 0.180f}, {0.941f, 0.929f, 0.902f},
                               {0.620f, 0.588f, 0.525f}, 0};
constexpr ThemeColors kPs = {{0.039f, 0.047f, 0.078f}, {0.063f, 0.078f, 0.122f},
                             {0.071f, 0.094f, 0.149f}, {0.110f, 0.153f, 0.251f},
                             {0.086f, 0.114f, 0.180f}, {0.129f, 0.176f, 0.271f},
                             {0.157f, 0.196f, 0.282f}, {0.180f, 0.490f, 1.000f},
                             {0.102f, 0.353f, 0.839f}, {1.000f, 1.000f, 1.000f},
                             {0.180f, 0.490f, 1.000f}, {0.910f, 0.925f, 0.961f},
                             {0.494f, 0.541f, 0.639f}, 0};
constexpr ThemeColors kGba = {{0.047f, 0.043f, 0.090f}, {0.082f, 0.075f, 0.145f},
                              {0.094f, 0.086f, 0.165f}, {0.145f, 0.133f, 0.247f},
                              {0.118f, 0.110f, 0.200f}, {0.161f, 0.149f, 0.271f},
                              {0.204f, 0.188f, 0.325f}, {0.463f, 0.427f, 0.945f},
                              {0.325f, 0.290f, 0.741f}, {1.000f, 1.000f, 1.000f},
                              {0.463f, 0.427f, 0.945f}, {0.922f, 0.918f, 0.957f},
                              {0.525f, 0.510f, 0.647f}, 0};
// As in kGame, a light accent is paired with a near-black on_accent.
constexpr ThemeColors kNds = {{0.035f, 0.043f, 0.055f}, {0.059f, 0.071f, 0.086f},
                              {0.075f, 0.086f, 0.102f}, {0.114f, 0.133f, 0.157f},
                              {0.094f, 0.110f, 0.129f}, {0.133f, 0.165f, 0.192f},
                              {0.204f, 0.235f, 0.267f}, {0.078f, 0.788f, 0.886f},
                              {0.047f, 0.553f, 0.667f}, {0.020f, 0.043f, 0.055f},
                              {0.329f, 0.573f, 0.929f}, {0.925f, 0.941f, 0.957f},
                              {0.557f, 0.596f, 0.639f}, 0};
// Red accent with a blue link, so the two must be edited separately.
constexpr ThemeColors kN64 = {{0.075f, 0.078f, 0.086f}, {0.106f, 0.110f, 0.122f},
                              {0.098f, 0.102f, 0.114f}, {0.145f, 0.153f, 0.169f},
                              {0.125f, 0.129f, 0.145f}, {0.176f, 0.184f, 0.204f},
                              {0.204f, 0.212f, 0.235f}, {0.878f, 0.227f, 0.184f},
                              {0.686f, 0.145f, 0.114f}, {1.000f, 1.000f, 1.000f},
                              {0.204f, 0.451f, 0.878f}, {0.929f, 0.933f, 0.945f},
                              {0.541f, 0.557f, 0.596f}, 0};
constexpr ThemeColors kNes = {{0.051f, 0.055f, 0.063f}, {0.086f, 0.094f, 0.106f},
                              {0.098f, 0.106f, 0.118f}, {0.149f, 0.161f, 0.180f},
                              {0.125f, 0.137f, 0.153f}, {0.173f, 0.188f, 0.212f},
                              {0.200f, 0.216f, 0.239f}, {0.898f, 0.196f, 0.153f},
                              {0.659f, 0.118f, 0.090f}, {1.000f, 1.000f, 1.000f},
                              {0.898f, 0.196f, 0.153f}, {0.925f, 0.925f, 0.933f},
                              {0.541f, 0.557f, 0.588f}, 1};
// The link colour is the same purple as in kDefault, not this palette's accent.
constexpr ThemeColors kGbc = {{0.055f, 0.039f, 0.063f}, {0.090f, 0.063f, 0.102f},
                              {0.102f, 0.071f, 0.114f}, {0.157f, 0.106f, 0.176f},
                              {0.129f, 0.090f, 0.145f}, {0.180f, 0.125f, 0.204f},
                              {0.235f, 0.161f, 0.263f}, {0.859f, 0.239f, 0.616f},
                              {0.643f, 0.157f, 0.451f}, {1.000f, 1.000f, 1.000f},
                              {0.604f, 0.361f, 1.000f}, {0.937f, 0.918f, 0.945f},
                              {0.596f, 0.541f, 0.620f}, 0};
constexpr ThemeColors kGb = {{0.043f, 0.055f, 0.031f}, {0.071f, 0.090f, 0.051f},
                             {0.082f, 0.102f, 0.059f}, {0.122f, 0.153f, 0.086f},
                             {0.098f, 0.125f, 0.071f}, {0.141f, 0.176f, 0.098f},
                             {0.180f, 0.220f, 0.125f}, {0.545f, 0.675f, 0.059f},
                             {0.376f, 0.510f, 0.098f}, {0.376f, 0.510f, 0.098f},
                             {0.604f, 0.361f, 1.000f}, {0.914f, 0.929f, 0.878f},
                             {0.545f, 0.573f, 0.475f}, 0};
constexpr ThemeColors kGenesis = {{0.035f, 0.047f, 0.075f}, {0.059f, 0.082f, 0.129f},
                                  {0.067f, 0.094f, 0.149f}, {0.106f, 0.153f, 0.235f},
                                  {0.082f, 0.114f, 0.176f}, {0.122f, 0.173f, 0.263f},
                                  {0.149f, 0.204f, 0.298f}, {0.090f, 0.635f, 0.902f},
                                  {0.055f, 0.451f, 0.702f}, {1.000f, 1.000f, 1.000f},
                                  {0.090f, 0.635f, 0.902f}, {0.914f, 0.929f, 0.961f},
                                  {0.498f, 0.545f, 0.643f}, 1};

// Palettes carry no alpha, so it is set to 1 here and a table cannot make a colour translucent.
constexpr LauncherColor opaque(Rgb c) {
    return {c.r, c.g, c.b, 1.0f};
}

// Assigns a whole new record, so nothing of the old contents of `out` survives. A field added to
// LauncherTheme but not named here would become 0, and the designated initialisers must stay in
// the order in which the struct declares its fields.
void fill(LauncherTheme* out, const ThemeColors& c) {
    *out = LauncherTheme{
        .bg = opaque(c.bg),
        .bg_alt = opaque(c.bg_alt),
        .panel = opaque(c.panel),
        .panel_raised = opaque(c.panel_raised),
        .control = opaque(c.control),
        .control_hover = opaque(c.control_hover),
        .border = opaque(c.border),
        .accent = opaque(c.accent),
        .accent_deep = opaque(c.accent_deep),
        .on_accent = opaque(c.on_accent),
        .link = opaque(c.link),
        .text = opaque(c.text),
        .text_muted = opaque(c.text_muted),
        .good = {0.275f, 0.890f, 0.608f, 1.0f},
        .warn = {0.961f, 0.698f, 0.235f, 1.0f},
        .focus = {0.220f, 0.882f, 0.902f, 1.0f},
        .shadow = {0.0f, 0.0f, 0.0f, kShadowAlpha},
        .space_xs = 4.0f,
        .space_sm = 8.0f,
        .space_md = 16.0f,
        .space_lg = 24.0f,
        .radius_frame = 6.0f,
        .radius_window = 14.0f,
        .row_height = 44.0f,
        .font_size = 18.0f,
        .focus_ring_width = 2.5f,
        .scanlines = c.scanlines,
    };
}

// Upper-case letter `i` of the key, or 0 past its end.
char letter(const char* key, int i) {
    // Checks every character before position `i`, so a short key is never read past its
    // terminator: for "G" and i = 2 the loop meets the end at k = 1 and answers 0.
    for (int k = 0; k < i; ++k)
        if (key[k] == '\0') return 0;
    // toupper is undefined for negative values, which a plain char above 127 can be, hence the
    // cast. Digits come back unchanged, which the "N64" test relies on.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(key[i])));
}

// Matches prefixes only and ignores what follows: "gba-x" gives kGba, and any key starting with
// "ma" gives kGame. A key that ends early compares as 0 and falls to the less specific choice.
const ThemeColors& choose(const char* key) {
    if (key == nullptr) return kDefault;
    switch (letter(key, 0)) {
    case 'M':
        return letter(key, 1) == 'A' ? kGame : kDefault;
    case 'P':
        return letter(key, 1) == 'S' ? kPs : kDefault;
    case 'G':
        // The third letter is tested before the plain "GB" result, so "GB", "GBX" and similar keys
        // land on kGb while "GBA" and "GBC" get their own palettes.
        if (letter(key, 1) == 'B') {
            if (letter(key, 2) == 'A') return kGba;
            if (letter(key, 2) == 'C') return kGbc;
            return kGb;
        }
        return letter(key, 1) == 'E' ? kGenesis : kDefault;
    case 'N':
        // Keys starting with N need all three characters to match; "NE" or "N6" alone gives the
        // default.
        if (letter(key, 1) == 'D' && letter(key, 2) == 'S') return kNds;
        if (letter(key, 1) == '6' && letter(key, 2) == '4') return kN64;
        if (letter(key, 1) == 'E' && letter(key, 2) == 'S') return kNes;
        return kDefault;
    default:
        return kDefault;
    }
}

} // namespace

void launcher_theme_by_name(LauncherTheme* out, const char* key) {
    if (out == nullptr) return;
    // choose answers a reference to constant data, so nothing has to be freed or kept alive by the
    // caller.
    fill(out, choose(key));
}
