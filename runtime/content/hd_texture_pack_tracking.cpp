// Upload tracking of the hash-named pack: every tracked upload is a list of fragments still lying
// in VRAM unchanged, found through a grid index of 32 x 32 cells; the whole state goes into and
// comes back from the "HDT1" blob.
#include "content/hd_texture_pack_state.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// Stored low byte first, so the letters stand in reading order at the start of the blob.
constexpr uint32_t kBlobMagic = 0x31544448u; // "HDT1"
constexpr uint32_t kBlobVersion = 1;
// Magic 4, version 4, next serial 8, upload count 4 and a zero word 4. The parser's fixed offsets
// rely on this layout.
constexpr size_t kBlobHeaderBytes = 24;
// Serial 8, crc 4, width 2, height 2 and fragment count 4, followed directly by that upload's
// fragments.
constexpr size_t kBlobRecordBytes = 20;
// Six 16-bit values: x, y, width, height, source_x and source_y.
constexpr size_t kBlobFragmentBytes = 12;
constexpr size_t kBlobMaxBytes = 8u * 1024 * 1024;
constexpr size_t kBlobMaxUploads = 8192;
// Counted over the whole blob, not for each upload.
constexpr size_t kBlobMaxFragments = 262144;
constexpr unsigned kHalfBits = 32;
constexpr unsigned kByteBits = 8;
constexpr uint32_t kUint16Mask = 0xFFFF;

// Exclusive edge: the first column that no longer belongs to the rectangle.
int32_t right(const HdRect& r) {
    return r.x + r.width;
}
int32_t bottom(const HdRect& r) {
    return r.y + r.height;
}

HdRect rect_of(const HdFragment& f) {
    return HdRect{f.x, f.y, f.width, f.height};
}

bool empty(const HdRect& r) {
    return r.width == 0 || r.height == 0;
}

// The smallest rectangle holding both; an empty one counts as nothing.
HdRect unite(const HdRect& a, const HdRect& b) {
    if (empty(a)) return b;
    if (empty(b)) return a;
    const int32_t x = std::min(a.x, b.x);
    const int32_t y = std::min(a.y, b.y);
    // The result may include space in neither input: {0, 0, 10, 10} and {20, 5, 5, 5} give {0, 0,
    // 25, 10}.
    return HdRect{x, y, std::max(right(a), right(b)) - x, std::max(bottom(a), bottom(b)) - y};
}

HdRect bounds_of(const std::vector<HdFragment>& fragments) {
    HdRect bounds;
    for (const HdFragment& f : fragments)
        bounds = unite(bounds, rect_of(f));
    return bounds;
}

// Visits each grid cell the rectangle touches. It must not be empty or start at a negative
// position, as the casts to size_t would turn such values into huge ones; callers filter empty
// ones first.
void index_cells(const HdRect& r, const std::function<void(uint16_t)>& visit) {
    const size_t col0 = static_cast<size_t>(r.x) >> kHdIndexCellShift;
    // The last word inside decides the last cell. With x 30 and width 4 the last word is 33, so
    // cells 0 and 1 are visited, and the min keeps the result inside the grid.
    const size_t col1 =
        std::min(static_cast<size_t>(right(r) - 1) >> kHdIndexCellShift, kHdIndexColumns - 1);
    const size_t row0 = static_cast<size_t>(r.y) >> kHdIndexCellShift;
    const size_t row1 =
        std::min(static_cast<size_t>(bottom(r) - 1) >> kHdIndexCellShift, kHdIndexRows - 1);
    for (size_t row = row0; row <= row1; ++row)
        for (size_t col = col0; col <= col1; ++col)
            visit(static_cast<uint16_t>(col + row * kHdIndexColumns));
}

// Expects upload.cells to be empty, because it appends. An upload without fragments gets no map
// entry, so hd_upload_find does not return it.
void index_add(HdTexturePack& pack, size_t position) {
    HdUpload& upload = pack.uploads[position];
    if (upload.fragments.empty() || empty(upload.bounds)) return;
    pack.upload_map[upload.serial] = position;
    // Indexing goes by bounds, not by fragments, so a cell may list an upload that has nothing
    // left inside that cell.
    index_cells(upload.bounds, [&](uint16_t cell) {
        pack.cells[cell].push_back(upload.serial);
        upload.cells.push_back(cell);
    });
}

