// The palette and metrics shared by the UI screens: the launcher, the in-game menu's software and
// ImGui renderers. Themes are constant data chosen by a short key.
#pragma once

#include <cstdint>

struct LauncherColor {
    float r;
    float g;
    float b;
    float a;
};

struct LauncherTheme {
    LauncherColor bg;
    LauncherColor bg_alt;
    LauncherColor panel;
    LauncherColor panel_raised;
    LauncherColor control;
    LauncherColor control_hover;
    LauncherColor border;
    LauncherColor accent;
    LauncherColor accent_deep;
    LauncherColor on_accent;
    LauncherColor link;
    LauncherColor text;
    LauncherColor text_muted;
    LauncherColor good;
    LauncherColor warn;
    LauncherColor focus;
    LauncherColor shadow;
    float space_xs;
    float space_sm;
    float space_md;
    float space_lg;
    float radius_frame;
    float radius_window;
    float row_height;
    float font_size;
    float focus_ring_width;
    int32_t scanlines;
};

// Fills every field of `out` with the theme chosen by the first letters of `key`
// (case-insensitive); a null or unknown key gives the default theme.
void launcher_theme_by_name(LauncherTheme* out, const char* key);
