// One ImGui context for a launcher-screen test without a window: no ini file, the launcher's
// theme at scale 1 with its font atlas built (without the system's large Japanese font, which
// the font test adds itself), and every drawn text recorded.
#pragma once

#include "menu/launcher_theme.h"
#include "screens/launcher_fonts.h"
#include "screens/launcher_statics.h"
#include "screens/launcher_widgets.h"

#include <imgui.h>

inline void screen_test_imgui_start(LauncherTheme* theme) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    launcher_theme_by_name(theme, "marrowline");
    rui::g_th = theme;
    rui::fonts_set_cjk_fallback_path_for_test("");
    rui::apply_scale(theme, 1.0f, rui::LauncherFontPaths{}, false);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    rui::text_recorder_enable(true);
}

inline void screen_test_imgui_stop() {
    rui::text_recorder_enable(false);
    ImGui::DestroyContext();
    rui::g_th = nullptr;
}

// The centre of a recorded item's box.
inline ImVec2 screen_test_centre(const rui::RecordedText& item) {
    return ImVec2((item.min.x + item.max.x) / 2, (item.min.y + item.max.y) / 2);
}

// A click of mouse `button` (0 the left one) at `at` over three frames (move, press, release);
// then the mouse goes to `away`, which the caller's next frame sees.
template <class Frame>
void screen_test_click_at(ImVec2 at, ImVec2 away, Frame&& frame, int button = 0) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame();
    io.MouseDown[button] = true;
    frame();
    io.MouseDown[button] = false;
    frame();
    io.MousePos = away;
}
