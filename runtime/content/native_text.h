// Table-free translation into the game's own text format: a JSON catalog of translations keyed
// by message id, an encoder that lays a message out in the game's 16-bit glyph codes with line,
// page and end marks, and a composer that draws accented or turned letters into free cells of the
// game's 4-bit font atlas. Every operation reports failure as false with a sentence in `error`.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace FenwarpV4 {

struct NativeTextEntry {
    std::string id;
    std::string original;      // the source text (UTF-8)
    std::string translation;   // UTF-8
    std::string source_sha256; // 64 lower-case hexadecimal digits
};

class NativeTextCatalog {
  public:
    // Replaces the contents with the catalog in `json_text` for `language` (any language when
    // empty); on failure the catalog is left empty.
    bool load(const std::string& json_text, const std::string& language, std::string& error);
    const NativeTextEntry* find(const std::string& id) const;
    size_t size() const { return entries_.size(); }

  private:
    std::map<std::string, NativeTextEntry> entries_;
};

struct NativeTextLayout {
    uint32_t line_width = 0;     // glyphs per line, 1..1024
    uint32_t lines_per_page = 0; // 1..128
    uint16_t space_glyph = 0;
    uint16_t line_break_mark = 0;
    uint16_t page_break_mark = 0;
    uint16_t end_mark = 0;
    uint16_t glyph_mark_a = 0; // OR-ed into every glyph written
    uint16_t glyph_mark_b = 0;
};

// Two 4-bit colour indices per byte, the even pixel in the low half; cell k at column
// k mod (width / cell width), row k div (width / cell width).
struct NativeFontAtlas {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t cell_width = 0;
    uint32_t cell_height = 0;
    std::vector<uint8_t> pixels;
};

enum NativeGlyphMark : uint32_t {
    kNativeMarkAcute = 0,
    kNativeMarkTilde = 1,
    kNativeMarkDiaeresis = 2,
    kNativeMarkTurned = 3,
    kNativeMarkGrave = 4,
    kNativeMarkCircumflex = 5,
    kNativeMarkCedilla = 6,
};

// Strict UTF-8 decoding.
bool native_text_utf8(const std::string& text, std::vector<uint32_t>& code_points,
                      std::string& error);
bool native_text_encode(const std::string& utf8,
                        const std::unordered_map<uint32_t, uint16_t>& glyph_map,
                        const NativeTextLayout& layout, std::vector<uint16_t>& glyphs,
                        std::string& error);
// Copies cell `source_glyph` into the empty cell `target_glyph`, blanking its top
// `clear_top_rows` rows first, and adds `mark` (a NativeGlyphMark; unknown values draw a
// diaeresis).
bool native_font_compose(NativeFontAtlas& atlas, uint16_t source_glyph, uint16_t target_glyph,
                         uint32_t mark, std::string& error, uint32_t clear_top_rows = 0);

} // namespace FenwarpV4
