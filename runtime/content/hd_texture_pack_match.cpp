// Draw matching of the hash-named pack: a draw is replaced only when every VRAM word it can sample
// still holds the words of one tracked upload whose CRC, with the draw's palette (or "index"), has
// a catalogue entry.
#include "content/hd_texture_pack_state.h"

namespace {

constexpr unsigned kPageTexels = 256;
constexpr unsigned kMaxMode = 2;
// Used as a mask on the low four bits of the attribute, so it is the highest column number rather
// than a count.
constexpr unsigned kPageColumns = 15;
constexpr unsigned kPageColumnWords = 64;
constexpr unsigned kPageRowBit = 4;
// The vertical offset of the second row of pages, added when the row bit is set.
constexpr unsigned kPageRows = 256;
constexpr unsigned kModeShift = 7;
constexpr unsigned kModeMask = 3;

// Both ends are inclusive, so a single texel has first equal to last.
struct Range {
    unsigned first = 0;
    unsigned last = 0;
};

// Low above high means the coordinates wrap at the page edge: 250 to 5 becomes 250..255 and 0..5.
std::vector<Range> ranges(unsigned low, unsigned high) {
    if (low <= high) return {Range{low, high}};
    return {Range{low, kPageTexels - 1}, Range{0, high}};
}

// True when the fragments of the upload cover all of `rect`.
bool covers(const HdUpload& upload, const HdRect& rect) {
    // Starts with the whole rectangle and cuts away each fragment in turn. Whatever is left is
    // memory the upload no longer owns, or never did.
    std::vector<HdFragment> remaining{HdFragment{rect.x, rect.y, rect.width, rect.height, 0, 0}};
    for (const HdFragment& f : upload.fragments) {
        if (remaining.empty()) break;
        const HdRect cut{f.x, f.y, f.width, f.height};
        std::vector<HdFragment> left;
        for (const HdFragment& piece : remaining)
            hd_subtract_fragment(piece, cut, left);
        remaining = std::move(left);
    }
    return remaining.empty();
}

} // namespace

