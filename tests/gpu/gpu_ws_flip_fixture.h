// A textured rectangle flipped in x and y whose copies the widescreen adaptation repeats into the
// native-wide margins, drawn through the GP0 port on whichever back end is selected; shared by the
// software GPU tests and the OpenGL back end's.
#pragma once

#include <cstdint>
#include <string>

// Sets up the display, a 15-bit texture whose texel names itself, native wide at 5:3 and draws
// the rectangle.
void ws_flip_repeat_draw();
// Dumps the display's wide surface with `dump` (gr_wide_dump_full or a back end's own) and compares
// its margins with the mirrored texels the copies must show; describes every mismatch (empty
// when all match).
using WsWideDump = int (*)(uint32_t* out, int capacity, int* out_w, int* out_h, int fb_x);
std::string ws_flip_repeat_mismatches(WsWideDump dump);
// Puts the widescreen engine back to 4:3.
void ws_flip_repeat_end();
