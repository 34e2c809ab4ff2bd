// The launcher's whole screen for one frame: the header with the title and the navigation, the
// glowing rule, the body of the current view with the dashboard, settings and controller layouts,
// the footer and the dialogs.
#pragma once

struct LauncherModel;
struct LauncherTheme;

namespace rui {

// The window width above which the dashboard uses two columns.
inline constexpr int kTwoColumnMinWidth = 820;

// Draws the screen inside the current ImGui frame; `window_width` is the logical window width.
void draw_ui(LauncherModel* model, const LauncherTheme* theme, int window_width, int extra);

} // namespace rui
