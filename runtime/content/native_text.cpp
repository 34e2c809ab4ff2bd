/*
 * Turns UTF-8 translations into marked glyph codes, and builds letters by copying one font cell
 * into a blank one and adding a mark. Loading and encoding share one strict decoder, so text that
 * cannot be decoded is refused when the catalog is loaded. Encoding is a single pass that appends
 * glyphs and expresses breaks by OR-ing marks into the glyph last written. Composing works on an
 * unpacked copy of the cell and touches the atlas only after every check has passed. The catalog's
 * map is the only state kept between calls.
 */
#include "content/native_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <utility>

namespace FenwarpV4 {

namespace {

constexpr size_t kCatalogLimit = 0x800000;
constexpr size_t kIdLimit = 160;
constexpr size_t kShaDigits = 64;
constexpr uint32_t kLineWidthMax = 1024;
constexpr uint32_t kLinesPerPageMax = 128;
constexpr size_t kGlyphLimit = 32768;
constexpr uint32_t kCellMax = 64;
// The strokes reach from 2 columns left of the middle to 3 right of it: in a cell 8 wide the
// middle is 4 and the last column used is 7.
constexpr uint32_t kAccentCellWidth = 8;
constexpr uint32_t kAccentCellHeight = 12;
// Two rows of stroke and one blank row between stroke and letter.
constexpr uint32_t kAccentRows = 3;
constexpr int kColours = 16;
constexpr uint32_t kLineFeed = 0x0A;
constexpr uint32_t kFormFeed = 0x0C;
constexpr uint32_t kSpace = 0x20;
constexpr uint32_t kMaxScalar = 0x10FFFF;
constexpr uint32_t kSurrogateFirst = 0xD800;
constexpr uint32_t kSurrogateLast = 0xDFFF;

bool fail(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

bool is_lower_hex(const std::string& s) {
    return s.size() == kShaDigits && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// A missing member and one that is not a string both give an empty string, so a caller that must
// tell these from a real empty string needs its own check.
std::string string_member(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool entry_from_json(const nlohmann::json& item, const std::map<std::string, NativeTextEntry>& seen,
                     NativeTextEntry& entry, std::string& error) {
    // Read ahead of the checks so that their error message can name the entry.
    if (item.is_object()) entry.id = string_member(item, "id");
    // An empty translation is accepted as long as the member is a string, whereas an empty
    // original is refused below.
    const bool translation_is_text =
        item.is_object() && item.contains("translation") && item["translation"].is_string();
    if (!item.is_object() || entry.id.empty() || entry.id.size() > kIdLimit ||
        string_member(item, "original").empty() || !translation_is_text || seen.count(entry.id))
        return fail(error, "Invalid or duplicate translation ID: " + entry.id);
    entry.original = string_member(item, "original");
    entry.translation = string_member(item, "translation");
    entry.source_sha256 = string_member(item, "source_sha256");
    if (!is_lower_hex(entry.source_sha256))
        return fail(error, "Missing source SHA-256: " + entry.id);
    // Decoded only to prove that both texts are well formed; the code points are dropped and the
    // entry keeps its UTF-8.
    std::vector<uint32_t> points;
    std::string why;
    if (!native_text_utf8(entry.original, points, why) ||
        !native_text_utf8(entry.translation, points, why))
        return fail(error, entry.id + ": " + why);
    return true;
}

// Cell pixels, one colour index a byte, row by row.
struct Cell {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px;
    uint8_t& at(uint32_t x, uint32_t y) { return px[static_cast<size_t>(y) * w + x]; }
    // First and last rows holding ink; false when the cell is blank.
    bool ink_rows(uint32_t& top, uint32_t& bottom) const {
        bool any = false;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                if (px[static_cast<size_t>(y) * w + x] != 0) {
                    // Rows are visited downwards, so the first hit fixes top and later ones can
                    // only move bottom down. A blank cell leaves both as the caller set them.
                    if (!any) top = y;
                    bottom = y;
                    any = true;
                }
        return any;
    }
};

// Relies on an even atlas width: each row then starts on a byte boundary and x alone picks the
// half. With width 8, pixel (5, 2) is number 21, which is the high half of byte 10.
size_t atlas_byte(const NativeFontAtlas& a, uint32_t x, uint32_t y) {
    return (static_cast<size_t>(y) * a.width + x) / 2;
}
uint8_t atlas_get(const NativeFontAtlas& a, uint32_t x, uint32_t y) {
    const uint8_t b = a.pixels[atlas_byte(a, x, y)];
    return x % 2 == 0 ? b & 0x0F : b >> 4;
}
// Keeps the neighbouring pixel in the other half of the byte. v must be below 16, or writing an
// even pixel would spill into that neighbour.
void atlas_put(NativeFontAtlas& a, uint32_t x, uint32_t y, uint8_t v) {
    uint8_t& b = a.pixels[atlas_byte(a, x, y)];
    b = x % 2 == 0 ? static_cast<uint8_t>((b & 0xF0) | v)
                   : static_cast<uint8_t>((b & 0x0F) | v << 4);
}

struct Offset {
    int dx, dy;
};
using Stroke = std::vector<Offset>;

// The accent strokes relative to (half the cell width, the row above the letter's top).
Stroke accent_stroke(uint32_t mark) {
    switch (mark) {
    case kNativeMarkAcute:
        return {{0, 0}, {1, 0}, {-1, 1}, {0, 1}};
    case kNativeMarkGrave:
        return {{-2, 0}, {-1, 0}, {-1, 1}, {0, 1}};
    case kNativeMarkCircumflex:
        return {{0, 0}, {1, 0}, {-1, 1}, {2, 1}};
    case kNativeMarkTilde:
        return {{-1, 0}, {0, 0}, {3, 0}, {-2, 1}, {1, 1}, {2, 1}};
    default:
        return {{-2, 0}, {-1, 0}, {2, 0}, {3, 0}};
    }
}

// Does no range check, so the caller must first make sure that the whole stroke lies inside the
// cell.
void draw(Cell& cell, int x0, int y0, const Stroke& stroke, uint8_t colour) {
    for (const Offset& o : stroke)
        cell.at(static_cast<uint32_t>(x0 + o.dx), static_cast<uint32_t>(y0 + o.dy)) = colour;
}

// The pixel helpers index without checks and depend on this test. Whole cells per row and column
// keep a cell from crossing the atlas edge, and the limit of 64 bounds the unpacked copy to 4096
// bytes.
bool valid_atlas(const NativeFontAtlas& a) {
    return a.width != 0 && a.height != 0 && a.cell_width != 0 && a.cell_height != 0 &&
           a.width % 2 == 0 && a.width % a.cell_width == 0 && a.height % a.cell_height == 0 &&
           a.cell_width <= kCellMax && a.cell_height <= kCellMax &&
           a.pixels.size() == static_cast<size_t>(a.width) * a.height / 2;
}

// Needs a cell with ink, because marks are placed against its first or last inked row;
// native_font_compose refuses blank cells before calling.
bool add_mark(Cell& cell, uint32_t mark, uint8_t colour, std::string& error) {
    uint32_t top = 0, bottom = 0;
    cell.ink_rows(top, bottom);
    const int m = static_cast<int>(cell.w / 2);
    if (mark == kNativeMarkTurned) {
        // Reversing the row-by-row pixels sends (x, y) to (w-1-x, h-1-y), a half turn, so this
        // mark needs neither free rows nor a minimum cell size.
        std::reverse(cell.px.begin(), cell.px.end());
        return true;
    }
    if (mark == kNativeMarkCedilla) {
        if (cell.w < kAccentCellWidth || cell.h < kAccentCellHeight || bottom + 3 >= cell.h)
            return fail(error, "No native-font room for cedilla");
        // The hook takes the three rows under the last inked one: in a 12-row cell, bottom 8 uses
        // rows 9 to 11, while bottom 9 was refused above.
        const int b = static_cast<int>(bottom);
        draw(cell, m, b, {{0, 1}, {1, 2}, {0, 3}, {-1, 3}}, colour);
        return true;
    }
    if (cell.w < kAccentCellWidth || cell.h < kAccentCellHeight)
        return fail(error, "Native cell too small for an accent");
    if (top < kAccentRows) {
        // A letter that sits too high is moved down until three rows are free above it. With top 1
        // the shift is 2, and in a 12-row cell that works while bottom is at most 9.
        const uint32_t shift = kAccentRows - top;
        if (bottom + shift >= cell.h) return fail(error, "No native-font headroom for accent");
        std::vector<uint8_t> moved(cell.px.size(), 0);
        // The rows cut off at the end are blank, since bottom + shift is still inside the cell.
        std::copy(cell.px.begin(), cell.px.end() - static_cast<ptrdiff_t>(shift * cell.w),
                  moved.begin() + static_cast<ptrdiff_t>(shift * cell.w));
        cell.px = std::move(moved);
        top = kAccentRows;
    }
    // The stroke fills rows top - 3 and top - 2, so row top - 1 stays free of it.
    draw(cell, m, static_cast<int>(top - kAccentRows), accent_stroke(mark), colour);
    return true;
}

} // namespace

// Stops at the first bad sequence and leaves the code points decoded so far in the output, so the
// result must be checked before they are used.
bool native_text_utf8(const std::string& text, std::vector<uint32_t>& code_points,
                      std::string& error) {
    code_points.clear();
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (b < 0x80) {
            code_points.push_back(b);
            ++i;
            continue;
        }
        // Lead bytes below 0xC2 are stray continuation bytes or start overlong two-byte forms;
        // those above 0xF4 could only give values past 0x10FFFF.
        if (b < 0xC2 || b > 0xF4) return fail(error, "Invalid UTF-8 text");
        const size_t len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (i + len > n) return fail(error, "Truncated UTF-8 text");
        // Keeps the payload bits of the lead byte: 5, 4 or 3 for lengths 2, 3 and 4. E2 82 AC
        // starts as 2, becomes 0x82 and ends as 0x20AC.
        uint32_t cp = b & (0xFFu >> (len + 1));
        for (size_t k = 1; k < len; ++k) {
            const auto c = static_cast<uint8_t>(text[i + k]);
            if ((c & 0xC0) != 0x80) return fail(error, "Invalid UTF-8 continuation");
            cp = cp << 6 | (c & 0x3Fu);
        }
        // A value under the minimum for its length is an overlong form: E0 80 80 decodes to 0,
        // below 0x800.
        const uint32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (cp < least || cp > kMaxScalar || (cp >= kSurrogateFirst && cp <= kSurrogateLast))
            return fail(error, "Invalid Unicode scalar");
        code_points.push_back(cp);
        i += len;
    }
    return true;
}

bool NativeTextCatalog::load(const std::string& json_text, const std::string& language,
                             std::string& error) {
    entries_.clear();
    error.clear();
    if (json_text.size() > kCatalogLimit) return fail(error, "Translation catalog exceeds 8 MiB");
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(json_text);
    } catch (const std::exception& e) {
        return fail(error, e.what());
    }
    const bool shaped = root.is_object() && root.contains("schema") &&
                        root["schema"].is_number_integer() && root["schema"] == 1 &&
                        !string_member(root, "language").empty() &&
                        (language.empty() || string_member(root, "language") == language) &&
                        root.contains("entries") && root["entries"].is_array();
    if (!shaped) return fail(error, "Expected native-text schema 1 and the selected language");
    // Filled aside and moved in last, so a bad entry leaves entries_ empty and not half filled. It
    // also serves as the list of ids already seen.
    std::map<std::string, NativeTextEntry> loaded;
    for (const nlohmann::json& item : root["entries"]) {
        NativeTextEntry entry;
        if (!entry_from_json(item, loaded, entry, error)) return false;
        // Both arguments travel by reference and the pair builds its key first, so the id is
        // copied before the entry is moved from.
        loaded.emplace(entry.id, std::move(entry));
    }
    entries_ = std::move(loaded);
    return true;
}

// load clears the map, so a pointer obtained here must not be kept across it.
const NativeTextEntry* NativeTextCatalog::find(const std::string& id) const {
    const auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
}

// Wraps greedily: each space looks ahead at the next word and becomes either a space glyph or a
// line break. On failure glyphs may hold a partial message.
bool native_text_encode(const std::string& utf8,
                        const std::unordered_map<uint32_t, uint16_t>& glyph_map,
                        const NativeTextLayout& layout, std::vector<uint16_t>& glyphs,
                        std::string& error) {
    glyphs.clear();
    error.clear();
    if (layout.line_width < 1 || layout.line_width > kLineWidthMax || layout.lines_per_page < 1 ||
        layout.lines_per_page > kLinesPerPageMax)
        return fail(error, "Invalid native text layout");
    std::vector<uint32_t> points;
    if (!native_text_utf8(utf8, points, error)) return false;
    if (points.empty()) return fail(error, "Empty translated message");
    const uint16_t marks = layout.glyph_mark_a | layout.glyph_mark_b;
    uint32_t column = 0, lines = 0;
    // Ends the current line with a line-break mark, or a page-break mark on the page's last line.
    const auto break_line = [&](bool page) {
        // Needs a glyph to carry the mark; both places that call this have made sure that column
        // is not 0.
        ++lines;
        // With 3 lines per page, the third break becomes a page break and the count starts again,
        // as it does after a form feed.
        if (page || lines == layout.lines_per_page) {
            glyphs.back() |= layout.page_break_mark;
            lines = 0;
        } else {
            glyphs.back() |= layout.line_break_mark;
        }
        column = 0;
    };
    for (size_t i = 0; i < points.size(); ++i) {
        const uint32_t cp = points[i];
        if (cp == kLineFeed || cp == kFormFeed) {
            if (glyphs.empty() || column == 0) return fail(error, "Empty translated line/page");
            break_line(cp == kFormFeed);
            continue;
        }
        if (cp == kSpace) {
            size_t word = 0;
            while (i + 1 + word < points.size() && points[i + 1 + word] != kSpace &&
                   points[i + 1 + word] != kLineFeed && points[i + 1 + word] != kFormFeed)
                ++word;
            if (word > layout.line_width)
                return fail(error, "A translated word exceeds the native line width");
            // Spaces at the start of a line are dropped, so they take no column.
            if (column == 0) continue;
            // The space itself counts: with width 10 and column 6, a word of 3 fits exactly, while
            // a word of 4 would need 11 and breaks the line.
            if (column + 1 + word <= layout.line_width) {
                glyphs.push_back(layout.space_glyph | marks);
                ++column;
            } else {
                break_line(false);
            }
        } else {
            // Words after a space were measured there, so this catches a long word at the start of
            // the message or right after a line or form feed.
            if (column == layout.line_width)
                return fail(error, "A translated word exceeds the native line width");
            const auto it = glyph_map.find(cp);
            if (it == glyph_map.end()) {
                char name[16];
                std::snprintf(name, sizeof name, "U+%04X", cp);
                return fail(error, std::string("Unsupported native glyph ") + name);
            }
            glyphs.push_back(it->second | marks);
            ++column;
        }
        if (glyphs.size() > kGlyphLimit)
            return fail(error, "Translated message exceeds native buffer limit");
    }
    if (glyphs.empty() || column == 0)
        return fail(error, "Translation ends with an empty line/page");
    // The last glyph closes page and message together, however few lines the page holds.
    glyphs.back() |= layout.page_break_mark | layout.end_mark;
    return true;
}

// Every check runs on the unpacked copy, so a failure leaves the atlas as it was.
bool native_font_compose(NativeFontAtlas& atlas, uint16_t source_glyph, uint16_t target_glyph,
                         uint32_t mark, std::string& error, uint32_t clear_top_rows) {
    error.clear();
    if (!valid_atlas(atlas)) return fail(error, "Invalid native font atlas");
    const uint32_t columns = atlas.width / atlas.cell_width;
    const uint32_t cells = columns * (atlas.height / atlas.cell_height);
    if (source_glyph >= cells || target_glyph >= cells || source_glyph == target_glyph ||
        clear_top_rows >= atlas.cell_height)
        return fail(error, "Glyph cell outside native atlas");
    // With 16 columns of 8 by 12 cells, glyph 35 is in column 3, row 2, so its origin is (24, 24).
    const auto origin = [&](uint16_t k) {
        return std::pair<uint32_t, uint32_t>{k % columns * atlas.cell_width,
                                             k / columns * atlas.cell_height};
    };
    const auto [sx, sy] = origin(source_glyph);
    const auto [tx, ty] = origin(target_glyph);
    Cell cell{atlas.cell_width, atlas.cell_height,
              std::vector<uint8_t>(static_cast<size_t>(atlas.cell_width) * atlas.cell_height)};
    std::array<uint32_t, kColours> counts{};
    for (uint32_t y = 0; y < cell.h; ++y)
        for (uint32_t x = 0; x < cell.w; ++x) {
            if (atlas_get(atlas, tx + x, ty + y) != 0)
                return fail(error, "Destination glyph cell is occupied");
            cell.at(x, y) = atlas_get(atlas, sx + x, sy + y);
            ++counts[cell.at(x, y)];
        }
    std::fill(cell.px.begin(), cell.px.begin() + static_cast<ptrdiff_t>(clear_top_rows * cell.w),
              0);
    uint32_t top = 0, bottom = 0;
    if (!cell.ink_rows(top, bottom)) return fail(error, "Source font glyph is blank");
    // The mark takes the letter's most frequent colour. Index 0 is left out because it counts as
    // blank, and a tie goes to the lower index. The counts were taken before the top rows were
    // cleared, so those pixels still weigh in.
    const auto colour =
        static_cast<uint8_t>(std::max_element(counts.begin() + 1, counts.end()) - counts.begin());
    if (!add_mark(cell, mark, colour, error)) return false;
    for (uint32_t y = 0; y < cell.h; ++y)
        for (uint32_t x = 0; x < cell.w; ++x)
            atlas_put(atlas, tx + x, ty + y, cell.at(x, y));
    return true;
}

} // namespace FenwarpV4