void index_remove(HdTexturePack& pack, HdUpload& upload) {
    // Uses the recorded cells rather than the bounds, so it also works after the fragments have
    // changed.
    for (const uint16_t cell : upload.cells) {
        std::vector<uint64_t>& serials = pack.cells[cell];
        serials.erase(std::remove(serials.begin(), serials.end(), upload.serial), serials.end());
    }
    upload.cells.clear();
    pack.upload_map.erase(upload.serial);
}

// Derives the cells, the serial map and tracked_bounds anew from `uploads`. Needed whenever
// positions in that vector may have shifted.
void index_rebuild(HdTexturePack& pack) {
    for (std::vector<uint64_t>& cell : pack.cells)
        cell.clear();
    pack.upload_map.clear();
    pack.tracked_bounds = HdRect{};
    for (size_t i = 0; i < pack.uploads.size(); ++i) {
        // Old cell numbers would otherwise stay in front of those index_add appends.
        pack.uploads[i].cells.clear();
        index_add(pack, i);
        pack.tracked_bounds = unite(pack.tracked_bounds, pack.uploads[i].bounds);
    }
}

void append_u32_le(std::vector<uint8_t>& out, uint32_t value) {
    // Writing byte by byte makes the blob independent of the machine's byte order and alignment.
    for (unsigned i = 0; i < sizeof(uint32_t); ++i)
        out.push_back(static_cast<uint8_t>(value >> (i * kByteBits)));
}
// Keeps the low 16 bits. Saved values are checked beforehand and reach at most 1024, so nothing is
// cut off.
void append_u16_le(std::vector<uint8_t>& out, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> kByteBits));
}
void append_u64_le(std::vector<uint8_t>& out, uint64_t value) {
    append_u32_le(out, static_cast<uint32_t>(value));
    append_u32_le(out, static_cast<uint32_t>(value >> kHalfBits));
}

uint32_t read_u32(const uint8_t* p) {
    uint32_t v = 0;
    for (unsigned i = 0; i < sizeof(uint32_t); ++i)
        v |= uint32_t{p[i]} << (i * kByteBits);
    return v;
}
uint16_t read_u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << kByteBits));
}
// The low half comes first, mirroring append_u64_le.
uint64_t read_u64(const uint8_t* p) {
    return read_u32(p) | (uint64_t{read_u32(p + sizeof(uint32_t))} << kHalfBits);
}

// The limits a fragment of an upload must keep, in the blob and in memory alike.
bool fragment_valid(const HdFragment& f, const HdUpload& u) {
    // Both the place in VRAM and the source area must fit. At x 1000 a width of 24 ends exactly at
    // 1024 and passes, while 25 fails.
    return f.width != 0 && f.height != 0 && f.x <= int32_t{kHdVramWidth - 1} &&
           f.y <= int32_t{kHdVramHeight - 1} && right(rect_of(f)) <= int32_t{kHdVramWidth} &&
           bottom(rect_of(f)) <= int32_t{kHdVramHeight} && f.source_x < u.width &&
           f.source_y < u.height && f.source_x + f.width <= u.width &&
           f.source_y + f.height <= u.height;
}

bool upload_size_valid(const HdUpload& u) {
    return u.width >= 1 && u.width <= kHdVramWidth && u.height >= 1 && u.height <= kHdVramHeight;
}

