/*
 * Opens version 5 CHD images and serves their hunks and metadata. chd_open parses the header, then
 * loads the hunk map that the header locates, and hands out a ChdFile that the caller keeps until
 * chd_close. Whether the first compression slot is zero decides the form of the map, and load_map
 * and read_hunk have to agree on that test. Reads of the opened file go through ChdFile::read_at,
 * which checks them against the file size. Reading a compressed hunk uses a scratch buffer inside
 * the handle, so reads on one handle must not overlap.
 */
#include "psx/disc/disc_chd_file.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "psx/disc/disc_chd_codec.h"
#include "psx/disc/disc_chd_map.h"
#include "util/util_regular_file.h"

namespace PS1 {

namespace {

constexpr uint32_t kHeaderBytesV5 = 124;
// Bounds that keep a damaged header from sizing huge allocations: a whole CD image is about
// 1.1 GB of frames, in hunks of at least one frame.
constexpr uint32_t kMaxHunkBytes = 1u << 20;
constexpr uint64_t kMaxLogicalBytes = 1ull << 32;
// Leaves ample room: 1.1 GB in hunks of a single 2,448-byte frame is about 450,000 hunks.
constexpr uint32_t kMaxHunkCount = 1u << 21;

// Reads up to 8 bytes, most significant first: 00 00 09 90 gives 2448.
uint64_t get_be(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

} // namespace

// Only one of the two maps is filled, depending on compression[0]. The pointer from chd_get_header
// points into this object.
struct ChdFile {
    UtilFile file;
    uint64_t file_size = 0;
    ChdHeader header;
    std::vector<ChdMapEntry> map;    // compressed images
    std::vector<uint32_t> flat_map;  // uncompressed images: hunk offset in hunk units
    std::vector<uint8_t> compressed; // scratch for one stored hunk

