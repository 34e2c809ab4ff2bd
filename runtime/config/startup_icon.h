// The program's window icon, assets/fenwarp.png, found once per process.
#pragma once

#include <string>

struct SDL_Window;

// Larger icon files count as unreadable.
constexpr long long kIconFileLimit = 64ll << 20;

// The icon file beside the program (assets/, the folder itself, then ../assets/), searched on the
// first call only; empty when there is none. The text stays valid for the process.
const char* psx_window_icon_path(const char* argv0);
// The first regular file of base/assets/fenwarp.png, base/fenwarp.png, base/../assets/fenwarp.png;
// empty when none is.
std::string window_icon_search(const std::string& base);
// Sets the window's icon from the icon file; any failure leaves the window as it was.
void psx_apply_window_icon(SDL_Window* window, const char* argv0);