// Returns 1 for exactly one match, 0 for none, 2 when the choice is not unique, and -1 for a bad
// query. `out` is filled only on 1 and is otherwise left cleared. The tracking state is read
// without a lock, so it must not change during the call.
int hd_texture_pack_match(const HdTexturePack* pack, const HdTextureDrawQuery* query,
                          HdTextureMatch* out) {
    if (out != nullptr) *out = HdTextureMatch{};
    if (pack == nullptr || query == nullptr || query->mode > kMaxMode || query->vram == nullptr ||
        query->vram_words < kHdVramWords)
        return -1;
    const HdTextureDrawQuery& q = *query;
    // Turns texel columns into 16-bit words: mode 0 packs four texels in a word (shift 2), mode 1
    // two (shift 1), mode 2 one (shift 0).
    const unsigned shift = kMaxMode - q.mode;
    std::vector<HdRect> sampled;
    for (const Range& v : ranges(q.v_min, q.v_max)) {
        for (const Range& u : ranges(q.u_min, q.u_max)) {
            const int32_t x = q.page_x + static_cast<int32_t>(u.first >> shift);
            // Both ends are shifted before subtracting, so partly used words count in full. In
            // mode 0, u 10 to 21 touches words 2 to 5, a width of 4.
            const int32_t width = static_cast<int32_t>((u.last >> shift) - (u.first >> shift) + 1);
            const int32_t y = q.page_y + static_cast<int32_t>(v.first);
            const int32_t height = static_cast<int32_t>(v.last - v.first + 1);
            // A page area can run past the edge of VRAM; the split wraps it so that it can be
            // compared with the fragments, which are stored in wrapped form.
            for (const HdFragment& f : hd_physical_fragments(x, y, width, height))
                sampled.push_back(HdRect{f.x, f.y, f.width, f.height});
        }
    }
    if (sampled.empty()) return -1;
    const uint32_t palette = hd_texture_hash_clut(q.vram, q.vram_words, q.clut_x, q.clut_y, q.mode);
    const HdEntry* matched_entry = nullptr;
    const HdUpload* matched_upload = nullptr;
    // The candidates only share a grid cell with the draw, so each still has to prove that it
    // covers the sampled words.
    for (const uint64_t serial : hd_upload_index_collect(*pack, sampled)) {
        const HdUpload* upload = hd_upload_find(*pack, serial);
        if (upload == nullptr || pack->entries.empty()) continue;
        const HdEntry* entry = hd_texture_pack_entry(*pack, hd_texture_key(upload->crc, palette));
        // An entry for the draw's own palette wins. The palette-independent entry is tried only
        // for the two indexed modes.
        if (entry == nullptr && q.mode < kMaxMode)
            entry =
                hd_texture_pack_entry(*pack, hd_texture_key(upload->crc, kHdTextureIndexPalette));
        if (entry == nullptr) continue;
        bool all = true;
        // One uncovered rectangle is enough to reject the upload, since part of the texture would
        // then come from other data.
        for (const HdRect& r : sampled)
            if (!covers(*upload, r)) {
                all = false;
                break;
            }
        if (!all) continue;
        // A second upload that passes, or an entry marked ambiguous, leaves no single answer, so
        // nothing is reported as matched.
        if (entry->ambiguous || matched_entry != nullptr) return 2;
        matched_entry = entry;
        matched_upload = upload;
    }
    if (matched_entry == nullptr) return 0;
    if (out == nullptr) return 1;
    out->texture_hash = matched_entry->texture_hash;
    out->palette_hash = matched_entry->palette_hash;
    // Path and label point into the pack's own strings and are valid only as long as that entry is
    // unchanged.
    out->path = matched_entry->path.c_str();
    out->label = matched_entry->label.c_str();
    out->upload_serial = matched_upload->serial;
    out->upload_width = matched_upload->width;
    out->upload_height = matched_upload->height;
    // Finds the VRAM word of the draw's first texel. Width and height are powers of two, so the
    // masks wrap the position round the edges.
    const int32_t column =
        static_cast<int32_t>(((q.u_min >> shift) + q.page_x) & (kHdVramWidth - 1));
    const int32_t row = static_cast<int32_t>((q.v_min + q.page_y) & (kHdVramHeight - 1));
    for (const HdFragment& f : matched_upload->fragments) {
        if (f.x <= column && column < f.x + f.width && f.y <= row && row < f.y + f.height) {
            // Translates the VRAM position into the original upload, which may have lost parts
            // since. For column 330 in a fragment at x 320 with source_x 16 the result is 26,
            // counted in words and not texels.
            out->source_x = static_cast<uint16_t>(column - f.x + f.source_x);
            out->source_y = static_cast<uint16_t>(row - f.y + f.source_y);
            break;
        }
    }
    return 1;
}

// Unpacks a page attribute into a query. For 0x95 the column is 5 (x 320), the row bit is set (y
// 256) and the mode is 1.
int hd_texture_pack_match_draw(const HdTexturePack* pack, unsigned attribute, unsigned clut_x,
                               unsigned clut_y, unsigned u_min, unsigned u_max, unsigned v_min,
                               unsigned v_max, const uint16_t* vram, size_t vram_words,
                               HdTextureMatch* out) {
    if (out != nullptr) *out = HdTextureMatch{};
    HdTextureDrawQuery q;
    q.mode = static_cast<uint8_t>((attribute >> kModeShift) & kModeMask);
    // The two-bit field can also hold 3, which has no shift in the matcher, so it is refused here.
    if (q.mode > kMaxMode) return -1;
    q.page_x = static_cast<uint16_t>((attribute & kPageColumns) * kPageColumnWords);
    q.page_y = static_cast<uint16_t>(((attribute >> kPageRowBit) & 1) * kPageRows);
    // The casts keep the low byte only, so the bounds have to be page coordinates from 0 to 255.
    q.u_min = static_cast<uint8_t>(u_min);
    q.u_max = static_cast<uint8_t>(u_max);
    q.v_min = static_cast<uint8_t>(v_min);
    q.v_max = static_cast<uint8_t>(v_max);
    q.clut_x = static_cast<uint16_t>(clut_x);
    q.clut_y = static_cast<uint16_t>(clut_y);
    q.vram = vram;
    q.vram_words = vram_words;
    return hd_texture_pack_match(pack, &q, out);
}
