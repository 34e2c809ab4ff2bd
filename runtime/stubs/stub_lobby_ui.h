// Stand-ins for the lobby screens until they land: names are shown as they are and the lobby draws
// nothing.
#pragma once

#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

// Copies `text` into `out`, cut to `size` bytes.
void emoji_display(const char* text, char* out, size_t size);
void draw_lobby(LauncherModel* model, const LauncherTheme* theme);