// Reads a blob whole; false on any fault.
bool parse_tracking_state(const uint8_t* data, size_t size, uint64_t* next_serial,
                          std::vector<HdUpload>* uploads) {
    // The header's length is ensured before any field is read from it.
    if (data == nullptr || size < kBlobHeaderBytes || size > kBlobMaxBytes) return false;
    const uint64_t next = read_u64(data + 8);
    const uint32_t count = read_u32(data + 16);
    if (read_u32(data) != kBlobMagic || read_u32(data + 4) != kBlobVersion || next == 0 ||
        read_u32(data + 20) != 0 || count > kBlobMaxUploads)
        return false;
    std::vector<HdUpload> list;
    // The count has been limited by now, so a damaged blob cannot make this reserve a huge amount.
    list.reserve(count);
    std::unordered_set<uint64_t> serials;
    size_t at = kBlobHeaderBytes;
    size_t fragments = 0;
    uint64_t largest = 0;
    for (uint32_t r = 0; r < count; ++r) {
        // `at` never exceeds `size`, since each advance follows such a check, so the subtraction
        // cannot wrap.
        if (size - at < kBlobRecordBytes) return false;
        HdUpload u;
        u.serial = read_u64(data + at);
        u.crc = read_u32(data + at + 8);
        u.width = read_u16(data + at + 12);
        u.height = read_u16(data + at + 14);
        const uint32_t pieces = read_u32(data + at + 16);
        at += kBlobRecordBytes;
        // An upload without pieces would not be tracked in memory either. Comparing with what
        // remains of the limit avoids an overflow when adding up the pieces.
        if (u.serial == 0 || !upload_size_valid(u) || pieces == 0 ||
            pieces > kBlobMaxFragments - fragments)
            return false;
        fragments += pieces;
        for (uint32_t i = 0; i < pieces; ++i) {
            if (size - at < kBlobFragmentBytes) return false;
            const uint8_t* p = data + at;
            HdFragment f{read_u16(p),     read_u16(p + 2), read_u16(p + 4),
                         read_u16(p + 6), read_u16(p + 8), read_u16(p + 10)};
            at += kBlobFragmentBytes;
            if (!fragment_valid(f, u)) return false;
            // Fragments of one upload must not overlap, as cutting never produces overlapping
            // ones. Each is compared with all earlier ones of the same upload.
            for (const HdFragment& earlier : u.fragments)
                if (hd_rects_meet(rect_of(earlier), rect_of(f))) return false;
            u.fragments.push_back(f);
        }
        // Bounds are not stored in the blob; they follow from the fragments.
        u.bounds = bounds_of(u.fragments);
        // The serial map can hold only one position per serial, so a duplicate is refused.
        if (!serials.insert(u.serial).second) return false;
        largest = std::max(largest, u.serial);
        list.push_back(std::move(u));
    }
    // Leftover bytes count as a fault. Each serial must lie below the next one, or a later upload
    // could receive a number already in use.
    if (at != size || largest >= next) return false;
    // Outputs are written only after the whole blob has passed, so a rejected one changes nothing
    // for the caller.
    if (next_serial != nullptr) *next_serial = next;
    if (uploads != nullptr) *uploads = std::move(list);
    return true;
}

} // namespace

// Splits an area that runs over the right or bottom edge into up to four pieces inside VRAM. At x
// 1000, width 40 gives 24 words at x 1000 and 16 at x 0, the latter with source_x 24. An
// impossible size gives an empty list.
std::vector<HdFragment> hd_physical_fragments(int32_t x, int32_t y, int32_t width, int32_t height) {
    std::vector<HdFragment> pieces;
    if (width < 1 || width > int32_t{kHdVramWidth} || height < 1 || height > int32_t{kHdVramHeight})
        return pieces;
    // The mask wraps the start into VRAM; it works because both dimensions are powers of two.
    const int32_t x0 = x & int32_t{kHdVramWidth - 1};
    const int32_t y0 = y & int32_t{kHdVramHeight - 1};
    const int32_t w1 = std::min(width, int32_t{kHdVramWidth} - x0);
    const int32_t w2 = width - w1;
    const int32_t h1 = std::min(height, int32_t{kHdVramHeight} - y0);
    const int32_t h2 = height - h1;
    pieces.push_back(HdFragment{x0, y0, w1, h1, 0, 0});
    if (w2 > 0) pieces.push_back(HdFragment{0, y0, w2, h1, w1, 0});
    if (h2 > 0) pieces.push_back(HdFragment{x0, 0, w1, h2, 0, h1});
    if (w2 > 0 && h2 > 0) pieces.push_back(HdFragment{0, 0, w2, h2, w1, h1});
    return pieces;
}

bool hd_rects_meet(const HdRect& a, const HdRect& b) {
    // Rectangles that merely share an edge do not meet: one ending at 10 and one starting at 10
    // have no word in common.
    return a.x < right(b) && b.x < right(a) && a.y < bottom(b) && b.y < bottom(a);
}

// Leaves up to four disjoint strips around the cut. Cutting {2, 3, 4, 5} from {0, 0, 10, 10}
// leaves 10 x 3 above, 10 x 2 below, 2 x 5 to the left and 4 x 5 to the right: 80 of 100 words.
void hd_subtract_fragment(const HdFragment& f, const HdRect& r, std::vector<HdFragment>& out) {
    if (!hd_rects_meet(rect_of(f), r)) {
        out.push_back(f);
        return;
    }
    const int32_t f_bottom = f.y + f.height;
    const int32_t f_right = f.x + f.width;
    // `top` and `low` limit the rows both share. The side strips use only these rows, because the
    // upper and lower strips already take the full width.
    const int32_t top = std::max(f.y, r.y);
    const int32_t low = std::min(f_bottom, bottom(r));
    if (f.y < r.y) out.push_back(HdFragment{f.x, f.y, f.width, r.y - f.y, f.source_x, f.source_y});
    // The source position moves along with the strip, so each remaining word still knows its place
    // in the original upload.
    if (low < f_bottom)
        out.push_back(
            HdFragment{f.x, low, f.width, f_bottom - low, f.source_x, f.source_y + low - f.y});
    if (r.x > f.x)
        out.push_back(
            HdFragment{f.x, top, r.x - f.x, low - top, f.source_x, f.source_y + top - f.y});
    const int32_t cut_right = std::min(right(r), f_right);
    if (cut_right < f_right)
        out.push_back(HdFragment{cut_right, top, f_right - cut_right, low - top,
                                 f.source_x + cut_right - f.x, f.source_y + top - f.y});
}

