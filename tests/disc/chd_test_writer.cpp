/*
 * Loads a CHD image into memory through the reader and writes such an image back as a version 5
 * file with zstd hunks, with one hunk damaged on request. The writer builds the whole file in one
 * byte vector, in the order header, metadata chain, hunks, map, and fills in header offsets once
 * they are known. Each hunk is packed by pack_hunk, and its kind, length and CRC are kept in
 * arrays until the map, which follows the hunks, is written from them.
 */
#include "chd_test_writer.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "psx/disc/disc_cd_ecc.h"
#include "psx/disc/disc_chd_codec.h"
#include "psx/disc/disc_chd_file.h"
#include "psx/disc/disc_chd_map.h"

namespace disc_test {
namespace {

// Big-endian, filled from the last byte backwards: 124 in 4 bytes becomes 00 00 00 7C. The vector
// must already reach at + bytes, and higher bits that do not fit are dropped.
void put_be(std::vector<uint8_t>& v, size_t at, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        v[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

// Packs values most significant bit first, with no alignment between them: writing 4 in 4 bits
// twice gives the single byte 0x44. Unused bits of the last byte stay zero.
class BitWriter {
  public:
    void write(uint32_t value, uint32_t bits) {
        for (uint32_t i = bits; i-- > 0;) {
            if (count_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (count_ % 8));
            ++count_;
        }
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    uint64_t count_ = 0;
};

std::vector<uint8_t> zstd_pack(const uint8_t* src, size_t size) {
    std::vector<uint8_t> out(ZSTD_compressBound(size));
    const size_t n = ZSTD_compress(out.data(), out.size(), src, size, 19);
    if (ZSTD_isError(n)) throw std::runtime_error("zstd failed");
    out.resize(n);
    return out;
}

// One bit per frame, rounded up to whole bytes: 8 frames take 1 byte, 9 take 2.
size_t frame_bitmap_bytes(uint32_t hunk_bytes) {
    return (hunk_bytes / PS1::kChdFrameBytes + 7) / 8;
}
int length_bytes(uint32_t hunk_bytes) {
    constexpr uint32_t kTwoByteLengthLimit = 65536;
    return hunk_bytes < kTwoByteLengthLimit ? 2 : 3;
}

// Compresses one hunk the way the CD codecs lay it out.
std::vector<uint8_t> pack_hunk(const uint8_t* hunk, uint32_t hunk_bytes, uint32_t& stripped) {
    const uint32_t frames = hunk_bytes / PS1::kChdFrameBytes;
    std::vector<uint8_t> sectors(size_t{frames} * PS1::kChdSectorBytes);
    std::vector<uint8_t> sub(size_t{frames} * PS1::kChdSubcodeBytes);
    std::vector<uint8_t> bitmap(frame_bitmap_bytes(hunk_bytes), 0);
    for (uint32_t f = 0; f < frames; ++f) {
        uint8_t* s = &sectors[size_t{f} * PS1::kChdSectorBytes];
        std::memcpy(s, hunk + size_t{f} * PS1::kChdFrameBytes, PS1::kChdSectorBytes);
        std::memcpy(&sub[size_t{f} * PS1::kChdSubcodeBytes],
                    hunk + size_t{f} * PS1::kChdFrameBytes + PS1::kChdSectorBytes,
                    PS1::kChdSubcodeBytes);
        // The parity is regenerated on a copy, so that the stored frame can be compared with what
        // a reader would rebuild.
        uint8_t check[2352];
        std::memcpy(check, s, sizeof(check));
        PS1::cd_ecc_generate(check);
        // A frame is stripped only if its sync and all 2352 bytes come back identical. Audio, or a
        // sector with one wrong parity byte, is kept whole, since rebuilding it would change the
        // data.
        if (std::memcmp(s, PS1::kSync, 12) == 0 && std::memcmp(check, s, sizeof(check)) == 0) {
            // The bitmap counts from the lowest bit, unlike BitWriter: frame 10 is bit 2 of byte
            // 1.
            bitmap[f / 8] |= static_cast<uint8_t>(1u << (f % 8));
            std::memset(s, 0, 12);
            std::memset(s + 0x81C, 0, 0x930 - 0x81C);
            ++stripped;
        }
    }
    const std::vector<uint8_t> base = zstd_pack(sectors.data(), sectors.size());
    const std::vector<uint8_t> subz = zstd_pack(sub.data(), sub.size());
    std::vector<uint8_t> out = bitmap;
    const int len_bytes = length_bytes(hunk_bytes);
    out.resize(out.size() + static_cast<size_t>(len_bytes));
    // Only the sector stream's length is stored; the subcode stream is whatever remains of the
    // hunk's length in the map.
    put_be(out, bitmap.size(), base.size(), len_bytes);
    out.insert(out.end(), base.begin(), base.end());
    out.insert(out.end(), subz.begin(), subz.end());
    return out;
}

} // namespace

size_t chd_hunk_head_bytes(uint32_t hunk_bytes) {
    return frame_bitmap_bytes(hunk_bytes) + static_cast<size_t>(length_bytes(hunk_bytes));
}

ChdImage chd_load(const std::filesystem::path& path) {
    PS1::ChdFile* chd = nullptr;
    if (PS1::chd_open(path.c_str(), &chd) != PS1::kChdNone) throw std::runtime_error("open");
    const PS1::ChdHeader* h = PS1::chd_get_header(chd);
    ChdImage img;
    img.hunk_bytes = h->hunk_bytes;
    img.unit_bytes = h->unit_bytes;
    img.logical_bytes = h->logical_bytes;
    // Whole hunks are read, so the data can run past logical_bytes when the last hunk is only
    // partly used.
    img.data.resize(size_t{h->hunk_count} * h->hunk_bytes);
    for (uint32_t i = 0; i < h->hunk_count; ++i)
        if (PS1::chd_read(chd, i, &img.data[size_t{i} * h->hunk_bytes]) != PS1::kChdNone)
            throw std::runtime_error("hunk");
    // The index counts within one tag and the first failed lookup ends it, so entries are grouped
    // by tag in the result.
    for (uint32_t tag : {PS1::kChdTrackMeta2Tag, PS1::kChdTrackMetaTag}) {
        char text[256];
        for (uint32_t i = 0;; ++i) {
            uint32_t len = 0;
            // With the buffer cleared and only 255 of its 256 bytes offered, the text ends in a
            // zero even if the entry has none.
            std::memset(text, 0, sizeof(text));
            if (PS1::chd_get_metadata(chd, tag, i, text, 255, &len) != PS1::kChdNone) break;
            img.metadata.emplace_back(tag, std::string(text));
        }
    }
    PS1::chd_close(chd);
    return img;
}

ChdWriteStats chd_write_zstd(const std::filesystem::path& path, const ChdImage& image,
                             const ChdDamage& damage) {
    ChdWriteStats stats;
    const uint32_t hunk_bytes = image.hunk_bytes;
    // Rounds up: 50000 bytes in hunks of 19584 make 3. The hunk size must not be zero.
    const uint32_t hunks =
        static_cast<uint32_t>((image.logical_bytes + hunk_bytes - 1) / hunk_bytes);
    std::vector<uint8_t> data = image.data;
    // Every hunk is packed and checksummed at full size, so the tail of the last one is filled
    // with zeros.
    data.resize(size_t{hunks} * hunk_bytes, 0);

    // Fields not set below stay zero. The map offset at byte 40 is filled in after the hunks are
    // placed.
    std::vector<uint8_t> file(124, 0);
    std::memcpy(file.data(), "MComprHD", 8);
    put_be(file, 8, 124, 4);
    put_be(file, 12, 5, 4);
    put_be(file, 16, PS1::kChdCodecCdZstd, 4);
    put_be(file, 32, image.logical_bytes, 8);
    put_be(file, 56, hunk_bytes, 4);
    put_be(file, 60, image.unit_bytes, 4);

    // Metadata chain.
    put_be(file, 48, image.metadata.empty() ? 0 : file.size(), 8);
    for (size_t i = 0; i < image.metadata.size(); ++i) {
        const std::string& text = image.metadata[i].second;
        const size_t at = file.size();
        // An entry is 16 bytes of header, the text and its closing zero. Growing the file first
        // makes its new size the next entry's offset: 10 letters at 124 put the next one at 151.
        // The last entry links to 0.
        file.resize(at + 16 + text.size() + 1, 0);
        put_be(file, at, image.metadata[i].first, 4);
        file[at + 4] = 0x01;
        put_be(file, at + 5, text.size() + 1, 3);
        const bool last = i + 1 == image.metadata.size();
        put_be(file, at + 8, last ? 0 : file.size(), 8);
        std::memcpy(&file[at + 16], text.data(), text.size());
    }

    // Hunks.
    const uint64_t first_offset = file.size();
    std::vector<uint8_t> kinds(hunks);
    std::vector<uint32_t> lengths(hunks);
    std::vector<uint16_t> crcs(hunks);
    for (uint32_t h = 0; h < hunks; ++h) {
        const uint8_t* hunk = &data[size_t{h} * hunk_bytes];
        const bool damaged = damage.kind != ChdDamageKind::none && damage.hunk == h;
        // Taken over the unpacked hunk, before any damage, so spoiled packed bytes leave the CRC
        // correct.
        crcs[h] = PS1::chd_crc16(hunk, hunk_bytes);
        std::vector<uint8_t> packed = pack_hunk(hunk, hunk_bytes, stats.ecc_stripped_frames);
        if (damaged && damage.kind == ChdDamageKind::crc) crcs[h] ^= 1;
        // Everything after the frame bitmap and the length: zstd frames whose magic is gone.
        if (damaged && damage.kind == ChdDamageKind::data) {
            const auto head = static_cast<std::ptrdiff_t>(chd_hunk_head_bytes(hunk_bytes));
            std::fill(packed.begin() + head, packed.end(), 0xFF);
        }
        // Packing that does not save space is dropped for the plain bytes. A damaged hunk is
        // exempt, because storing it plain would lose the spoiled bytes.
        if (packed.size() < hunk_bytes || damaged) {
            // Kind 0 means the codec in the header's first slot, which is the zstd one; kind 4
            // below means stored uncompressed.
            kinds[h] = 0;
            lengths[h] = static_cast<uint32_t>(packed.size());
            file.insert(file.end(), packed.begin(), packed.end());
            ++stats.zstd_hunks;
        } else {
            kinds[h] = 4;
            lengths[h] = hunk_bytes;
            file.insert(file.end(), hunk, hunk + hunk_bytes);
            ++stats.plain_hunks;
        }
    }

    // Map: every one of the 16 codes 4 bits long, so kind k is written as k in 4 bits.
    BitWriter bits;
    for (int i = 0; i < 16; ++i)
        bits.write(4, 4);
    // All the kinds come first in the stream; the lengths and CRCs follow in a second pass.
    for (uint32_t h = 0; h < hunks; ++h)
        bits.write(kinds[h], 4);
    // The map in its expanded form, 12 bytes a hunk: kind, length, offset, CRC. It is not written
    // to the file; only its checksum is, so a reader must expand the bits to exactly these bytes.
    std::vector<uint8_t> raw(size_t{hunks} * 12, 0);
    uint64_t offset = first_offset;
    for (uint32_t h = 0; h < hunks; ++h) {
        // A plain hunk's length is known, so only packed ones store it. Offsets are not stored at
        // all but summed from the first one, which requires the hunks to lie in order without
        // gaps.
        if (kinds[h] == 0) bits.write(lengths[h], 24);
        bits.write(crcs[h], 16);
        raw[size_t{h} * 12] = kinds[h];
        put_be(raw, size_t{h} * 12 + 1, kinds[h] == 0 ? lengths[h] : hunk_bytes, 3);
        put_be(raw, size_t{h} * 12 + 4, offset, 6);
        put_be(raw, size_t{h} * 12 + 10, crcs[h], 2);
        offset += lengths[h];
    }
    const uint64_t map_offset = file.size();
    put_be(file, 40, map_offset, 8);
    std::vector<uint8_t> map_header(16, 0);
    put_be(map_header, 0, bits.bytes().size(), 4);
    put_be(map_header, 4, first_offset, 6);
    put_be(map_header, 10, PS1::chd_crc16(raw.data(), raw.size()), 2);
    // The width of a length field in the bit stream; it must change together with the 24 used when
    // the lengths are written.
    map_header[12] = 24;
    file.insert(file.end(), map_header.begin(), map_header.end());
    file.insert(file.end(), bits.bytes().begin(), bits.bytes().end());

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    return stats;
}

} // namespace disc_test
