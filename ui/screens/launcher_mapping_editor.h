// The Controller view: the mapping editor of one player (the model's config player). On the PS1
// profile, the player's source and gamepad profile box, the bindings box (a gamepad table or a
// two-slot keyboard table, with Map All, reset and profile saving) and the host shortcut box with
// the fast-forward settings; on the other consoles, their saved-gamepad controls and a bindings box
// laid out from the console profile, with Auto Map All. Bindings are captured, not typed: the
// buttons start a capture in the model and the event routing delivers the next input.
#pragma once

#include <cstdint>

struct LauncherModel;
struct LauncherTheme;

// The registry's draw function of the Controller view.
void panel_controller_config_draw(LauncherModel* model, const LauncherTheme* theme);

namespace rui {

void draw_controller_config_view(LauncherModel* model, const LauncherTheme& theme);
// The shortcut box: the host's (or, with `assist`, the Assist Tools') shortcuts with their keys
// and gamepad codes, and the fast-forward settings when the host scales the speed.
void draw_shortcut_box(LauncherModel* model, bool assist);
// The PS1 pad's button at table cell (column 0..2, row 0..7).
int32_t psx_bind_cell_button(int column, int row);
// Closes the rename dialogs, forgets the saved notices and stops Auto Map, as at start-up.
void mapping_editor_reset();

} // namespace rui
