#include "stubs/stub_lobby_ui.h"

#include <cstdio>

void emoji_display(const char* text, char* out, size_t size) {
    if (!out || size == 0) return;
    std::snprintf(out, size, "%s", text ? text : "");
}

void draw_lobby(LauncherModel*, const LauncherTheme*) {}
