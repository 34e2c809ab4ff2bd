// The Settings view's DISPLAY block: one row per display setting the game offers, each editing the
// model through its operations. A full layout for hosts with the richer display settings, a
// compact one for hosts that offer only scale, filter and a few switches.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// The registry's draw function: the bordered child "disp" around the rows.
void panel_video_draw(LauncherModel* model, const LauncherTheme* theme);

namespace rui {

// True when the host offers any display setting at all.
bool display_capable(const LauncherModel* model);
// True when the host offers one of the settings that call for the full layout.
bool display_full_layout(const LauncherModel* model);
void draw_display_controls(LauncherModel* model, const LauncherTheme* theme);
void draw_render_pipeline_controls(LauncherModel* model, const LauncherTheme* theme);
void row_fullscreen(LauncherModel* model, const LauncherTheme* theme);
void draw_aspect_row(LauncherModel* model, const LauncherTheme* theme);
// True when a mod forces VSync off and the locked row was drawn in place of the VSync control.
bool draw_vsync_overridden_row(LauncherModel* model, const LauncherTheme* theme);
float vsync_combo_w(const LauncherModel* model, const LauncherTheme* theme);

} // namespace rui
