// Pixel rules of the software rasteriser, decided once per primitive and applied per pixel
// without further calls (the per-pixel steps are always inlined): the mask test and set bit,
// semi-transparency by blend mode, texture modulation, and texel addressing through the texture
// window, texture page and CLUT. Only the rasteriser's own files include this.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
    if (!g_semi_trans_enabled) return kSemiOff;
    return g_semi_trans_mode >= 0 && g_semi_trans_mode <= 2 ? g_semi_trans_mode : 3;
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
    return {static_cast<uint16_t>(g_mask_check_bit ? kMaskBit : 0),
            static_cast<uint16_t>(g_mask_set_bit ? kMaskBit : 0)};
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

// One primitive's modulation as a table per channel, each result already in its bit place.
struct ModTable {
    uint16_t channel[3][kChannelMax + 1];

    ModTable() = default; // filled only by primitives that use it
    explicit ModTable(const Modulation& m) {
        const int scale[3] = {m.r, m.g, m.b};
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v <= kChannelMax; ++v)
                channel[c][v] = static_cast<uint16_t>(modulate_channel(v, scale[c]) << (5 * c));
    }

    uint16_t operator()(uint16_t texel) const {
        return static_cast<uint16_t>(channel[0][texel & kChannelMax] |
                                     channel[1][(texel >> 5) & kChannelMax] |
                                     channel[2][(texel >> 10) & kChannelMax]);
    }
};

// How a primitive's texels are coloured: as they are, through its table, or per pixel (shaded).
enum ModKind { kModRaw, kModTable, kModPerPixel };

// Textured pixel write: texel 0x0000 is transparent; only texels with bit 15 are blended, and
// bit 15 carries into the pixel. colour(texel) gives the modulated colour. Returns whether the
// pixel was written.
template <int Semi, typename Colour>
[[gnu::always_inline]] inline bool put_texel_px(uint16_t& p, uint16_t texel, Colour&& colour,
                                                MaskRules m) {
    if (texel == 0 || (p & m.check)) return false;
    uint16_t f = colour(texel);
    if constexpr (Semi != kSemiOff)
        if (texel & kMaskBit) f = blend_pixels<Semi>(p, f);
    p = static_cast<uint16_t>(f | m.set | (texel & kMaskBit));
    return true;
}

// The same write with the blend mode and modulation looked at per pixel.
inline bool put_texel_any(uint16_t& p, uint16_t texel, const Modulation& mod, MaskRules m,
                          int semi) {
    return with_semi(semi, [&](auto mode) {
        return put_texel_px<decltype(mode)::value>(
            p, texel, [&](uint16_t tx) { return modulate(tx, mod); }, m);
    });
}

// Texel depths of the texture page.
enum TexDepth { kTex4Bit, kTex8Bit, kTex15Bit };

// A texture page, its CLUT row and the texture window, resolved once per primitive. Texels are
// still read from VRAM per pixel, as a primitive may draw over its own texture or CLUT.
struct TexLookup {
    const uint16_t* vram;
    size_t clut_row; // offset of the CLUT's row in VRAM
    int clut_x;
    int page_x, page_y;
    int and_u, or_u, and_v, or_v; // wrap to the page's 256 texels, then the window
    int depth;
};

inline TexLookup tex_lookup(int page, int clut_x, int clut_y) {
    constexpr int kPageWidth = 64, kPageHeight = 256, kWindowUnit = 8;
    TexLookup l{};
    l.vram = g_vram;
    l.clut_row = static_cast<size_t>(clut_y & kVramYMask) * kVramWidth;
    l.clut_x = clut_x;
    l.page_x = (page & 15) * kPageWidth;
    l.page_y = (page & 0x10) ? kPageHeight : 0;
    l.and_u = kTexCoordMask & ~(g_tw_mask_x * kWindowUnit);
    l.or_u = (g_tw_off_x & g_tw_mask_x) * kWindowUnit;
    l.and_v = kTexCoordMask & ~(g_tw_mask_y * kWindowUnit);
    l.or_v = (g_tw_off_y & g_tw_mask_y) * kWindowUnit;
    l.depth = (page & 0x100) ? kTex15Bit : (((page >> 7) & 3) == 1 ? kTex8Bit : kTex4Bit);
    return l;
}

// The texel at texture coordinates u, v, each wrapped to 0..255.
template <int Depth>
[[gnu::always_inline]] inline uint16_t fetch_texel(const TexLookup& l, int u, int v) {
    u = (u & l.and_u) | l.or_u;
    v = (v & l.and_v) | l.or_v;
    const uint16_t* row = l.vram + static_cast<size_t>((l.page_y + v) & kVramYMask) * kVramWidth;
    if constexpr (Depth == kTex15Bit) {
        return row[(l.page_x + u) & kVramXMask];
    } else {
        int index;
        if constexpr (Depth == kTex8Bit)
            index = (row[(l.page_x + u / 2) & kVramXMask] >> (8 * (u & 1))) & 0xFF;
        else
            index = (row[(l.page_x + u / 4) & kVramXMask] >> (4 * (u & 3))) & 0xF;
        return l.vram[l.clut_row + ((l.clut_x + index) & kVramXMask)];
    }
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
