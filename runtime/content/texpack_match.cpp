/*
 * Finds the pack entries that replace the VRAM texels a textured draw samples. A query is checked
 * and turned into a rectangle of VRAM words, then answered from the pack's cache or searched in
 * two phases that hand their hits to one shared clipping step. Both phases count against the same
 * budgets, and spending one ends the search with -1 instead of a partial answer. The surviving
 * parts are de-duplicated, tested for ambiguity, sorted and cached. The single-image calls are
 * built on the part list and accept only a part that spans the whole sampled area.
 */
#include "content/texpack_match.h"

#include "content/texpack_state.h"

#include <algorithm>

namespace {

constexpr size_t kMaxCandidates = 4096;
constexpr size_t kMaxPageGroups = 4096;
// Counted in bytes at two per VRAM word, and only for rectangles whose hash is not cached yet.
constexpr uint64_t kMaxHashedBytes = 4ull * 1024 * 1024;
// Caps the parts before duplicates are removed, so it may be larger than kTexPackMaxParts, which
// applies afterwards.
constexpr size_t kMaxRawParts = 256;
constexpr size_t kMaxCachedQueries = 256;
constexpr uint16_t kPaletteAlign = 16;
constexpr uint16_t kPageAlign = 64;
constexpr uint32_t kPageTexels = 256;
constexpr const char* kBudgetNote = "page candidate geometry/hash budget exceeded";

// One query's search: the scratch parts and the budgets they are counted against.
struct Search {
    TexPack& pack;
    const HdTextureDrawQuery& q;
    TexPackRect draw;
    // Texels per VRAM word for the query's mode. Multiplying by it turns word distances into u
    // distances; v needs no scaling because a row is a row in both units.
    unsigned z = 1;
    size_t candidates = 0;
    size_t groups = 0;
    uint64_t hashed = 0;
    // Once set it stays set for the rest of the search, and compute then discards the parts found
    // so far.
    bool over = false;
    std::vector<TexPackMatch> parts;
};

// Checks the entry's palette against the query's: mode 2 has none; modes 0 and 1 hash the palette
// words from the palette's first word (not from palette_min), as dumping names them.
bool palette_matches(const Search& s, const TexPackKey& key) {
    if (s.q.mode == kTexPackC16) return key.palette_hash == 0;
    const uint32_t entries = kTexPackPaletteEntries[s.q.mode];
    if (key.palette_min > key.palette_max || key.palette_max >= entries) return false;
    if (s.q.clut_x % kPaletteAlign != 0 || s.q.clut_x >= kTexPackVramWidth ||
        s.q.clut_y >= kTexPackVramHeight)
        return false;
    uint32_t n = 0;
    // A full range is cut at the right edge of VRAM instead of being refused. With 256 entries and
    // clut_x 800, only 1024 - 800 = 224 words are hashed.
    if (key.palette_min == 0 && key.palette_max == entries - 1) {
        n = std::min(entries, kTexPackVramWidth - s.q.clut_x);
    } else {
        // A partial range must fit up to its highest index, although the hash below still starts
        // at index 0. For indices 4 to 7 that means n = 4 and the palette's words 0 to 3 are
        // hashed.
        if (s.q.clut_x + key.palette_max > kTexPackVramWidth - 1) return false;
        n = key.palette_max - key.palette_min + 1u;
    }
    const uint16_t* first = s.q.vram + size_t{s.q.clut_y} * kTexPackVramWidth + s.q.clut_x;
    return texpack_hash_words_le(first, n) == key.palette_hash;
}

// Clips one entry's image to the given VRAM area and to the sampled u/v range, and stores what is
// left as a part. The origin is where the full image would start in page texels; it may be
// negative when the source begins left of or above the page.
void candidate(Search& s, size_t index, int32_t origin_u, int32_t origin_v,
               const TexPackRect& area) {
    // Tested before the palette, so with 256 parts stored the next entry ends the search even if
    // it would not have matched.
    if (s.parts.size() >= kMaxRawParts) {
        s.over = true;
        return;
    }
    const TexPackEntry& e = s.pack.entries[index];
    if (!palette_matches(s, e.key)) return;
    const int32_t z = static_cast<int32_t>(s.z);
    const int32_t ax = static_cast<int32_t>(area.x), ay = static_cast<int32_t>(area.y);
    const int32_t aw = static_cast<int32_t>(area.width), ah = static_cast<int32_t>(area.height);
    const int32_t px = s.q.page_x, py = s.q.page_y;
    // The left edge is the largest of three starts and the right edge the smallest of three
    // exclusive ends. With z 4, page_x 64, area.x 80 and area width 8, the area spans u 64 to 96;
    // an image at origin_u 60 with width 32 ends at 92, so a draw sampling 0 to 255 gets part_u 64
    // and width 28.
    const int32_t part_u = std::max({(ax - px) * z, origin_u, int32_t{s.q.u_min}});
    const int32_t right =
        std::min({(ax + aw - px) * z, origin_u + int32_t{e.key.width}, int32_t{s.q.u_max} + 1});
    const int32_t part_v = std::max({ay - py, origin_v, int32_t{s.q.v_min}});
    const int32_t bottom =
        std::min({ay + ah - py, origin_v + int32_t{e.key.height}, int32_t{s.q.v_max} + 1});
    // Edges that only touch leave nothing to draw. Past this point both differences are positive,
    // which the casts to unsigned below need.
    if (right <= part_u || bottom <= part_v) return;
    TexPackMatch m;
    m.key = e.key;
    // One-based, so 0 can mean no entry; compute subtracts the one again when it looks the entry
    // up.
    m.entry_id = index + 1;
    m.path = e.path.c_str();
    m.origin_u = origin_u;
    m.origin_v = origin_v;
    m.region_width = e.key.width;
    m.region_height = e.key.height;
    m.part_u = part_u;
    m.part_v = part_v;
    m.part_width = static_cast<uint16_t>(right - part_u);
    m.part_height = static_cast<uint16_t>(bottom - part_v);
    s.parts.push_back(m);
}

// Counts one tested entry; false once the budget is spent.
bool charge(Search& s) {
    if (++s.candidates > kMaxCandidates) s.over = true;
    return !s.over;
}

// Matches texupload entries through the tracked uploads that meet the draw. The hash was stored
// with the upload's source, so no VRAM is read here except for palettes.
void upload_phase(Search& s) {
    const auto& groups = s.pack.upload_groups[s.q.mode];
    for (const TexPackUpload& u : s.pack.uploads) {
        if (s.over) return;
        if (!texpack_meets(u.rect, s.draw)) continue;
        // Set before the lookup, so a source that a searched draw touches is marked even when no
        // entry replaces it.
        u.source->used = true;
        const auto found = groups.find(u.source->hash);
        if (found == groups.end()) continue;
        const TexPackRect& src = u.source->rect;
        for (size_t index : found->second) {
            if (!charge(s)) return;
            const TexPackKey& k = s.pack.entries[index].key;
            // The hash covers a plain stream of words without its shape: 4 x 2 and 8 x 1 words
            // with equal contents hash alike. The size therefore has to be compared as well.
            if (k.source_width != src.width || k.source_height != src.height) continue;
            // Offsets and widths in a key are texels, while this rectangle is in VRAM words. The
            // divisions are exact because texpack_valid_key demands multiples of the texels per
            // word, and the group was chosen by the same mode.
            const TexPackRect image{src.x + k.offset_x / s.z, src.y + k.offset_y, k.width / s.z,
                                    k.height};
            if (!texpack_meets(image, s.draw)) continue;
            // Moves the image from source to page coordinates. With z 2, src.x 320, page_x 256 and
            // offset_x 16 the result is 16 + 2 * 64 = 144; with src.x 240 it is 16 - 32 = -16,
            // hence the signed arithmetic.
            const int32_t origin_u =
                k.offset_x + static_cast<int32_t>(s.z) * (static_cast<int32_t>(src.x) - s.q.page_x);
            const int32_t origin_v = k.offset_y + static_cast<int32_t>(src.y) - s.q.page_y;
            // Clipping uses the tracked rectangle, not the source's own, so the part stays within
            // the area this upload record stands for.
            candidate(s, index, origin_u, origin_v, u.rect);
            if (s.over) return;
        }
    }
}

// Returns the hash of a VRAM rectangle, from the cache if it holds one for the same rectangle and
// VRAM pointer. The contents are not compared, so a cached hash is valid only while those words
// are unchanged. The oldest hash is dropped when the cache is full, and a capacity of 0 stores
// nothing.
uint64_t page_rect_hash(Search& s, const TexPackRect& r) {
    TexPack& pack = s.pack;
    for (const TexPackRectHash& h : pack.rect_hashes)
        if (h.x == r.x && h.y == r.y && h.width == r.width && h.height == r.height &&
            h.vram == s.q.vram)
            return h.hash;
    const uint64_t hash = texpack_hash_rect(
        s.q.vram, s.q.vram_words, static_cast<uint16_t>(r.x), static_cast<uint16_t>(r.y),
        static_cast<uint16_t>(r.width), static_cast<uint16_t>(r.height));
    if (pack.rect_hash_capacity > 0) {
        if (pack.rect_hashes.size() >= pack.rect_hash_capacity) pack.rect_hashes.pop_front();
        pack.rect_hashes.push_back({r.x, r.y, r.width, r.height, hash, s.q.vram});
    }
    return hash;
}

// Looks without hashing or storing. page_phase must ask before it calls page_rect_hash, since
// afterwards the rectangle may be cached and would look free of charge.
bool rect_hash_cached(const Search& s, const TexPackRect& r) {
    for (const TexPackRectHash& h : s.pack.rect_hashes)
        if (h.x == r.x && h.y == r.y && h.width == r.width && h.height == r.height &&
            h.vram == s.q.vram)
            return true;
    return false;
}

// Matches texpage entries by hashing the VRAM under their rectangle as it is now. Entries that
// replace the same rectangle form one group, so a single hash serves them all.
void page_phase(Search& s) {
    for (const auto& [rect_key, group] : s.pack.page_groups[s.q.mode]) {
        if (s.over) return;
        const TexPackRect r{s.q.page_x + group.x / s.z, s.q.page_y + group.y, group.width / s.z,
                            group.height};
        if (!texpack_meets(r, s.draw)) continue;
        if (++s.groups > kMaxPageGroups) s.over = true;
        // Charged before the hashing, so the rectangle that breaks the budget is never read. A 256
        // x 256 word rectangle costs 131072 bytes: 32 of them reach the limit exactly and the 33rd
        // exceeds it.
        if (!rect_hash_cached(s, r)) s.hashed += uint64_t{r.width} * r.height * 2;
        if (s.hashed > kMaxHashedBytes) s.over = true;
        if (s.over) return;
        const auto found = group.by_hash.find(page_rect_hash(s, r));
        if (found == group.by_hash.end()) continue;
        for (size_t index : found->second) {
            if (!charge(s)) return;
            // A texpage source starts at the page's own corner, so the group's offset already is
            // the origin in page texels.
            candidate(s, index, static_cast<int32_t>(group.x), static_cast<int32_t>(group.y), r);
            if (s.over) return;
        }
    }
}

// Equal means the same source and palette drawn at the same place. The semi-transparency flag is
// left out on purpose of the comparison, which lets compute choose between two entries that differ
// only in that flag.
bool same_part(const TexPackMatch& a, const TexPackMatch& b) {
    return a.key.kind == b.key.kind && a.key.mode == b.key.mode &&
           a.key.source_hash == b.key.source_hash && a.key.palette_hash == b.key.palette_hash &&
           a.key.palette_min == b.key.palette_min && a.key.palette_max == b.key.palette_max &&
           a.origin_u == b.origin_u && a.origin_v == b.origin_v &&
           a.region_width == b.region_width && a.region_height == b.region_height &&
           a.part_u == b.part_u && a.part_v == b.part_v && a.part_width == b.part_width &&
           a.part_height == b.part_height;
}

// Texpage before texupload, larger images first, then entry order and position.
bool part_before(const TexPackMatch& a, const TexPackMatch& b) {
    // kTexPackPage has the larger value, so a descending compare puts it first.
    if (a.key.kind != b.key.kind) return a.key.kind > b.key.kind;
    const uint32_t area_a = uint32_t{a.region_width} * a.region_height;
    const uint32_t area_b = uint32_t{b.region_width} * b.region_height;
    if (area_a != area_b) return area_a > area_b;
    if (a.entry_id != b.entry_id) return a.entry_id < b.entry_id;
    if (a.part_v != b.part_v) return a.part_v < b.part_v;
    return a.part_u < b.part_u;
}

// Covers the fields a search result depends on, except semi-transparency, which the caller
// compares. VRAM is compared by address, so changed words behind the same pointer go unnoticed
// here.
bool same_query(const HdTextureDrawQuery& a, const HdTextureDrawQuery& b) {
    return a.vram == b.vram && a.page_x == b.page_x && a.page_y == b.page_y && a.mode == b.mode &&
           a.clut_x == b.clut_x && a.clut_y == b.clut_y && a.u_min == b.u_min &&
           a.u_max == b.u_max && a.v_min == b.v_min && a.v_max == b.v_max;
}

// Copies parts out only if all of them fit; otherwise it returns -1 and leaves the caller's count
// at the 0 set earlier.
int deliver(const std::vector<TexPackMatch>& parts, int result, TexPackMatch* out, size_t capacity,
            size_t* count) {
    if (parts.size() > capacity) return -1;
    std::copy(parts.begin(), parts.end(), out);
    *count = parts.size();
    return result;
}

// Searches, de-duplicates, checks and sorts the parts of one query.
int compute(TexPack& pack, const HdTextureDrawQuery& q, const TexPackRect& draw, bool semi,
            std::vector<TexPackMatch>& parts) {
    Search s{pack, q, draw, texpack_texels_per_word(q.mode), 0, 0, 0, false, {}};
    upload_phase(s);
    if (!s.over) page_phase(s);
    if (s.over) {
        // The flag keeps a pack that exceeds the budget on many draws from filling its notes with
        // the same text.
        if (!pack.budget_noted) {
            texpack_note(pack, kBudgetNote);
            pack.budget_noted = true;
        }
        return -1;
    }
    for (const TexPackMatch& m : s.parts) {
        // The first of several equal parts keeps its place and is replaced only when the
        // newcomer's flag fits the draw and its own does not. For a semi-transparent draw an ST
        // entry thus displaces a plain one, while a lone plain entry still matches.
        auto equal = std::find_if(parts.begin(), parts.end(),
                                  [&](const TexPackMatch& o) { return same_part(m, o); });
        if (equal == parts.end())
            parts.push_back(m);
        else if ((m.key.semi_transparent != 0) == semi &&
                 (equal->key.semi_transparent != 0) != semi)
            *equal = m;
    }
    if (parts.empty()) return 0;
    const bool ambiguous = std::any_of(parts.begin(), parts.end(), [&](const TexPackMatch& m) {
        return pack.entries[m.entry_id - 1].ambiguous;
    });
    // Too many parts outranks ambiguity. Both results clear the list, so only result 1 is ever
    // cached with parts.
    const int result = parts.size() > kTexPackMaxParts ? -1 : ambiguous ? 2 : 1;
    if (result != 1) {
        parts.clear();
        return result;
    }
    std::sort(parts.begin(), parts.end(), part_before);
    return 1;
}

} // namespace