// Returns a superset of the uploads that meet the rectangles; callers must test the real overlap.
// The list is a copy, so the index may change while a caller walks it.
std::vector<uint64_t> hd_upload_index_collect(const HdTexturePack& pack,
                                              const std::vector<HdRect>& rects) {
    std::vector<uint64_t> serials;
    for (const HdRect& r : rects) {
        if (empty(r)) continue;
        index_cells(r, [&](uint16_t cell) {
            serials.insert(serials.end(), pack.cells[cell].begin(), pack.cells[cell].end());
        });
    }
    // An upload is listed in each cell it touches, so duplicates are normal. Sorting puts them
    // side by side for unique and yields ascending serials.
    std::sort(serials.begin(), serials.end());
    serials.erase(std::unique(serials.begin(), serials.end()), serials.end());
    return serials;
}

// The pointer leads into the uploads vector and is valid only until that vector changes.
const HdUpload* hd_upload_find(const HdTexturePack& pack, uint64_t serial) {
    const auto it = pack.upload_map.find(serial);
    return it != pack.upload_map.end() ? &pack.uploads[it->second] : nullptr;
}

// Records a write to VRAM as a new upload. Returns 1 with its CRC, or 0 with a CRC of 0 when the
// arguments are bad or something throws. The words must lie row after row without gaps, as width x
// height of them are hashed in one run.
int hd_texture_pack_track_upload(HdTexturePack* pack, unsigned x, unsigned y, unsigned width,
                                 unsigned height, const uint16_t* words, size_t word_count,
                                 uint32_t* crc) {
    if (crc != nullptr) *crc = 0;
    x &= kUint16Mask;
    y &= kUint16Mask;
    width &= kUint16Mask;
    height &= kUint16Mask;
    if (pack == nullptr || words == nullptr || width == 0 || width > kHdVramWidth || height == 0 ||
        height > kHdVramHeight || word_count < size_t{width} * height)
        return 0;
    try {
        const uint32_t hash = hd_texture_crc32_words_le(words, size_t{width} * height);
        // Older uploads lose the overwritten words before the new one is added. Otherwise two
        // uploads would claim the same words, and the matcher could accept outdated content.
        hd_texture_pack_invalidate(pack, x, y, width, height);
        HdUpload upload;
        upload.serial = pack->next_serial++;
        upload.crc = hash;
        upload.width = static_cast<uint16_t>(width);
        upload.height = static_cast<uint16_t>(height);
        upload.fragments =
            hd_physical_fragments(static_cast<int32_t>(x), static_cast<int32_t>(y),
                                  static_cast<int32_t>(width), static_cast<int32_t>(height));
        upload.bounds = bounds_of(upload.fragments);
        pack->tracked_bounds = unite(pack->tracked_bounds, upload.bounds);
        pack->uploads.push_back(std::move(upload));
        // The push may have moved the vector's elements, but the map stores positions; the rebuild
        // is what enters the new upload.
        index_rebuild(*pack);
        if (crc != nullptr) *crc = hash;
        return 1;
    } catch (...) {
        // The exception may have struck between changing fragments and updating the index, so the
        // index is derived again from the uploads.
        index_rebuild(*pack);
        return 0;
    }
}

