// menu-probe's OpenGL side: a hidden 1x1 window with a 3.3 core context, the ImGui target's
// OpenGL 3 back end in an ImGui context of the probe's own, and a framebuffer object of the asked
// size that one ImGui frame of the menu is drawn into and read back from.
#pragma once

#include "menu/runtime_ui.h"

// Opens the window, the context and the ImGui back end; false (with a message) when it cannot.
bool menu_probe_gl_open();
void menu_probe_gl_close();
// Clears a width x height target to opaque white and draws one ImGui frame of the menu; prints
// the menu window's place and columns, and the section column's width, when they are drawn.
bool menu_probe_gl_frame(RecompRuntimeUi* ui, int width, int height);
// Prints "R G B" of the last frame at (x, y), row 0 at the top; false outside it.
bool menu_probe_gl_pixel(int x, int y);