// Turns the inclusive u/v range into the VRAM words it touches, or returns false when the page or
// the range does not fit VRAM. The rectangle may already be written when the last check fails, so
// use it only after true.
bool texpack_query_rect(const HdTextureDrawQuery* q, TexPackRect& rect) {
    if (q == nullptr || q->vram == nullptr || q->vram_words < kTexPackVramWords ||
        q->mode > kTexPackC16 || q->u_min > q->u_max || q->v_min > q->v_max ||
        q->page_x % kPageAlign != 0 || q->page_x >= kTexPackVramWidth ||
        (q->page_y != 0 && q->page_y != kTexPackPageRows) ||
        q->page_x + texpack_page_words(q->mode) > kTexPackVramWidth)
        return false;
    const unsigned s = texpack_texel_shift(q->mode);
    // Both ends are rounded down to their word before subtracting, so partly sampled words count
    // in full. For u 10 to 21 with shift 2 the words are 2 to 5 and the width is 4; shifting the
    // length alone would give 3.
    rect.x = q->page_x + (q->u_min >> s);
    rect.y = q->page_y + q->v_min;
    rect.width = (q->u_max >> s) - (q->u_min >> s) + 1u;
    rect.height = q->v_max - q->v_min + 1u;
    return rect.x + rect.width <= kTexPackVramWidth && rect.y + rect.height <= kTexPackVramHeight;
}

