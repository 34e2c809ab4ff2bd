// The built-in file browser's contents, drawn into its own modal window or into the setup wizard.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// `in_own_popup`: the current window is the browser's own modal, closed when the browser finishes.
void draw_builtin_rom_picker_contents(LauncherModel* model, const LauncherTheme* theme,
                                      bool in_own_popup);
