/*
 * Converts between replacement file names and keys, validates keys, and computes the XXH3 hashes
 * that names carry. Parsing splits the name at dashes, reads the fields into a scratch key and
 * then applies the same validity test that printing uses, so both directions accept the same set
 * of keys. The number and dimension readers refuse bad text instead of wrapping or truncating it.
 * The hash functions share one feeding routine that fixes the byte order, so equal words give
 * equal hashes whether they come from a flat run or from rows of a larger image.
 */
#include "content/texpack_name.h"

#include <array>
#include <cstdio>
#include <limits>
#include <string>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace {

constexpr size_t kPalettizedSegments = 10;
constexpr size_t kDirectSegments = 7;
constexpr size_t kHashDigits = 16;
constexpr size_t kStageWords = 1024;
constexpr unsigned kHexBase = 16;
constexpr unsigned kDecimalBase = 10;
constexpr uint32_t kMaxPaletteIndex = 255;
constexpr uint8_t kP4PaletteEntries = 16;
constexpr uint16_t kPageSide = 256;
// In VRAM words, indexed by mode. Times 4, 2 and 1 texels per word, each gives the 256 texels of a
// page side.
constexpr std::array<uint16_t, 3> kPageSourceWidth = {64, 128, 256};
constexpr std::array<const char*, 3> kModeWords = {"P4", "P8", "C16"};
constexpr std::array<const char*, 2> kKindWords = {"texupload", "texpage"};
constexpr std::array<std::string_view, 4> kImageExtensions = {".png", ".jpg", ".jpeg", ".webp"};

// Accepts hex digits in both cases; parse_number then refuses digits that are too large for its
// base, such as 'a' in a decimal.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

template <class T> bool parse_number(std::string_view text, T* value, unsigned base) {
    if (value == nullptr || text.empty()) return false;
    uint64_t acc = 0;
    const uint64_t limit = std::numeric_limits<T>::max();
    for (char c : text) {
        const int d = digit_value(c);
        if (d < 0 || static_cast<unsigned>(d) >= base) return false;
        // Tests for overflow before multiplying. For a 16-bit value at 6553, a further 5 passes
        // since (65535 - 5) / 10 is 6553, but a further 6 is refused since (65535 - 6) / 10 is
        // 6552.
        if (acc > (limit - static_cast<uint64_t>(d)) / base) return false;
        acc = acc * base + static_cast<uint64_t>(d);
    }
    *value = static_cast<T>(acc);
    return true;
}

// Splits at every "-"; false when there are more pieces than `out` holds.
template <size_t N>
bool split_segments(std::string_view text, std::array<std::string_view, N>& out, size_t& count) {
    count = 0;
    size_t start = 0;
    while (true) {
        const size_t dash = text.find('-', start);
        // Tested before the write, so an extra piece fails instead of running past the array. Two
        // dashes in a row give an empty piece, which the field readers then refuse.
        if (count == N) return false;
        out[count++] = text.substr(start, dash == std::string_view::npos ? dash : dash - start);
        if (dash == std::string_view::npos) return true;
        start = dash + 1;
    }
}

// Demands the full 16 digits, so a hash written without its leading zeros is not accepted.
bool hash_segment(std::string_view text, uint64_t* value) {
    return text.size() == kHashDigits && texpack_number(text, value, kHexBase);
}

// Reads into 32 bits first, so that 300 is refused by the range check instead of being cut to 44.
bool palette_index(std::string_view text, uint8_t* out) {
    uint32_t v = 0;
    if (!texpack_number(text, &v, kDecimalBase) || v > kMaxPaletteIndex) return false;
    *out = static_cast<uint8_t>(v);
    return true;
}

