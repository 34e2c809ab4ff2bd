// The small drawing helpers the lobby and netplay screens share: the active theme's colours,
// wrapped texts in a colour, names through the emoji conversion and the status line.
#pragma once

#include "launcher/launcher_model.h"
#include "menu/launcher_theme.h"
#include "screens/launcher_statics.h"
#include "screens/launcher_widgets.h"
#include "screens/lobby_emoji.h"

#include <cstdio>
#include <string>

namespace rui {

// Names are converted into this many bytes unless a screen says otherwise.
inline constexpr size_t kLobbyShownBytes = 128;

inline const LauncherTheme& lobby_theme() {
    return *g_th;
}

inline ImVec4 lobby_col(const LauncherColor& c) {
    return theme_color(c);
}

// `text` wrapped in `colour` (at the window's edge, or `width` pixels on when positive).
inline void lobby_wrapped(const char* text, const LauncherColor& colour, float width = 0.0f) {
    ImGui::PushStyleColor(ImGuiCol_Text, lobby_col(colour));
    ui_text_wrapped(text, width);
    ImGui::PopStyleColor();
}

// `text` with its emoji as sprites, cut to `size` bytes.
inline std::string lobby_shown(const char* text, size_t size = kLobbyShownBytes) {
    std::string out(size, '\0');
    emoji_display(text, out.data(), size);
    return out.c_str();
}

inline void lobby_set_status(LauncherModel* m, const char* text) {
    std::snprintf(m->netplay_status, sizeof(m->netplay_status), "%s", text);
}

} // namespace rui
