// The Assist Tools page: the switch of the host's optional convenience mode, its whole-number
// fast-forward speed, and the keyboard and controller bindings of the host's global shortcuts.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void draw_assist_tools(LauncherModel* model, const LauncherTheme* theme);

namespace rui {

// Whether the shortcut tables show a controller column: always on other consoles, on the PS1 only
// while player 1's gamepad is connected.
bool shortcut_controller_column(const LauncherModel* model);
// The notes under a shortcut table of `count` actions: why the controller column is hidden, the
// Select rule of single-button shortcuts on the PS1.
void draw_shortcut_notes(const LauncherModel* model, bool controller_column, int count);

} // namespace rui
