/* The built-in font: the characters it has, in order, and each glyph's seven 5-bit rows. */
#ifndef DEMO_FONT_H
#define DEMO_FONT_H

#define FONT_GLYPHS 40

extern const char font_chars[];
extern const uint8_t font_rows[FONT_GLYPHS][7];

#endif
