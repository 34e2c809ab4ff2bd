/*
 * Finds emoji runs in UTF-8 text and paints country flags out of one sheet held in s_sheet. A scan
 * tries scan_element at each character and then joins elements linked by zero-width joiners. A
 * render first asks recomp_emoji_flags_code whether the text is a flag, then looks the cell up and
 * averages its pixels down or up to the wanted size. recomp_emoji_flags_load has to succeed before
 * a flag can render. The scan recognises many sequences that the renderer refuses, so a caller has
 * to expect 0 for text the scan reported.
 */
#include "screens/launcher_emoji.h"

#include "launcher/launcher_images.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kVariationSelector16 = 0xFE0F;
constexpr char32_t kKeycapMark = 0x20E3;
constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr char32_t kRegionalFirst = 0x1F1E6;
constexpr char32_t kRegionalLast = 0x1F1FF;
constexpr char32_t kSkinToneFirst = 0x1F3FB;
constexpr char32_t kSkinToneLast = 0x1F3FF;
constexpr char32_t kTagFirst = 0xE0020;
constexpr char32_t kTagLast = 0xE007E;
constexpr char32_t kCancelTag = 0xE007F;

constexpr int kLetters = 26;
constexpr int kRgba = 4;
// Two regional indicators of four UTF-8 bytes each.
constexpr size_t kFlagBytes = 8;
// A regional indicator's last UTF-8 byte minus its letter ('A' is 0xA6).
constexpr unsigned kRegionalByteToLetter = 0x65;
// All 26 regional indicators share the bytes F0 9F 87 and differ only in the fourth, which runs
// from A6 to BF.
constexpr unsigned char kRegionalByteFirst = 0xA6;
constexpr unsigned char kRegionalByteLast = 0xBF;
constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Both ends are inclusive, so a single code point is written with the same value twice.
struct Range {
    char32_t first;
    char32_t last;
};

// Code points shown as emoji by default.
constexpr Range kPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},
    {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},
    {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},
    {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},
    {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},
    {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Code points shown as text unless a variation selector 16 asks for emoji.
constexpr Range kTextDefault[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},
    {0x2122, 0x2122},   {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},
    {0x2328, 0x2328},   {0x23CF, 0x23CF},   {0x23ED, 0x23EF},   {0x23F1, 0x23F2},
    {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},   {0x25B6, 0x25B6},
    {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},
    {0x2622, 0x2623},   {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},
    {0x2638, 0x263A},   {0x2640, 0x2640},   {0x2642, 0x2642},   {0x265F, 0x2660},
    {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},   {0x267B, 0x267B},
    {0x267E, 0x267E},   {0x2692, 0x2697},   {0x2699, 0x2699},   {0x269B, 0x269C},
    {0x26A0, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CF},   {0x26D1, 0x26D1},
    {0x26D3, 0x26D3},   {0x26E9, 0x26F1},   {0x26F4, 0x26F4},   {0x26F7, 0x26F9},
    {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D},   {0x270F, 0x270F},
    {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},
    {0x2763, 0x2764},   {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},
    {0x3030, 0x3030},   {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299},
    {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202}, {0x1F237, 0x1F237},
};

// A plain linear search, so the tables need not be sorted and may overlap. The array size is
// deduced, so a new entry needs no count changed.
template <size_t N> bool in_ranges(const Range (&ranges)[N], char32_t cp) {
    for (const Range& r : ranges)
        if (cp >= r.first && cp <= r.last) return true;
    return false;
}

bool in(char32_t cp, char32_t first, char32_t last) {
    return cp >= first && cp <= last;
}

bool continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Decodes the code point at the start of `bytes`: its length, 0 for no bytes. Overlong forms and
// surrogates pass; a bad or cut sequence is U+FFFD of one byte.
size_t utf8_decode(const unsigned char* bytes, size_t len, char32_t* cp) {
    if (len == 0) {
        *cp = 0;
        return 0;
    }
    const unsigned char lead = bytes[0];
    size_t need = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    } else if (lead >= 0xC0 && lead <= 0xDF) {
        need = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        need = 3;
        value = lead & 0x07;
    }
    // `need` is still 0 for a stray continuation byte and for 0xF8 to 0xFF. The length test comes
    // before the loop so that a character cut off at the end is not read past the buffer.
    if (need == 0 || len < need + 1) {
        *cp = kReplacement;
        return 1;
    }
    for (size_t i = 1; i <= need; ++i) {
        if (!continuation(bytes[i])) {
            *cp = kReplacement;
            // Only the lead byte is consumed, so a valid character that begins right after a
            // broken one is still found.
            return 1;
        }
        // Each step appends six bits. F0 9F 87 A6 goes from 0 to 0x1F, then 0x7C7, then 0x1F1E6,
        // the regional indicator for A.
        value = (value << 6) | (bytes[i] & 0x3F);
    }
    *cp = value;
    return need + 1;
}