// Must be called for a write to VRAM that is not tracked as an upload; otherwise the matcher would
// go on trusting the old fragments.
void hd_texture_pack_invalidate(HdTexturePack* pack, unsigned x, unsigned y, unsigned width,
                                unsigned height) {
    x &= kUint16Mask;
    y &= kUint16Mask;
    width &= kUint16Mask;
    height &= kUint16Mask;
    if (pack == nullptr || width == 0 || width > kHdVramWidth || height == 0 ||
        height > kHdVramHeight || empty(pack->tracked_bounds))
        return;
    const HdRect whole{static_cast<int32_t>(x), static_cast<int32_t>(y),
                       static_cast<int32_t>(width), static_cast<int32_t>(height)};
    // The quick way out holds only for an area that does not wrap. One crossing an edge also
    // touches the opposite side, which this simple comparison would miss.
    if (x + width <= kHdVramWidth && y + height <= kHdVramHeight &&
        !hd_rects_meet(whole, pack->tracked_bounds))
        return;
    std::vector<HdRect> pieces;
    for (const HdFragment& f : hd_physical_fragments(whole.x, whole.y, whole.width, whole.height))
        pieces.push_back(rect_of(f));
    bool emptied = false;
    // An upload can be hit by several pieces of a wrapped area, so all pieces are cut out of it
    // one after another.
    for (const uint64_t serial : hd_upload_index_collect(*pack, pieces)) {
        const auto found = pack->upload_map.find(serial);
        if (found == pack->upload_map.end()) continue;
        // Re-entering the upload below renews its map entry, so only its position is kept.
        const size_t position = found->second;
        HdUpload& upload = pack->uploads[position];
        for (const HdRect& r : pieces) {
            // The bounds are refreshed after each cut, so the next piece is tested against what is
            // really left.
            if (upload.fragments.empty() || !hd_rects_meet(upload.bounds, r)) continue;
            std::vector<HdFragment> kept;
            for (const HdFragment& f : upload.fragments)
                hd_subtract_fragment(f, r, kept);
            upload.fragments = std::move(kept);
            // Taken out before the bounds change and added again afterwards, because smaller
            // bounds may touch fewer cells.
            index_remove(*pack, upload);
            if (upload.fragments.empty()) {
                upload.bounds = HdRect{};
                // Emptied uploads are erased only after the loop; erasing here would shift the
                // positions the map still holds.
                emptied = true;
                break;
            }
            upload.bounds = bounds_of(upload.fragments);
            index_add(*pack, position);
        }
    }
    // Without an emptied upload the positions still hold, and the index was updated piece by
    // piece, so no rebuild is needed.
    if (!emptied) return;
    pack->uploads.erase(std::remove_if(pack->uploads.begin(), pack->uploads.end(),
                                       [](const HdUpload& u) { return u.fragments.empty(); }),
                        pack->uploads.end());
    index_rebuild(*pack);
}

// next_serial is kept, so numbers handed out before the reset do not come back for other uploads.
void hd_texture_pack_reset_tracking(HdTexturePack* pack) {
    if (pack == nullptr) return;
    pack->uploads.clear();
    index_rebuild(*pack);
}

size_t hd_texture_pack_tracking_upload_count(const HdTexturePack* pack) {
    return pack != nullptr ? pack->uploads.size() : 0;
}

// The view borrows the fragment array, so it is valid only until tracking changes. False leaves
// `out` untouched.
bool hd_texture_pack_upload_at(const HdTexturePack* pack, size_t index, HdTextureUploadView* out) {
    if (pack == nullptr || out == nullptr || index >= pack->uploads.size()) return false;
    const HdUpload& u = pack->uploads[index];
    *out = HdTextureUploadView{u.serial,
                               u.crc,
                               u.width,
                               u.height,
                               {u.bounds.x, u.bounds.y, u.bounds.width, u.bounds.height},
                               u.fragments.size(),
                               u.fragments.data()};
    return true;
}

// Writes comma-separated JSON objects without enclosing brackets, starting from the end of the
// upload list, and returns how many were written. Each upload appears at most once, with the
// fragment that holds the point.
int hd_texture_pack_debug_uploads_at(const HdTexturePack* pack, int x, int y, char* out,
                                     size_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    out[0] = '\0';
    if (pack == nullptr) return 0;
    int written = 0;
    size_t used = 0;
    for (auto it = pack->uploads.rbegin(); it != pack->uploads.rend(); ++it) {
        const auto holds = [&](const HdFragment& f) {
            return f.x <= x && x < f.x + f.width && f.y <= y && y < f.y + f.height;
        };
        const auto f = std::find_if(it->fragments.begin(), it->fragments.end(), holds);
        if (f == it->fragments.end()) continue;
        char object[256];
        const int length = std::snprintf(
            object, sizeof object,
            "%s{\"serial\":%" PRIu64 ",\"hash\":\"%08x\",\"w\":%u,\"h\":%u,\"rect\":[%d,%d,%d,%d],"
            "\"src\":[%d,%d],\"in_pack\":%d}",
            written == 0 ? "" : ",", it->serial, it->crc, unsigned{it->width}, unsigned{it->height},
            f->x, f->y, f->width, f->height, f->source_x, f->source_y,
            hd_texture_pack_has_texture(pack, it->crc));
        // Stops before an object that would not fit whole, including its terminator, so the text
        // never ends in half an object. With 100 used and 200 capacity, 99 characters still fit.
        if (length < 0 || used + static_cast<size_t>(length) + 1 > capacity) break;
        // Copies the terminator too; the next object starts on top of it.
        std::memcpy(out + used, object, static_cast<size_t>(length) + 1);
        used += static_cast<size_t>(length);
        ++written;
    }
    return written;
}