int texpack_match_parts(TexPack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                        TexPackMatch* out, size_t capacity, size_t* count) {
    if (count == nullptr) return -1;
    *count = 0;
    if (pack == nullptr || query == nullptr || (out == nullptr && capacity > 0)) return -1;
    TexPackRect draw;
    // An unusable query counts as a draw that nothing covers, not as an argument error.
    if (!texpack_query_rect(query, draw)) return 0;
    const bool semi = semi_transparent != 0;
    // Failed and empty results are cached too, so a query that overran the budget is not searched
    // again while it stays in the cache.
    for (const TexPackMatchCache& c : pack->match_cache)
        if ((c.semi_transparent != 0) == semi && same_query(c.query, *query))
            return deliver(c.matches, c.result, out, capacity, count);
    try {
        std::vector<TexPackMatch> parts;
        const int result = compute(*pack, *query, draw, semi, parts);
        if (pack->match_cache.size() >= kMaxCachedQueries) pack->match_cache.pop_front();
        // The full list is stored before the capacity is tested. A call whose buffer was too small
        // can therefore be repeated with a larger one and succeed from the cache.
        pack->match_cache.push_back({*query, semi ? 1u : 0u, result, parts});
        return deliver(parts, result, out, capacity, count);
    } catch (...) {
        *count = 0;
        return -1;
    }
}