// The code point at `at` (0 past the end) and its length.
struct Next {
    char32_t cp;
    size_t size;
};

// A size of 0 is the end mark. Callers test the size and not the code point, because a NUL byte
// inside the text also decodes to 0, but with size 1.
Next peek(const unsigned char* bytes, size_t len, size_t at) {
    Next n{0, 0};
    if (at < len) n.size = utf8_decode(bytes + at, len - at, &n.cp);
    return n;
}

int is_emoji_text_default(char32_t cp) {
    return in_ranges(kTextDefault, cp) ? 1 : 0;
}

// After a base: an optional skin-tone modifier (not after a modifier itself).
size_t take_skin_tone(const unsigned char* bytes, size_t len, size_t at, char32_t base) {
    const Next n = peek(bytes, len, at);
    // The test on `base` matters because a modifier lies inside kPresentation and can be a base
    // itself. Two modifiers in a row thus stay two elements.
    if (n.size && in(n.cp, kSkinToneFirst, kSkinToneLast) &&
        !in(base, kSkinToneFirst, kSkinToneLast))
        return at + n.size;
    return at;
}

// Tag characters closed by a cancel tag, or nothing.
size_t take_tags(const unsigned char* bytes, size_t len, size_t at) {
    size_t end = at;
    Next n = peek(bytes, len, end);
    if (!n.size || !in(n.cp, kTagFirst, kTagLast)) return at;
    // The cancel tag lies just past kTagLast, so the loop stops on it. If something else ends the
    // run, the whole run is given back and the base stands alone.
    while (n.size && in(n.cp, kTagFirst, kTagLast)) {
        end += n.size;
        n = peek(bytes, len, end);
    }
    return n.size && n.cp == kCancelTag ? end + n.size : at;
}

// The length of one emoji element at the start of the bytes, or 0.
size_t scan_element(const unsigned char* bytes, size_t len) {
    const Next base = peek(bytes, len, 0);
    if (!base.size) return 0;
    const char32_t b = base.cp;
    size_t at = base.size;
    // Digits, # and * are ordinary text unless a keycap mark follows, with or without the
    // selector. "1", FE0F, 20E3 gives 1 + 3 + 3 = 7 bytes, while a bare "1" gives 0.
    if (b == '#' || b == '*' || in(b, '0', '9')) {
        Next n = peek(bytes, len, at);
        if (n.size && n.cp == kVariationSelector16) {
            at += n.size;
            n = peek(bytes, len, at);
        }
        return n.size && n.cp == kKeycapMark ? at + n.size : 0;
    }
    if (in(b, kRegionalFirst, kRegionalLast)) {
        const Next n = peek(bytes, len, at);
        // Indicators pair up from the left, so four in a row become two flags. One without a
        // partner is still an element, 4 bytes long.
        return n.size && in(n.cp, kRegionalFirst, kRegionalLast) ? at + n.size : at;
    }
    // The two tables overlap in places, such as U+26CE. This result is tested first, so such a
    // code point needs no selector.
    const bool presentation = in_ranges(kPresentation, b);
    if (!presentation && !is_emoji_text_default(b)) return 0;
    const Next n = peek(bytes, len, at);
    const bool selector = n.size && n.cp == kVariationSelector16;
    // U+2764 alone is text and gives 0; followed by the selector it is an element of 3 + 3 = 6
    // bytes.
    if (!presentation && !selector) return 0;
    if (selector) at += n.size;
    at = take_skin_tone(bytes, len, at, b);
    return presentation ? take_tags(bytes, len, at) : at;
}

// The flag sheet: RGBA pixels in 26 x 26 cells and which cells hold a visible pixel.
struct FlagSheet {
    // Owned by the sheet and released with launcher_image_free, because the image loader allocated
    // it. Copying the struct copies only the pointer.
    unsigned char* pixels = nullptr;
    int width = 0;
    int cell_width = 0;
    int cell_height = 0;
    // Filled once at load, so that asking for a flag is a table lookup and not a search through
    // pixels. The row is the first letter, the column the second.
    std::array<std::array<unsigned char, kLetters>, kLetters> present{};
};

FlagSheet s_sheet;

// Looks at the content, not the file name. A file shorter than the signature is refused.
bool is_png(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    unsigned char head[sizeof(kPngSignature)] = {};
    const size_t got = std::fread(head, 1, sizeof(head), f);
    std::fclose(f);
    return got == sizeof(head) && std::memcmp(head, kPngSignature, sizeof(head)) == 0;
}