// On success the caller owns a malloc buffer and must release it with free. Both outputs stay null
// and 0 on failure. A null pack is saved like a new, empty one, which gives just the 24-byte
// header.
int hd_texture_pack_tracking_state_save(const HdTexturePack* pack, uint8_t** data, size_t* size) {
    if (data != nullptr) *data = nullptr;
    if (size != nullptr) *size = 0;
    if (data == nullptr || size == nullptr) return 0;
    try {
        const HdTexturePack fresh;
        const HdTexturePack& p = pack != nullptr ? *pack : fresh;
        if (p.next_serial == 0 || p.uploads.size() > kBlobMaxUploads) return 0;
        size_t fragments = 0;
        for (const HdUpload& u : p.uploads) {
            // Applies the parser's limits on serials, sizes and fragments before writing, so a
            // state the parser would refuse for these is not saved.
            if (u.serial == 0 || u.serial >= p.next_serial || !upload_size_valid(u) ||
                u.fragments.empty())
                return 0;
            fragments += u.fragments.size();
            for (const HdFragment& f : u.fragments)
                if (!fragment_valid(f, u)) return 0;
        }
        // Two uploads with three fragments in total take 24 + 40 + 36 = 100 bytes.
        const size_t total =
            kBlobHeaderBytes + kBlobRecordBytes * p.uploads.size() + kBlobFragmentBytes * fragments;
        if (fragments > kBlobMaxFragments || total > kBlobMaxBytes) return 0;
        std::vector<uint8_t> blob;
        blob.reserve(total);
        append_u32_le(blob, kBlobMagic);
        append_u32_le(blob, kBlobVersion);
        append_u64_le(blob, p.next_serial);
        append_u32_le(blob, static_cast<uint32_t>(p.uploads.size()));
        // The parser requires this word to be zero.
        append_u32_le(blob, 0);
        for (const HdUpload& u : p.uploads) {
            append_u64_le(blob, u.serial);
            append_u32_le(blob, u.crc);
            append_u16_le(blob, u.width);
            append_u16_le(blob, u.height);
            append_u32_le(blob, static_cast<uint32_t>(u.fragments.size()));
            for (const HdFragment& f : u.fragments)
                for (const int32_t v : {f.x, f.y, f.width, f.height, f.source_x, f.source_y})
                    append_u16_le(blob, v);
        }
        auto* buffer = static_cast<uint8_t*>(std::malloc(blob.size()));
        if (buffer == nullptr) return 0;
        // The blob is built completely first, so an exception while building it cannot leak the
        // malloc buffer.
        std::memcpy(buffer, blob.data(), blob.size());
        *data = buffer;
        *size = blob.size();
        return 1;
    } catch (...) {
        return 0;
    }
}

// Runs the same parser as loading but discards the result, so a blob can be tested without
// touching a pack.
int hd_texture_pack_tracking_state_check(const uint8_t* data, size_t size) {
    try {
        return parse_tracking_state(data, size, nullptr, nullptr) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Replaces the tracked state of the pack, or leaves it as it was when the blob is refused. A null
// pack with a valid blob also returns 1.
int hd_texture_pack_tracking_state_load(HdTexturePack* pack, const uint8_t* data, size_t size) {
    try {
        uint64_t next = 0;
        std::vector<HdUpload> uploads;
        if (!parse_tracking_state(data, size, &next, &uploads)) return 0;
        if (pack == nullptr) return 1;
        // The counter is restored with the uploads, so new serials continue above the loaded ones.
        pack->next_serial = next;
        pack->uploads = std::move(uploads);
        // The blob holds neither grid cells, serial map nor overall bounds, so lookups need this
        // rebuild first.
        index_rebuild(*pack);
        return 1;
    } catch (...) {
        return 0;
    }
}