// Fills the key field by field and may leave it half written when it fails, so the caller passes a
// scratch key. The pieces are views into the name and need no copies.
bool parse_key(std::string_view name, TexPackKey& key) {
    if (name.size() > kTexPackNameBytes || name.find_first_of("/\\") != std::string_view::npos)
        return false;
    // A name without a dot needs no extension. Otherwise the text after the last dot must be an
    // image extension, and everything from the first dot on is dropped.
    if (name.find('.') != std::string_view::npos) {
        if (!texpack_image_extension(name)) return false;
        name = name.substr(0, name.find('.'));
    }
    std::array<std::string_view, kPalettizedSegments> seg;
    size_t count = 0;
    if (!split_segments(name, seg, count)) return false;
    if (count != kDirectSegments && count != kPalettizedSegments) return false;
    if (seg[0] == kKindWords[kTexPackUpload])
        key.kind = kTexPackUpload;
    else if (seg[0] == kKindWords[kTexPackPage])
        key.kind = kTexPackPage;
    else
        return false;
    std::string_view mode = seg[1];
    // ST is joined to the mode word without a dash, as in STP8, so it is cut off before the mode
    // is looked up.
    if (mode.size() >= 3 && mode.substr(0, 2) == "ST") {
        key.semi_transparent = 1;
        mode.remove_prefix(2);
    }
    bool known = false;
    for (size_t m = 0; m < kModeWords.size(); ++m) {
        if (mode == kModeWords[m]) {
            key.mode = static_cast<uint8_t>(m);
            known = true;
        }
    }
    if (!known || !hash_segment(seg[2], &key.source_hash)) return false;
    const bool palettized = key.mode != kTexPackC16;
    // The earlier test let both lengths through. Only now is the mode known, and the count has to
    // fit it before the palette pieces are read.
    if (count != (palettized ? kPalettizedSegments : kDirectSegments)) return false;
    // Walks the remaining pieces in name order. For palettized modes the last one read is piece 9,
    // the tenth.
    size_t at = 3;
    if (palettized && !hash_segment(seg[at++], &key.palette_hash)) return false;
    if (!texpack_dimensions(seg[at++], &key.source_width, &key.source_height)) return false;
    if (!texpack_number(seg[at++], &key.offset_x, kDecimalBase)) return false;
    if (!texpack_number(seg[at++], &key.offset_y, kDecimalBase)) return false;
    if (!texpack_dimensions(seg[at++], &key.width, &key.height)) return false;
    if (palettized) {
        const std::string_view low = seg[at++];
        if (low.empty() || low[0] != 'P' || !palette_index(low.substr(1), &key.palette_min))
            return false;
        if (!palette_index(seg[at], &key.palette_max)) return false;
    }
    return texpack_valid_key(key);
}

} // namespace

bool texpack_image_extension(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string folded = texpack_fold_ascii(name.substr(dot));
    for (std::string_view ext : kImageExtensions)
        if (folded == ext) return true;
    return false;
}