bool cell_has_pixel(const FlagSheet& s, int row, int column) {
    for (int y = 0; y < s.cell_height; ++y) {
        const unsigned char* line =
            s.pixels + (static_cast<size_t>(row * s.cell_height + y) * s.width +
                        static_cast<size_t>(column * s.cell_width)) *
                           kRgba;
        // Only alpha is tested, so a single faint pixel makes the cell count as present, whatever
        // its colour.
        for (int x = 0; x < s.cell_width; ++x)
            if (line[x * kRgba + 3]) return true;
    }
    return false;
}

// The letter's index 0..25 (either case), or -1.
int letter_index(char c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    return -1;
}

unsigned char to_byte(double v) {
    // Adding a half turns the truncating cast into rounding, and the clamp keeps the value in
    // range before the cast.
    const double r = v + 0.5;
    return static_cast<unsigned char>(r < 0.0 ? 0.0 : r > 255.0 ? 255.0 : r);
}

// The span of source lines [first, last) that output line `i` of `out` covers in `src` lines.
void box_span(int i, int src, int out, int* first, int* last) {
    *first = static_cast<int>(static_cast<int64_t>(i) * src / out);
    *last = static_cast<int>(static_cast<int64_t>(i + 1) * src / out);
    if (*first > src - 1) *first = src - 1;
    if (*last <= *first) *last = *first + 1;
    if (*last > src) *last = src;
}

// Averages the cell's box for output pixel (x, y), alpha-weighted.
void average_box(const FlagSheet& s, int row, int column, int x0, int x1, int y0, int y1,
                 unsigned char* out) {
    double sum[3] = {0.0, 0.0, 0.0};
    double alpha = 0.0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const unsigned char* px =
                s.pixels + (static_cast<size_t>(row * s.cell_height + y) * s.width +
                            static_cast<size_t>(column * s.cell_width + x)) *
                               kRgba;
            const double a = px[3] / 255.0;
            // Weighting by alpha keeps the hidden colour of transparent pixels out of the edges.
            // One opaque red pixel beside a transparent one gives full red with alpha 0.5 * 255,
            // rounded to 128.
            for (int c = 0; c < 3; ++c)
                sum[c] += px[c] * a;
            alpha += a;
        }
    }
    // A fully transparent box has no colour to average and would otherwise divide by zero.
    if (alpha <= 0.0) {
        std::memset(out, 0, kRgba);
        return;
    }
    const double count = static_cast<double>(x1 - x0) * (y1 - y0);
    for (int c = 0; c < 3; ++c)
        out[c] = to_byte(sum[c] / alpha);
    out[3] = to_byte(alpha / count * 255.0);
}

} // namespace