namespace {

// Asks for the part list and picks the one part that spans the sampled range. The output is reset
// first, so it holds an empty match unless the result is 1.
int match_whole(TexPack* pack, const HdTextureDrawQuery* query, int semi, TexPackMatch* out) {
    if (out == nullptr) return -1;
    *out = TexPackMatch{};
    if (pack == nullptr || query == nullptr) return -1;
    TexPackMatch parts[kTexPackMaxParts];
    size_t count = 0;
    const int result = texpack_match_parts(pack, query, semi, parts, kTexPackMaxParts, &count);
    if (result != 1) return result;
    const TexPackMatch* whole = nullptr;
    for (size_t i = 0; i < count; ++i) {
        const TexPackMatch& p = parts[i];
        // The ends are exclusive while u_max and v_max are inclusive. For u 0 to 63 a part at 0
        // with width 64 passes, as 64 > 63, and one with width 63 is skipped.
        if (p.part_u > query->u_min || p.part_v > query->v_min ||
            p.part_u + p.part_width <= query->u_max || p.part_v + p.part_height <= query->v_max)
            continue;
        if (whole != nullptr) return 2;
        whole = &p;
    }
    if (whole == nullptr) return 0;
    *out = *whole;
    return 1;
}

} // namespace

// Treats the draw as opaque: a plain entry wins over an equal ST one, but an ST entry without such
// a rival can still be returned.
int texpack_match(TexPack* pack, const HdTextureDrawQuery* query, TexPackMatch* out) {
    return match_whole(pack, query, 0, out);
}

int texpack_match_draw(TexPack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                       TexPackMatch* out) {
    return match_whole(pack, query, semi_transparent, out);
}
