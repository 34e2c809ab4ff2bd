// The in-game menu drawn with Dear ImGui: the menu window (sections, rows, steppers, a text box,
// footer hint, status line and Resume button) over a dimmed screen, and the toast.
#pragma once

#include "menu/runtime_ui.h"

// Draws the open menu (or, closed, only its toast) into the current ImGui frame and turns clicks
// and hovers on its widgets into model operations; it reads no navigation keys. Call it between
// the frame's start and its render; nothing happens without a menu or a current ImGui context.
void recomp_runtime_ui_render_imgui(RecompRuntimeUi* ui);