// Works on bytes without the locale, so the result is the same on every host and the bytes of
// UTF-8 letters outside ASCII stay as they are.
std::string texpack_fold_ascii(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// The overloads differ only in the output type, which sets the largest value accepted. The output
// is left alone on failure.
bool texpack_number(std::string_view text, uint64_t* value, unsigned base) {
    return parse_number(text, value, base);
}
bool texpack_number(std::string_view text, uint32_t* value, unsigned base) {
    return parse_number(text, value, base);
}
bool texpack_number(std::string_view text, uint16_t* value, unsigned base) {
    return parse_number(text, value, base);
}

// Splits at the first x, so in "64x64x2" the right half "64x2" contains a non-digit and the text
// is refused. Both outputs are written together or not at all.
bool texpack_dimensions(std::string_view text, uint16_t* width, uint16_t* height) {
    const size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    uint16_t w = 0, h = 0;
    if (!texpack_number(text.substr(0, x), &w, kDecimalBase) ||
        !texpack_number(text.substr(x + 1), &h, kDecimalBase) || w == 0 || h == 0)
        return false;
    *width = w;
    *height = h;
    return true;
}

unsigned texpack_texels_per_word(uint8_t mode) {
    return 1u << texpack_texel_shift(mode);
}

// Values outside the enum also give 0, so callers that care must check the mode themselves.
unsigned texpack_texel_shift(uint8_t mode) {
    return mode == kTexPackP4 ? 2u : mode == kTexPackP8 ? 1u : 0u;
}

// The kind and mode are tested first because the mode indexes a table further down, and
// texpack_format_name relies on this test before it indexes its word tables.
bool texpack_valid_key(const TexPackKey& key) {
    if (key.kind > kTexPackPage || key.mode > kTexPackC16 || key.semi_transparent > 1) return false;
    if (key.source_width < 1 || key.source_width > kTexPackVramWidth || key.source_height < 1 ||
        key.source_height > kTexPackVramHeight || key.width == 0 || key.height == 0)
        return false;
    const unsigned z = texpack_texels_per_word(key.mode);
    // The image must begin and end on whole VRAM words. The matcher divides offset and width by
    // the texels per word and counts on having no remainder.
    if (key.offset_x % z != 0 || key.width % z != 0) return false;
    // Source width is in words and the offset in texels, so the width is scaled first. A P4 source
    // 64 words wide has 256 texels: offset 192 with width 64 fits, offset 196 does not.
    if (static_cast<unsigned>(key.offset_x) + key.width >
            static_cast<unsigned>(key.source_width) * z ||
        static_cast<unsigned>(key.offset_y) + key.height > key.source_height)
        return false;
    if (key.kind == kTexPackPage &&
        (key.source_height != kPageSide || key.source_width != kPageSourceWidth[key.mode] ||
         static_cast<unsigned>(key.offset_x) + key.width > kPageSide))
        return false;
    // A C16 name has no palette fields, so nonzero ones would be lost in printing and two
    // different keys could share a name.
    if (key.mode == kTexPackC16)
        return key.palette_hash == 0 && key.palette_min == 0 && key.palette_max == 0;
    if (key.palette_min > key.palette_max) return false;
    return key.mode != kTexPackP4 || key.palette_max < kP4PaletteEntries;
}

int texpack_parse_name(const char* name, TexPackKey* key) {
    if (name == nullptr || key == nullptr) return 0;
    try {
        // Parsed into a local and copied only on success, which keeps the caller's key untouched.
        // The catch is needed because folding the extension can allocate.
        TexPackKey parsed;
        if (!parse_key(name, parsed)) return 0;
        *key = parsed;
        return 1;
    } catch (...) {
        return 0;
    }
}

// Hashes print as 16 upper-case digits and numbers without leading zeros, so one key has exactly
// one printed form.
int texpack_format_name(const TexPackKey* key, char* out, size_t out_size) {
    if (key == nullptr || out == nullptr || out_size == 0 || !texpack_valid_key(*key)) return 0;
    const char* kind = kKindWords[key->kind];
    const char* st = key->semi_transparent ? "ST" : "";
    const char* mode = kModeWords[key->mode];
    const auto hash = static_cast<unsigned long long>(key->source_hash);
    int n = 0;
    if (key->mode == kTexPackC16) {
        n = std::snprintf(out, out_size, "%s-%s%s-%016llX-%ux%u-%u-%u-%ux%u", kind, st, mode, hash,
                          unsigned{key->source_width}, unsigned{key->source_height},
                          unsigned{key->offset_x}, unsigned{key->offset_y}, unsigned{key->width},
                          unsigned{key->height});
    } else {
        n = std::snprintf(out, out_size, "%s-%s%s-%016llX-%016llX-%ux%u-%u-%u-%ux%u-P%u-%u", kind,
                          st, mode, hash, static_cast<unsigned long long>(key->palette_hash),
                          unsigned{key->source_width}, unsigned{key->source_height},
                          unsigned{key->offset_x}, unsigned{key->offset_y}, unsigned{key->width},
                          unsigned{key->height}, unsigned{key->palette_min},
                          unsigned{key->palette_max});
    }
    // snprintf returns the length the full name would have, so a value equal to the buffer size
    // already means that the name was cut short. The buffer then holds the cut text despite the 0.
    return n >= 0 && static_cast<size_t>(n) < out_size ? 1 : 0;
}

namespace {

// Feeds words to the hasher as little-endian bytes, staged a fixed chunk at a time so nothing is
// allocated on the drawing path.
void feed_words(XXH3_state_t& state, const uint16_t* words, size_t count) {
    uint8_t stage[kStageWords * 2];
    while (count > 0) {
        // The hasher takes a stream, so the chunk size does not affect the result. 2500 words go
        // in as 1024, 1024 and 452.
        const size_t n = count < kStageWords ? count : kStageWords;
        for (size_t i = 0; i < n; ++i) {
            // The low byte goes first whatever the host's byte order is, which keeps hashes in
            // file names portable.
            stage[2 * i] = static_cast<uint8_t>(words[i]);
            stage[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
        }
        XXH3_64bits_update(&state, stage, n * 2);
        words += n;
        count -= n;
    }
}

} // namespace

// An empty run is valid and returns the hash of an empty stream, which is different from the 0
// given for refused input.
uint64_t texpack_hash_words_le(const uint16_t* words, size_t count) {
    if (count > kTexPackVramWords || (words == nullptr && count != 0)) return 0;
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    feed_words(state, words, count);
    return XXH3_64bits_digest(&state);
}

uint64_t texpack_hash_rect(const uint16_t* vram, size_t vram_words, uint16_t x, uint16_t y,
                           uint16_t width, uint16_t height) {
    if (vram == nullptr || vram_words < kTexPackVramWords || width == 0 || height == 0 ||
        static_cast<unsigned>(x) + width > kTexPackVramWidth ||
        static_cast<unsigned>(y) + height > kTexPackVramHeight)
        return 0;
    // Rows lie 1024 words apart, so x 64 and y 2 start at word 2 * 1024 + 64 = 2112.
    return texpack_hash_rows(vram + static_cast<size_t>(y) * kTexPackVramWidth + x,
                             kTexPackVramWidth, width, height);
}

// Checks nothing: the caller must make sure that the last row, starting at (height - 1) * stride,
// has width readable words. The gaps between rows are not hashed, so a tightly packed copy with
// stride equal to width gives the same hash as the rectangle it was copied from.
uint64_t texpack_hash_rows(const uint16_t* words, size_t stride, unsigned width, unsigned height) {
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    for (unsigned row = 0; row < height; ++row)
        feed_words(state, words + row * stride, width);
    return XXH3_64bits_digest(&state);
}