extern "C" {

int recomp_emoji_scan(const char* text, size_t len, size_t start, size_t* out_start,
                      size_t* out_len) {
    // Checked before anything is written. Both outputs also stay untouched when no emoji is found.
    if (!text || !out_start || !out_len) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t p = start;
    while (p < len) {
        // `start` may fall inside a character: its leftover continuation bytes decode as one-byte
        // replacements and are stepped over below.
        const size_t element = scan_element(bytes + p, len - p);
        if (element == 0) {
            p += peek(bytes, len, p).size;
            continue;
        }
        size_t end = p + element;
        // A joiner is taken only together with an element after it, so a trailing one stays
        // outside the result. Man, joiner, woman gives 4 + 3 + 4 = 11 bytes.
        for (Next joiner = peek(bytes, len, end); joiner.size && joiner.cp == kZeroWidthJoiner;
             joiner = peek(bytes, len, end)) {
            const size_t after = end + joiner.size;
            const size_t next = after < len ? scan_element(bytes + after, len - after) : 0;
            if (next == 0) break;
            end = after + next;
        }
        *out_start = p;
        *out_len = end - p;
        return 1;
    }
    return 0;
}

const char* recomp_emoji_backend_name() {
    return "none";
}

int recomp_emoji_backend_available() {
    return 0;
}

int recomp_emoji_render(const char* text, size_t len, int size_px, RecompEmojiImage* image) {
    // Bad arguments return before the record is touched. Past this point it is overwritten without
    // being freed, so pixels from an earlier render have to be released first.
    if (!image || size_px <= 0 || len == 0 || !text) return 0;
    *image = RecompEmojiImage{};
    char first = 0, second = 0;
    if (recomp_emoji_flags_code(text, len, &first, &second) &&
        recomp_emoji_flags_has(first, second))
        return recomp_emoji_flags_render(first, second, size_px, image);
    // This platform has no colour-emoji renderer: only flags from the sheet render.
    return 0;
}

void recomp_emoji_free(RecompEmojiImage* image) {
    if (!image) return;
    // Matches the malloc in recomp_emoji_flags_render. Zeroing the record afterwards makes a
    // second call on it harmless.
    std::free(image->pixels);
    *image = RecompEmojiImage{};
}

int recomp_emoji_render_freetype() {
    return 0;
}

const char* recomp_emoji_freetype_name() {
    return "none";
}

int recomp_emoji_flags_load(const char* path) {
    if (!path || !path[0] || !is_png(path)) return 0;
    int width = 0, height = 0;
    void* pixels = launcher_image_load_rgba(path, &width, &height);
    if (!pixels) return 0;
    // Sides of at least 26 that divide evenly give cells of at least one whole pixel, so the later
    // division by cell_height cannot hit zero.
    if (width < kLetters || height < kLetters || width % kLetters || height % kLetters) {
        launcher_image_free(pixels);
        return 0;
    }
    // The old sheet is let go only now, after the new one has passed each check.
    launcher_image_free(s_sheet.pixels);
    s_sheet = FlagSheet{};
    s_sheet.pixels = static_cast<unsigned char*>(pixels);
    s_sheet.width = width;
    s_sheet.cell_width = width / kLetters;
    s_sheet.cell_height = height / kLetters;
    // The sizes and pixels have to be in s_sheet already, because cell_has_pixel works from them.
    for (int row = 0; row < kLetters; ++row)
        for (int column = 0; column < kLetters; ++column)
            s_sheet.present[row][column] = cell_has_pixel(s_sheet, row, column) ? 1 : 0;
    return 1;
}

int recomp_emoji_flags_available() {
    return s_sheet.pixels ? 1 : 0;
}

int recomp_emoji_flags_has(char letter1, char letter2) {
    const int row = letter_index(letter1);
    const int column = letter_index(letter2);
    if (!s_sheet.pixels || row < 0 || column < 0) return 0;
    return s_sheet.present[row][column];
}

int recomp_emoji_flags_code(const char* text, size_t len, char* letter1, char* letter2) {
    if (!text || len != kFlagBytes) return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    // `half` takes the values 0 and 4, one indicator each. Both are checked before a letter is
    // written, so a refused text leaves the outputs alone.
    for (size_t half = 0; half < kFlagBytes; half += kFlagBytes / 2) {
        if (b[half] != 0xF0 || b[half + 1] != 0x9F || b[half + 2] != 0x87 ||
            b[half + 3] < kRegionalByteFirst || b[half + 3] > kRegionalByteLast)
            return 0;
    }
    // Fourth bytes A7 and B7 give 0x42 and 0x52, the letters B and R.
    if (letter1) *letter1 = static_cast<char>(b[3] - kRegionalByteToLetter);
    if (letter2) *letter2 = static_cast<char>(b[7] - kRegionalByteToLetter);
    return 1;
}

int recomp_emoji_flags_render(char letter1, char letter2, int size_px, RecompEmojiImage* image) {
    if (!image) return 0;
    *image = RecompEmojiImage{};
    if (size_px <= 0 || !recomp_emoji_flags_has(letter1, letter2)) return 0;
    const int row = letter_index(letter1);
    const int column = letter_index(letter2);
    const int h = size_px;
    // Adding a half rounds the width to the nearest pixel: a 20 x 15 cell at 32 high gives 42.67 +
    // 0.5, cut to 43. Working in double also allows the size test below without integer overflow.
    const double width =
        static_cast<double>(size_px) * s_sheet.cell_width / s_sheet.cell_height + 0.5;
    // An image larger than the launcher ever decodes is refused before its size can overflow.
    if (width < 1.0 || width * h > static_cast<double>(kLauncherImageMaxPixels)) return 0;
    const int w = static_cast<int>(width);
    // The buffer passes to the caller through the record and is released by recomp_emoji_free.
    auto* pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * h * kRgba));
    if (!pixels) return 0;
    for (int y = 0; y < h; ++y) {
        int y0 = 0, y1 = 0;
        // The vertical span is the same for the whole output row, so it is worked out once outside
        // the inner loop.
        box_span(y, s_sheet.cell_height, h, &y0, &y1);
        for (int x = 0; x < w; ++x) {
            int x0 = 0, x1 = 0;
            box_span(x, s_sheet.cell_width, w, &x0, &x1);
            average_box(s_sheet, row, column, x0, x1, y0, y1,
                        pixels + (static_cast<size_t>(y) * w + x) * kRgba);
        }
    }
    *image = RecompEmojiImage{w, h, pixels};
    return 1;
}

} // extern "C"

namespace rui {

void emoji_reset_for_test() {
    launcher_image_free(s_sheet.pixels);
    // Clears the cell map along with the pointer, so every flag lookup answers 0 until another
    // sheet is loaded.
    s_sheet = FlagSheet{};
}

} // namespace rui
