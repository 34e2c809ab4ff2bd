// The launcher screens' small shared pieces: asset paths, the launcher textures of one window,
// section headings, left-elided paths and the window background.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <string>

struct LauncherModel;

namespace rui {

// The path of an asset: an absolute name (a leading slash, or a drive letter, a colon and a
// slash) as it is with backslashes made slashes, else the program's folder followed by the name.
std::string asset(const char* name);
// True when the image at `path` is a TGA whose header declares 32 bits per pixel.
bool tga_is_32_bit(const char* path);
// Loads the launcher textures for the model's console and game; a missing file leaves 0.
void launcher_textures_load(const LauncherModel* model);
void launcher_textures_free();
// A section heading at the cursor: an accent bar and the label with wide letter spacing.
void eyebrow_tracked(const char* label);
// The text, or "…" and its longest tail that fits `max_width`, into `out` (cut to its size).
char* elide_left(const char* text, float max_width, char* out, size_t out_size);
// The launcher background over the rectangle: two gradient bands, a top glow and, with the
// theme's scanlines, lines every 3 pixels over everything.
void draw_crt_background(ImVec2 pos, ImVec2 size);
const char* launcher_backend_name();

} // namespace rui
