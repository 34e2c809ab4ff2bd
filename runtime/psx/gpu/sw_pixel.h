// Pixel rules of the software rasteriser, decided once per primitive and applied per pixel
// without further calls (the per-pixel steps are always inlined): the mask test and set bit,
// semi-transparency by blend mode, texture modulation, and texel addressing through the texture
// window, texture page and CLUT. Only the rasteriser's own files include this.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "psx/gpu/gpu_vram.h"
#include "psx/gpu/sw_state.h"

namespace swr {

inline constexpr uint16_t kMaskBit = 0x8000;
inline constexpr uint16_t kColourBits = 0x7FFF;
inline constexpr int kChannelMax = 31;
inline constexpr int kVramXMask = kVramWidth - 1;
inline constexpr int kVramYMask = kVramHeight - 1;
inline constexpr int kTexCoordMask = 0xFF; // texture coordinates wrap at 256

// Blend modes 0..3 (back/2 + front/2, back + front, back - front, back + front/4); kSemiOff
// writes the front colour as it is.
inline constexpr int kSemiOff = 4;

// The current semi-transparency as a blend mode; any mode beyond 2 blends as mode 3.
inline int semi_mode() {
    if (!g_sw.g_semi_trans_enabled) return kSemiOff;
    return g_sw.g_semi_trans_mode >= 0 && g_sw.g_semi_trans_mode <= 2 ? g_sw.g_semi_trans_mode : 3;
}

// Calls fn with the blend mode as a compile-time constant.
template <typename Fn> decltype(auto) with_semi(int mode, Fn&& fn) {
    switch (mode) {
    case 0:
        return fn(std::integral_constant<int, 0>{});
    case 1:
        return fn(std::integral_constant<int, 1>{});
    case 2:
        return fn(std::integral_constant<int, 2>{});
    case 3:
        return fn(std::integral_constant<int, 3>{});
    default:
        return fn(std::integral_constant<int, kSemiOff>{});
    }
}

template <int Mode> int blend_channel(int back, int front) {
    if constexpr (Mode == 0) return (back + front) >> 1;
    if constexpr (Mode == 1) return std::min(back + front, kChannelMax);
    if constexpr (Mode == 2) return std::max(back - front, 0);
    if constexpr (Mode == 3) return std::min(back + (front >> 2), kChannelMax);
}

template <int Mode> uint16_t blend_pixels(uint16_t back, uint16_t front) {
    int out = 0;
    for (int shift = 0; shift <= 10; shift += 5)
        out |= blend_channel<Mode>((back >> shift) & kChannelMax, (front >> shift) & kChannelMax)
               << shift;
    return static_cast<uint16_t>(out);
}

// Sets n words to one value: one word, then copies that double the filled run each time, so
// long runs go at the speed of a block copy.
inline void fill_words(uint16_t* p, int n, uint16_t value) {
    if (n <= 0) return;
    p[0] = value;
    for (int done = 1; done < n;) {
        const int step = std::min(done, n - done);
        std::memcpy(p + done, p, sizeof(uint16_t) * static_cast<size_t>(step));
        done += step;
    }
}

// The mask bits as words: a pixel holding `check` is kept, a written pixel gets `set`.
struct MaskRules {
    uint16_t check;
    uint16_t set;
};

inline MaskRules mask_rules() {
    return {static_cast<uint16_t>(g_sw.g_mask_check_bit ? kMaskBit : 0),
            static_cast<uint16_t>(g_sw.g_mask_set_bit ? kMaskBit : 0)};
}

// Calls fn with whether pixels are tested against the mask bit, as a compile-time constant. Only
// opaque primitives, the common kind, get a loop without the test; blended ones always test.
template <int Semi, typename Fn> decltype(auto) with_mask_test(MaskRules m, Fn&& fn) {
    if constexpr (Semi == kSemiOff)
        if (m.check == 0) return fn(std::false_type{});
    return fn(std::true_type{});
}

// Untextured pixel write; returns whether the pixel changed hands (was not mask-protected).
template <int Semi>
[[gnu::always_inline]] inline bool put_plain_px(uint16_t& p, uint16_t colour, MaskRules m) {
    if (p & m.check) return false;
    uint16_t f = colour & kColourBits;
    if constexpr (Semi != kSemiOff) f = blend_pixels<Semi>(p, f);
    p = static_cast<uint16_t>(f | m.set);
    return true;
}

// Texture colour scale per channel (16 is neutral); raw leaves the texel's colour as it is.
struct Modulation {
    int r, g, b;
    bool raw;
};

// A neutral scale gives the texel's own colour, so it takes the raw path.
inline Modulation modulation(int r, int g, int b, int raw) {
    constexpr int kNeutral = 16;
    return {r, g, b, raw != 0 || (r == kNeutral && g == kNeutral && b == kNeutral)};
}

inline int modulate_channel(int c, int scale) {
    return std::min(kChannelMax, (c * scale) >> 4);
}

inline uint16_t modulate(uint16_t texel, const Modulation& m) {
    if (m.raw) return texel & kColourBits;
    const int r = modulate_channel(texel & kChannelMax, m.r);
    const int g = modulate_channel((texel >> 5) & kChannelMax, m.g);
    const int b = modulate_channel((texel >> 10) & kChannelMax, m.b);
    return static_cast<uint16_t>(r | (g << 5) | (b << 10));
}

// Eight words at once, for filling tables.
using Words8 = uint16_t __attribute__((vector_size(16)));
inline constexpr int kWords8 = 8;

// A modulation as two tables: one over a texel's red and green bits together, one over its blue
// bits and bit 15, from which the table over whole texel words is built.
struct ModTable {
    static constexpr int kRedGreenBits = 10;
    static constexpr int kRedGreenMask = (1 << kRedGreenBits) - 1;
    static constexpr int kBlueMaskEntries = 1 << (16 - kRedGreenBits);
    static constexpr int kChannelValues = kChannelMax + 1;

