// The game's in-game settings menu as a menu provider: the menu core with the standard items, the
// game's picture, disc and mod rows, bound to the host through its callback table and drawn with
// Dear ImGui in a context of its own. F10, Ctrl+L or Back with a left-stick click opens it.
#pragma once

#include "host_base/host_menu_host.h"
#include "menu/runtime_ui.h"

#include <mutex>

// The provider table (version 2, name "zevire-ve").
const PsxMenuProvider* recomp_ui_psx_menu_provider();
// For hosts that feed input codes themselves: 0 toggles the menu, other codes are one press.
void recomp_ui_psx_menu_input(int code);

namespace rui_psx {

// The provider lock: every entry takes it; item callbacks run under it and never take it again.
std::mutex& lock();
// The menu; null while detached. Read under lock().
RecompRuntimeUi* model();
// As recomp_ui_psx_menu_input for callers that already hold lock().
void input(int code);
// The bodies of the table's event and draw entries and the first half of detach.
int sdl_event(const SDL_Event* event);
void draw(int width, int height);
void release_gl();

} // namespace rui_psx
