// The on-screen display: a timed notice, a status line, two diagnostic lines and a volume bar,
// composed into ARGB (0xAARRGGBB) images with a built-in 8x8 font; and the host volume that
// scales the sound output. The presenters fetch the images (the OpenGL presenter possibly on its
// render thread); the software path draws them itself.
#pragma once

#include "host_base/host_volume.h"
#include "platform/platform_sdl3.h"

#include <cstdint>

inline constexpr int kOsdTextChars = 63;
inline constexpr int kOsdVolumeWidth = 32;
inline constexpr int kOsdVolumeHeight = 240;

// Shows a notice for `ms` milliseconds (2000 when 0 or less); null or empty text is ignored.
void host_osd_push(const char* text, int ms);
// Null or empty clears the status line.
void host_osd_set_status(const char* text);
// Null counts as empty; 0 when both lines are unchanged, else the new active flag.
int host_osd_set_diagnostics(const char* line1, const char* line2);
// Shows the volume bar (pct clamped to 0..100) for `ms` (2000 when 0 or less); the expiry time.
uint32_t host_osd_show_volume(int pct, int ms);

int host_osd_needs_present();
// The composed text image (valid until the next call), or 0 with null and zeros.
int host_osd_image(uint32_t** pixels, int* w, int* h);
int host_osd_volume_image(uint32_t** pixels, int* w, int* h);
void host_osd_present_done();
void host_osd_draw_sdl(SDL_Renderer* renderer);
// Hands the on-screen images, the rewind strip, the menu picture and the HUD and overlay drawing
// to the OpenGL renderer, which draws them over its presents.
void host_osd_install_gl_overlay();

// One cached streaming texture for an image kind, tied to the renderer it was made for.
struct OsdTextureSlot {
    SDL_Texture* texture = nullptr;
    SDL_Renderer* owner = nullptr;
    int w = 0;
    int h = 0;
};
// Uploads an ARGB image into the slot's texture and renders it at (x, y) with the destination
// size (the image size where 0 or less); 0 when the texture cannot be made.
int sdl_blit_argb(SDL_Renderer* renderer, OsdTextureSlot* slot, const uint32_t* pixels, int w,
                  int h, int x, int y, int dst_w, int dst_h);

// Observes every notice (tools echo them); null removes the observer.
void host_osd_set_push_observer(void (*observer)(const char* text, int ms));
// Tests: the millisecond clock for expiry; null restores SDL's.
void host_osd_set_clock(uint32_t (*now_ms)());
// The 8x8 glyphs of ASCII 32..126, one byte per row, bit 0 the leftmost pixel.
extern const uint8_t kHostOsdFont[95][8];
// Further glyphs by code point, in the same form.
struct HostOsdGlyph {
    char32_t code;
    uint8_t rows[8];
};
inline constexpr int kHostOsdExtraGlyphCount = 5;
extern const HostOsdGlyph kHostOsdExtraGlyphs[kHostOsdExtraGlyphCount];
// The glyph of one character; '?' for one the font lacks.
const uint8_t* host_osd_glyph(char32_t code);
// The character that starts at `*text` (UTF-8), moving `*text` past it; a byte that does not
// start a whole sequence counts as one unknown character.
char32_t host_osd_next_char(const char** text);
