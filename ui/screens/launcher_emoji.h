// Colour emoji and country flags for the launcher's text: finding emoji sequences in UTF-8 text,
// rendering one sequence into an RGBA image, and a sheet of country flags loaded from a PNG file
// (26 x 26 cells, row = first letter, column = second letter). This platform has no colour-emoji
// renderer: only flags present in the sheet render. Plain functions with unmangled names, called
// from the launcher's UI thread only; they answer 1 for success and 0 for failure.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// An RGBA image (rows top first, no padding, colour not premultiplied); all zero means none.
// Pixels are allocated with malloc and given back with recomp_emoji_free.
struct RecompEmojiImage {
    int32_t width;
    int32_t height;
    uint8_t* pixels;
};

// The next emoji sequence at or after byte `start`: its byte offset and length.
int recomp_emoji_scan(const char* text, size_t len, size_t start, size_t* out_start,
                      size_t* out_len);
// The colour-emoji renderer in use: "none" on this platform.
const char* recomp_emoji_backend_name();
int recomp_emoji_backend_available();
// Renders `len` bytes of UTF-8 as one emoji image, `size_px` high for a flag. On any failure
// after the argument checks the image is all zero.
int recomp_emoji_render(const char* text, size_t len, int size_px, RecompEmojiImage* image);
// Frees the pixels and zeroes the record; null is ignored.
void recomp_emoji_free(RecompEmojiImage* image);
// The FreeType renderer is not built: always 0 and "none".
int recomp_emoji_render_freetype();
const char* recomp_emoji_freetype_name();

// Loads the flag sheet from a PNG file whose sides are multiples of 26; a refused file keeps the
// sheet loaded before. Files whose header declares more pixels than the launcher decodes are
// refused unread.
int recomp_emoji_flags_load(const char* path);
int recomp_emoji_flags_available();
// 1 when a sheet is loaded and its cell for the two ASCII letters (either case) is not empty.
int recomp_emoji_flags_has(char letter1, char letter2);
// 1 when the text is exactly one flag (two regional indicators, 8 bytes); the upper-case letters
// go through the pointers that are not null.
int recomp_emoji_flags_code(const char* text, size_t len, char* letter1, char* letter2);
// The flag's cell scaled to `size_px` high, keeping the cell's aspect.
int recomp_emoji_flags_render(char letter1, char letter2, int size_px, RecompEmojiImage* image);
}

namespace rui {
// Test seam: forgets the flag sheet and the renderer probe, as in a fresh process.
void emoji_reset_for_test();
} // namespace rui