    uint16_t red_green[kRedGreenMask + 1];
    uint16_t blue_mask[kBlueMaskEntries];

    explicit ModTable(const Modulation& m) {
        uint16_t red[kChannelValues];
        for (int v = 0; v < kChannelValues; ++v) {
            red[v] = static_cast<uint16_t>(modulate_channel(v, m.r));
            const uint16_t blue = static_cast<uint16_t>(modulate_channel(v, m.b) << 10);
            blue_mask[v] = blue;
            blue_mask[v + kChannelValues] = static_cast<uint16_t>(blue | kMaskBit);
        }
        // Each green value's row of red values, eight words at a time.
        Words8 red8[kChannelValues / kWords8];
        std::memcpy(red8, red, sizeof red);
        for (int g = 0; g < kChannelValues; ++g) {
            const uint16_t green = static_cast<uint16_t>(modulate_channel(g, m.g) << 5);
            for (int i = 0; i < kChannelValues / kWords8; ++i) {
                const Words8 words = red8[i] | green;
                std::memcpy(&red_green[g * kChannelValues + i * kWords8], &words, sizeof words);
            }
        }
    }
};

// The colour of every texel word under modulation m, with `set` (the mask-set bit) added: the
// kept table when one was built for the same key, else the least recently used one rebuilt.
inline const uint16_t* mod_lookup(const Modulation& m, uint16_t set) {
    constexpr uint32_t kFilled = 1u << 16; // keeps a real key from ever being 0
    const uint32_t key = kFilled | static_cast<uint32_t>(m.r | m.g << 5 | m.b << 10 | set);
    if (g_sw.g_mod_lookups == nullptr) g_sw.g_mod_lookups = new SwModLookup[kSwModLookups]();
    SwModLookup* pick = &g_sw.g_mod_lookups[0];
    for (int i = 0; i < kSwModLookups; ++i) {
        SwModLookup& l = g_sw.g_mod_lookups[i];
        if (l.key == key) {
            pick = &l;
            break;
        }
        if (l.used < pick->used) pick = &l;
    }
    pick->used = ++g_sw.g_mod_lookup_clock;
    if (pick->key == key) return pick->colour;
    pick->key = key;
    const ModTable halves(m);
    // Each blue value's run of 1024 red and green words, eight words at a time.
    Words8 red_green[(ModTable::kRedGreenMask + 1) / kWords8];
    std::memcpy(red_green, halves.red_green, sizeof red_green);
    for (int high = 0; high < ModTable::kBlueMaskEntries; ++high) {
        const uint16_t rest = static_cast<uint16_t>(halves.blue_mask[high] | set);
#pragma GCC unroll 8
        for (size_t i = 0; i < std::size(red_green); ++i) {
            const Words8 words = red_green[i] | rest;
            std::memcpy(&pick->colour[(high << ModTable::kRedGreenBits) + i * kWords8], &words,
                        sizeof words);
        }
    }
    return pick->colour;
}

// How a primitive's texels are coloured: as they are, through its table, or per pixel (shaded).
enum ModKind { kModRaw, kModTable, kModPerPixel };

// Textured pixel write: texel 0x0000 is transparent; only texels with bit 15 are blended, and
// bit 15 carries into the pixel. colour(texel) gives the modulated colour with the texel's bit 15
// (and, when SetInColour, already with the mask-set bit). Without CheckMask the primitive is
// known to test no mask bit. Returns whether the pixel was written.
template <int Semi, bool CheckMask = true, bool SetInColour = false, typename Colour>
[[gnu::always_inline]] inline bool put_texel_px(uint16_t& p, uint16_t texel, Colour&& colour,
                                                MaskRules m) {
    if (texel == 0) return false;
    if constexpr (CheckMask)
        if (p & m.check) return false;
    uint16_t f = colour(texel);
    if constexpr (Semi != kSemiOff)
        if (texel & kMaskBit) f = static_cast<uint16_t>(blend_pixels<Semi>(p, f) | kMaskBit);
    if constexpr (!SetInColour) f = static_cast<uint16_t>(f | m.set);
    p = f;
    return true;
}

// A texel's modulated colour with its bit 15.
inline uint16_t modulate_keeping_mask(uint16_t texel, const Modulation& m) {
    return static_cast<uint16_t>(modulate(texel, m) | (texel & kMaskBit));
}

// The same write with the blend mode and modulation looked at per pixel.
inline bool put_texel_any(uint16_t& p, uint16_t texel, const Modulation& mod, MaskRules m,
                          int semi) {
    return with_semi(semi, [&](auto mode) {
        return put_texel_px<decltype(mode)::value>(
            p, texel, [&](uint16_t tx) { return modulate_keeping_mask(tx, mod); }, m);
    });
}

// Texel depths of the texture page.
enum TexDepth { kTex4Bit, kTex8Bit, kTex15Bit };

// A texture page, its CLUT and the texture window, resolved once per primitive. Texels are
// still read from VRAM per pixel, as a primitive may draw over its own texture; CLUT entries come
// from the CLUT cache when it is on (loaded for the primitive), else from VRAM per pixel.
struct TexLookup {
    const uint16_t* vram;
    const uint16_t* clut;  // the CLUT cache's entries, or the CLUT's VRAM row
    int clut_x, clut_mask; // entry k is clut[(clut_x + k) & clut_mask]
    int page_x, page_y;
    int and_u, or_u, and_v, or_v; // wrap to the page's 256 texels, then the window
    int depth;
};

inline TexLookup tex_lookup(int page, int clut_x, int clut_y) {
    constexpr int kPageWidth = 64, kPageHeight = 256, kWindowUnit = 8;
    TexLookup l{};
    l.vram = g_sw.g_vram;
    l.depth = (page & 0x100) ? kTex15Bit : (((page >> 7) & 3) == 1 ? kTex8Bit : kTex4Bit);
    const uint16_t* row = g_sw.g_vram + static_cast<size_t>(clut_y & kVramYMask) * kVramWidth;
    l.clut = row;
    l.clut_x = clut_x;
    l.clut_mask = kVramXMask;
    if (g_sw.g_clut_cache.on && l.depth != kTex15Bit) {
        constexpr int kDepthShift = 19, kRowShift = 10;
        const int32_t key =
            l.depth << kDepthShift | (clut_y & kVramYMask) << kRowShift | (clut_x & kVramXMask);
        if (key != g_sw.g_clut_cache.key) {
            const int entries = l.depth == kTex8Bit ? 256 : 16;
            for (int k = 0; k < entries; ++k)
                g_sw.g_clut_cache.entries[k] = row[(clut_x + k) & kVramXMask];
            g_sw.g_clut_cache.key = key;
        }
        l.clut = g_sw.g_clut_cache.entries;
        l.clut_x = 0;
        l.clut_mask = kTexCoordMask;
    }
    l.page_x = (page & 15) * kPageWidth;
    l.page_y = (page & 0x10) ? kPageHeight : 0;
    l.and_u = kTexCoordMask & ~(g_sw.g_tw_mask_x * kWindowUnit);
    l.or_u = (g_sw.g_tw_off_x & g_sw.g_tw_mask_x) * kWindowUnit;
    l.and_v = kTexCoordMask & ~(g_sw.g_tw_mask_y * kWindowUnit);
    l.or_v = (g_sw.g_tw_off_y & g_sw.g_tw_mask_y) * kWindowUnit;
    return l;
}

// Texture coordinates through the window: u as the page's texel column, v as the VRAM offset of
// its texel row. Int is an int or a vector of ints (for several columns at once).
template <typename Int> Int window_u(const TexLookup& l, Int u) {
    return (u & l.and_u) | l.or_u;
}

template <typename Int> Int texel_row_offset(const TexLookup& l, Int v) {
    return ((l.page_y + ((v & l.and_v) | l.or_v)) & kVramYMask) * kVramWidth;
}

// How a depth packs texels into VRAM words: 1 << kTexelsPerWordLog2 of them, each kIndexBits wide
// (a CLUT index, or the whole 15-bit texel).
template <int Depth> inline constexpr int kTexelsPerWordLog2 = 2 - Depth;
template <int Depth> inline constexpr int kIndexBits = 16 >> kTexelsPerWordLog2<Depth>;

// The VRAM offset of the word holding windowed column u of the texel row at row_offset, and the
// column's bit place inside that word.
template <int Depth, typename Int> Int texel_word(const TexLookup& l, Int row_offset, Int u) {
    return row_offset + ((l.page_x + (u >> kTexelsPerWordLog2<Depth>)) & kVramXMask);
}

template <int Depth, typename Int> Int texel_shift(Int u) {
    return kIndexBits<Depth> * (u & ((1 << kTexelsPerWordLog2<Depth>)-1));
}

// The texel in the VRAM word at offset word, at bit place shift (zero for 15-bit texels).
template <int Depth>
[[gnu::always_inline]] inline uint16_t texel_in_word(const TexLookup& l, int word, int shift) {
    if constexpr (Depth == kTex15Bit) {
        return l.vram[word];
    } else {
        const int index = (l.vram[word] >> shift) & ((1 << kIndexBits<Depth>)-1);
        return l.clut[(l.clut_x + index) & l.clut_mask];
    }
}

// The texel at texture coordinates u, v, each wrapped to 0..255.
template <int Depth>
[[gnu::always_inline]] inline uint16_t fetch_texel(const TexLookup& l, int u, int v) {
    const int wu = window_u(l, u);
    return texel_in_word<Depth>(l, texel_word<Depth>(l, texel_row_offset(l, v), wu),
                                texel_shift<Depth>(wu));
}

inline uint16_t fetch_texel_any(const TexLookup& l, int u, int v) {
    switch (l.depth) {
    case kTex15Bit:
        return fetch_texel<kTex15Bit>(l, u, v);
    case kTex8Bit:
        return fetch_texel<kTex8Bit>(l, u, v);
    default:
        return fetch_texel<kTex4Bit>(l, u, v);
    }
}

// Calls fn with the lookup's depth as a compile-time constant.
template <typename Fn> decltype(auto) with_depth(const TexLookup& l, Fn&& fn) {
    switch (l.depth) {
    case kTex15Bit:
        return fn(std::integral_constant<int, kTex15Bit>{});
    case kTex8Bit:
        return fn(std::integral_constant<int, kTex8Bit>{});
    default:
        return fn(std::integral_constant<int, kTex4Bit>{});
    }
}

} // namespace swr
