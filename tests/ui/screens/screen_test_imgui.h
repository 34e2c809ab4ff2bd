// One ImGui context for a launcher-screen test without a window: no ini file, the launcher's
// theme at scale 1 with its font atlas built, and every drawn text recorded.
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
