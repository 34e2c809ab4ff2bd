// The program's window icon, assets/fenwarp.png, found once per process, and the image files the
// session shows around the game (the icon and the bezel artwork).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;

// Larger image files (icon, bezel) count as unreadable.
constexpr long long kImageFileLimit = 64ll << 20;

// The image file decoded to RGBA, rows top first, with its size; empty when the file cannot be
// read, is larger than the limit or does not decode.
std::vector<uint8_t> load_rgba_image(const std::string& path, int& width, int& height);

// The icon file beside the program (assets/, the folder itself, then ../assets/), searched on the
// first call only; empty when there is none. The text stays valid for the process.
const char* psx_window_icon_path(const char* argv0);
// The first regular file of base/assets/fenwarp.png, base/fenwarp.png, base/../assets/fenwarp.png;
// empty when none is.
std::string window_icon_search(const std::string& base);
// Sets the window's icon from the icon file; any failure leaves the window as it was.
void psx_apply_window_icon(SDL_Window* window, const char* argv0);
