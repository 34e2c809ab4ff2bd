// Names and keys of the texupload/texpage pack layout. A replacement image is named after the
// texture it replaces; the name carries the whole identity (kind, colour mode, semi-transparency,
// source and palette hashes, source size, replaced rectangle, palette index range). The canonical
// (printed) name is the identity a pack indexes, so names differing only in form (hex case,
// leading zeros, image extension) are one key. None of these functions throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum TexPackKind : uint8_t { kTexPackUpload = 0, kTexPackPage = 1 };
enum TexPackMode : uint8_t { kTexPackP4 = 0, kTexPackP8 = 1, kTexPackC16 = 2 };

struct TexPackKey {
    uint64_t source_hash = 0;
    uint64_t palette_hash = 0;
    uint16_t source_width = 0;
    uint16_t source_height = 0;
    uint16_t offset_x = 0;
    uint16_t offset_y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t kind = 0;
    uint8_t mode = 0;
    uint8_t semi_transparent = 0;
    uint8_t palette_min = 0;
    uint8_t palette_max = 0;
};

// Longest name the parser accepts; every valid key prints into a buffer of this size.
inline constexpr size_t kTexPackNameBytes = 192;
// Words of the 1024 x 512 VRAM image.
inline constexpr size_t kTexPackVramWords = 0x80000;
inline constexpr unsigned kTexPackVramWidth = 1024;
inline constexpr unsigned kTexPackVramHeight = 512;

// 1 and the whole key overwritten when `name` (a bare file name, with or without an image
// extension) is a valid replacement name; 0 and the key untouched otherwise.
int texpack_parse_name(const char* name, TexPackKey* key);
// Prints the canonical name (no extension); 1 when the key is valid and the name fitted.
int texpack_format_name(const TexPackKey* key, char* out, size_t out_size);
// XXH3-64 (seed 0) of `count` words as little-endian bytes; 0 for a count above the VRAM's words
// or a null pointer with a non-zero count.
uint64_t texpack_hash_words_le(const uint16_t* words, size_t count);
// XXH3-64 of a rectangle of the VRAM image, row after row; 0 for a null or short image, an empty
// rectangle or one reaching past the right or bottom edge.
uint64_t texpack_hash_rect(const uint16_t* vram, size_t vram_words, uint16_t x, uint16_t y,
                           uint16_t width, uint16_t height);

// XXH3-64 of `height` rows of `width` words each, rows `stride` words apart, as one stream of
// little-endian bytes (the rectangle hash without the VRAM bounds).
uint64_t texpack_hash_rows(const uint16_t* words, size_t stride, unsigned width, unsigned height);

// The image-extension test: the extension from the last ".", A-Z folded, is .png, .jpg, .jpeg
// or .webp.
bool texpack_image_extension(std::string_view name);
// The text with A-Z folded to lower case (only ASCII letters change).
std::string texpack_fold_ascii(std::string_view text);
// Whole-text unsigned numbers of one base: digits only (leading zeros allowed), fitting the type.
bool texpack_number(std::string_view text, uint64_t* value, unsigned base);
bool texpack_number(std::string_view text, uint32_t* value, unsigned base);
bool texpack_number(std::string_view text, uint16_t* value, unsigned base);
// "WxH" split at the first lower-case x; both halves non-zero 16-bit decimals.
bool texpack_dimensions(std::string_view text, uint16_t* width, uint16_t* height);
bool texpack_valid_key(const TexPackKey& key);
// Texels per VRAM word of a mode (4, 2, 1), and its base-2 logarithm.
unsigned texpack_texels_per_word(uint8_t mode);
unsigned texpack_texel_shift(uint8_t mode);