    bool read_at(uint64_t offset, void* dest, size_t size) {
        // Comparing against the space left avoids offset + size, which could wrap for a damaged
        // offset. In a file of 1000 bytes, 20 bytes at offset 990 are refused because only 10
        // remain.
        if (offset > file_size || size > file_size - offset) return false;
        return util_read_at(file.get(), offset, dest, size);
    }
};

namespace {

ChdError parse_header(ChdFile& chd) {
    uint8_t raw[kHeaderBytesV5];
    // The first 16 bytes are enough for the signature, length and version, so an image of another
    // version is reported as such even if its header is shorter than 124 bytes.
    if (!chd.read_at(0, raw, 16)) return kChdInvalidFile;
    if (std::memcmp(raw, "MComprHD", 8) != 0) return kChdInvalidFile;
    ChdHeader& h = chd.header;
    h.length = static_cast<uint32_t>(get_be(raw + 8, 4));
    h.version = static_cast<uint32_t>(get_be(raw + 12, 4));
    if (h.version != 5) return kChdUnsupportedVersion;
    if (h.length != kHeaderBytesV5 || !chd.read_at(0, raw, kHeaderBytesV5)) return kChdInvalidFile;
    for (int i = 0; i < 4; ++i)
        h.compression[i] = static_cast<uint32_t>(get_be(raw + 16 + 4 * i, 4));
    h.logical_bytes = get_be(raw + 32, 8);
    h.map_offset = get_be(raw + 40, 8);
    h.meta_offset = get_be(raw + 48, 8);
    h.hunk_bytes = static_cast<uint32_t>(get_be(raw + 56, 4));
    h.unit_bytes = static_cast<uint32_t>(get_be(raw + 60, 4));
    // A zero hunk size must be refused before the division below.
    if (h.hunk_bytes == 0 || h.hunk_bytes > kMaxHunkBytes || h.unit_bytes == 0)
        return kChdInvalidData;
    if (h.logical_bytes > kMaxLogicalBytes) return kChdInvalidData;
    // Rounds up, so a last hunk that is only partly used still counts: 5000 bytes in hunks of 2448
    // make 3. Both values are bounded by now, so the sum cannot overflow.
    const uint64_t hunks = (h.logical_bytes + h.hunk_bytes - 1) / h.hunk_bytes;
    if (hunks > kMaxHunkCount) return kChdInvalidData;
    h.hunk_count = static_cast<uint32_t>(hunks);
    // A non-zero parent digest (offset 104) means the image only stores differences.
    for (int i = 104; i < 124; ++i)
        if (raw[i] != 0) return kChdRequiresParent;
    // Zero marks an unused slot. An unknown codec in any slot refuses the image at open, before a
    // hunk is read with it.
    for (uint32_t codec : h.compression)
        if (codec != 0 && !chd_codec_supported(codec)) return kChdNotSupported;
    return kChdNone;
}

ChdError load_map(ChdFile& chd) {
    const ChdHeader& h = chd.header;
    if (h.compression[0] == 0) {
        // Comparing with the file size before allocating keeps a false count from claiming more
        // memory than the file could fill. The packed length below is bounded the same way.
        if (uint64_t{h.hunk_count} * 4 > chd.file_size) return kChdReadError;
        std::vector<uint8_t> raw(static_cast<size_t>(h.hunk_count) * 4);
        if (!chd.read_at(h.map_offset, raw.data(), raw.size())) return kChdReadError;
        chd.flat_map.resize(h.hunk_count);
        for (uint32_t i = 0; i < h.hunk_count; ++i)
            chd.flat_map[i] = static_cast<uint32_t>(get_be(&raw[static_cast<size_t>(i) * 4], 4));
        return kChdNone;
    }
    uint8_t mh[16];
    if (!chd.read_at(h.map_offset, mh, sizeof(mh))) return kChdReadError;
    const uint64_t packed_len = get_be(mh, 4);
    if (packed_len > chd.file_size) return kChdReadError;
    std::vector<uint8_t> packed(static_cast<size_t>(packed_len));
    if (!chd.read_at(h.map_offset + 16, packed.data(), packed.size())) return kChdReadError;
    // The map is itself compressed; one that does not decode within its stored length is damage.
    if (!chd_decode_map(mh, packed, h.hunk_count, h.hunk_bytes, h.unit_bytes, chd.map))
        return kChdDecompressionError;
    // Refuses the image at open if even one hunk needs a parent, instead of failing later in the
    // middle of reading.
    for (const ChdMapEntry& e : chd.map)
        if (e.kind == ChdHunkKind::Parent) return kChdRequiresParent;
    return kChdNone;
}

// Resolves copies first, then reads or unpacks the hunk and checks its CRC. Hunks of an
// uncompressed image return early, as their map holds no checksum.
ChdError read_hunk(ChdFile& chd, uint32_t hunk, uint8_t* dest) {
    const ChdHeader& h = chd.header;
    if (hunk >= h.hunk_count) return kChdHunkOutOfRange;
    if (h.compression[0] == 0) {
        const uint64_t offset = static_cast<uint64_t>(chd.flat_map[hunk]) * h.hunk_bytes;
        // Offset 0 is where the file header lies, so a zero entry cannot name hunk data; it stands
        // for a hunk that reads as zeros.
        if (offset == 0) {
            std::memset(dest, 0, h.hunk_bytes);
            return kChdNone;
        }
        return chd.read_at(offset, dest, h.hunk_bytes) ? kChdNone : kChdReadError;
    }
    // A copy always names an earlier hunk, so following copies ends; anything else is damage.
    while (chd.map[hunk].kind == ChdHunkKind::Self) {
        const uint64_t source = chd.map[hunk].offset;
        if (source >= hunk) return kChdInvalidData;
        hunk = static_cast<uint32_t>(source);
    }
    const ChdMapEntry& e = chd.map[hunk];
    if (e.kind == ChdHunkKind::Parent) return kChdRequiresParent;
    if (e.kind == ChdHunkKind::Plain) {
        if (!chd.read_at(e.offset, dest, h.hunk_bytes)) return kChdReadError;
    } else {
        // The kind's numeric value is the index into the header's codec slots, so the enumerators
        // for compressed hunks must stay in step with that order.
        const uint32_t codec = h.compression[static_cast<int>(e.kind)];
        if (codec == 0) return kChdInvalidData;
        if (e.length > chd.file_size) return kChdReadError;
        chd.compressed.resize(e.length);
        if (!chd.read_at(e.offset, chd.compressed.data(), e.length)) return kChdReadError;
        if (!chd_cd_decompress(codec, chd.compressed.data(), e.length, dest, h.hunk_bytes))
            return kChdDecompressionError;
    }
    // The checksum covers the unpacked hunk, including any sync and parity rebuilt by the codec.
    // On a mismatch dest has already been overwritten, so callers must go by the result and not
    // the buffer.
    return chd_crc16(dest, h.hunk_bytes) == e.crc ? kChdNone : kChdHunkCrcMismatch;
}

} // namespace

ChdError chd_open(const char* path, ChdFile** out) {
    if (!path || !out) return kChdInvalidParameter;
    *out = nullptr;
    // Allocation failures become an error code here, and the unique_ptr frees the half-built
    // object on each early return.
    try {
        auto chd = std::make_unique<ChdFile>();
        chd->file = util_open_regular_file(path, &chd->file_size, nullptr);
        if (!chd->file) return kChdFileNotFound;
        ChdError err = parse_header(*chd);
        if (err == kChdNone) err = load_map(*chd);
        if (err != kChdNone) return err;
        *out = chd.release();
        return kChdNone;
    } catch (const std::bad_alloc&) {
        return kChdOutOfMemory;
    }
}

// The same code can need other words here than in chd_read_failure: a decompression error at open
// concerns the map, at read a hunk. kChdInvalidData takes the default in both.
const char* chd_open_failure(ChdError error) {
    switch (error) {
    case kChdFileNotFound:
        return "the file cannot be opened";
    case kChdInvalidFile:
        return "it is not a CHD image";
    case kChdUnsupportedVersion:
        return "its CHD version is not supported";
    case kChdNotSupported:
        return "it uses a compression that cannot be decoded";
    case kChdRequiresParent:
        return "it depends on a parent image";
    case kChdReadError:
        return "the file is cut short";
    case kChdDecompressionError:
        return "the image's hunk map is damaged";
    case kChdOutOfMemory:
        return "there is not enough memory to open it";
    default:
        return "its header is damaged";
    }
}

const char* chd_read_failure(ChdError error) {
    switch (error) {
    case kChdDecompressionError:
        return "does not decompress";
    case kChdHunkCrcMismatch:
        return "does not match its checksum";
    case kChdReadError:
        return "lies past the end of the file";
    case kChdHunkOutOfRange:
        return "is not in the image";
    case kChdRequiresParent:
        return "is kept in a parent image";
    case kChdOutOfMemory:
        return "does not fit in memory";
    default:
        return "has a damaged entry in the hunk map";
    }
}

const ChdHeader* chd_get_header(const ChdFile* chd) {
    return chd ? &chd->header : nullptr;
}

// Walks a linked list of entries, each with a 4-byte tag, a flag byte that is skipped, a 3-byte
// length and the 8-byte offset of the next entry, where 0 ends the list.
ChdError chd_get_metadata(ChdFile* chd, uint32_t tag, uint32_t index, void* output,
                          uint32_t output_len, uint32_t* result_len) {
    if (!chd) return kChdInvalidParameter;
    uint64_t offset = chd->header.meta_offset;
    // Each entry takes at least 16 bytes, so a chain longer than that is a loop.
    uint64_t steps = chd->file_size / 16 + 1;
    while (offset != 0 && steps-- > 0) {
        uint8_t raw[16];
        if (!chd->read_at(offset, raw, sizeof(raw))) return kChdInvalidData;
        const auto entry_tag = static_cast<uint32_t>(get_be(raw, 4));
        const auto length = static_cast<uint32_t>(get_be(raw + 5, 3));
        // index goes down only on a matching tag, because && skips the decrement otherwise; index
        // 1 therefore finds the second entry with this tag.
        if (entry_tag == tag && index-- == 0) {
            // Copies what fits but reports the full length: a 40-byte entry read into 16 bytes
            // gives 16 bytes and a result of 40, so callers can notice the cut. With output_len 0,
            // output may be null.
            const uint32_t n = length < output_len ? length : output_len;
            if (n > 0 && (!output || !chd->read_at(offset + 16, output, n))) return kChdReadError;
            if (result_len) *result_len = length;
            return kChdNone;
        }
        offset = get_be(raw + 8, 8);
    }
    return kChdMetadataNotFound;
}

// The buffer must hold hunk_bytes bytes, since a whole hunk is written even at the end of the
// image.
ChdError chd_read(ChdFile* chd, uint32_t hunk, void* buffer) {
    if (!chd || !buffer) return kChdInvalidParameter;
    try {
        return read_hunk(*chd, hunk, static_cast<uint8_t*>(buffer));
    } catch (const std::bad_alloc&) {
        return kChdOutOfMemory;
    }
}

// Null is accepted, as delete ignores it. Header pointers obtained from this handle become
// invalid.
void chd_close(ChdFile* chd) {
    delete chd;
}

} // namespace PS1
