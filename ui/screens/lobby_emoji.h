// Colour emoji in the lobby's texts: `emoji_display` turns each emoji sequence into one private-use
// character that the launcher's font atlas draws as a coloured sprite, and `emoji_restore` turns
// such characters back into the emoji's own text before it leaves the launcher (chat lines, names).
// The sprites live in the launcher's shared table (screens/launcher_statics.h); the font builder
// renders them again whenever the pixel size changes. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// The restored text's buffer size.
inline constexpr size_t kEmojiRestoreSize = 1024;
// The most sprites ever made; further emoji stay text.
inline constexpr size_t kEmojiSpriteLimit = 1024;
// Sprite i is drawn as the character U+E000 + i (ImGui's characters are 16-bit here).
inline constexpr uint32_t kEmojiGlyphBase = 0xE000;

// Copies `text` into `out` (`size` bytes, always terminated when `size` is not 0), each emoji
// sequence replaced by its sprite's character when the sprite renders at the current emoji pixel
// size (0 turns the conversion off). A sequence is rendered once: a failed render is remembered and
// the sequence stays text. A cut output never splits a sprite's character.
void emoji_display(const char* text, char* out, size_t size);
// The inverse of `emoji_display`: each character of an existing sprite becomes the emoji's text,
// everything else is copied unchanged. Copying stops before the first character that no longer
// fits; the result is always terminated.
void emoji_restore(const char* text, char (&out)[kEmojiRestoreSize]);

namespace rui {
// Test seam: forgets every sprite and the pixel size, as in a fresh process.
void emoji_sprites_reset_for_test();
// The emoji pixel size the font builder set (0: conversion off).
void emoji_set_pixel_size_for_test(int32_t px);
} // namespace rui
