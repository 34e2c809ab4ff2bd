// The dashboard's controller card: per player, where input comes from (nothing, the keyboard,
// keyboard and mouse, or a connected or remembered gamepad), the pad picture and pad modes, and the
// way into the mapping editor; the settings page's small input panel (multitap, analog pads on the
// multitap, virtual stylus).
#pragma once

#include <cstdint>

struct LauncherModel;
struct LauncherTheme;

void panel_controller_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_input_draw(LauncherModel* model, const LauncherTheme* theme);

namespace rui {

inline constexpr int kSourceCandidates = 32;

// Draws the entries of an open source combo for `player` (0-based) and applies a click.
void draw_source_selectables(LauncherModel* model, int player);
// The player tab the controller card shows (kept between frames).
int32_t controller_player_tab();
// Back to player 1's tab, as at start-up.
void controller_panel_reset();

} // namespace rui
