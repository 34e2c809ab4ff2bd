/*
 * Turns the packed hunk map of a compressed CHD into one ChdMapEntry per hunk. A BitReader walks
 * the packed bytes once from front to back: first come the Huffman code lengths, then the kinds of
 * all hunks, then the lengths, sources and CRCs those kinds call for. Running values for the file
 * offset and the last self and parent references carry over from hunk to hunk, so entries can only
 * be decoded in order. The result is accepted only if the CRC of its flat 12-byte form equals the
 * one in the map header.
 */
#include "psx/disc/disc_chd_map.h"

#include <array>

namespace PS1 {
namespace {

// Stored kinds of the packed map before run-length and reference shorthands are expanded.
enum : uint32_t {
    // Kinds 4 to 6 have the same numbers as in ChdHunkKind, with 0 to 3 left for the codecs. The
    // higher ones have no counterpart there and must be rewritten before the cast at the end of
    // the decode.
    kPackedPlain = 4,
    kPackedSelf = 5,
    kPackedParent = 6,
    kPackedRleSmall = 7,
    kPackedRleLarge = 8,
    kPackedSelf0 = 9,
    kPackedSelf1 = 10,
    kPackedParentSelf = 11,
    kPackedParent0 = 12,
    kPackedParent1 = 13,
};

// Sixteen symbols cover every packed kind and let one symbol also serve as a 4-bit digit of a run
// length.
constexpr uint32_t kHuffCodes = 16;
constexpr uint32_t kHuffMaxBits = 8;

// MSB-first bit reader; bits past the end read as zero and mark the stream as overrun.
class BitReader {
  public:
    explicit BitReader(const std::vector<uint8_t>& data) : data_(data) {}
    // Collects into 32 bits, so callers must not ask for more than 32 at a time. Reading past the
    // end still moves the position, which is how overrun() finds out later.
    uint32_t read(uint32_t bits) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < bits; ++i)
            v = v << 1 | bit(pos_ + i);
        pos_ += bits;
        return v;
    }
    uint32_t peek(uint32_t bits) const {
        uint32_t v = 0;
        for (uint32_t i = 0; i < bits; ++i)
            v = v << 1 | bit(pos_ + i);
        return v;
    }
    void skip(uint32_t bits) { pos_ += bits; }
    bool overrun() const { return pos_ > static_cast<uint64_t>(data_.size()) * 8; }

  private:
    uint32_t bit(uint64_t p) const {
        if (p >= static_cast<uint64_t>(data_.size()) * 8) return 0;
        return (data_[p >> 3] >> (7 - (p & 7))) & 1;
    }
    const std::vector<uint8_t>& data_;
    uint64_t pos_ = 0;
};

// Canonical Huffman code whose code lengths are sent run-length coded; longer codes take the
// numerically smaller code values.
class Huffman {
  public:
    // A field of 1 is an escape. Followed by another 1 it means a single length of 1, otherwise
    // the next value is repeated by a third field plus 3: the fields 1, 0, 2 give five lengths of
    // 0.
    bool import_lengths(BitReader& br) {
        const uint32_t field = 4; // enough bits for lengths up to 8
        uint32_t node = 0;
        while (node < kHuffCodes) {
            uint32_t len = br.read(field);
            if (len != 1) {
                lengths_[node++] = len;
                continue;
            }
            len = br.read(field);
            if (len == 1) {
                lengths_[node++] = 1;
                continue;
            }
            uint32_t repeat = br.read(field) + 3;
            // A run may not pass the sixteenth symbol, or it would write beyond lengths_.
            if (node + repeat > kHuffCodes) return false;
            while (repeat--)
                lengths_[node++] = len;
        }
        return build();
    }

    // Decodes one symbol; false for a bit pattern that is no code.
    bool decode(BitReader& br, uint32_t& symbol) const {
        // An entry holds the symbol above five bits of code length, so symbol 4 with a 3-bit code
        // is 4 << 5 | 3 = 131. Length 0 marks a slot that no code covers.
        const uint16_t e = lookup_[br.peek(kHuffMaxBits)];
        if ((e & 0x1F) == 0) return false;
        br.skip(e & 0x1F);
        symbol = e >> 5;
        return true;
    }

  private:
    // Gives out code values from the longest length to the shortest, then fills the lookup table.
    // Lengths 1, 2, 2 give the two longer symbols 00 and 01, and the short one 1.
    bool build() {
        std::array<uint32_t, 33> histo{};
        for (uint32_t len : lengths_) {
            if (len > kHuffMaxBits) return false;
            histo[len]++;
        }
        uint32_t start = 0;
        for (uint32_t len = 32; len > 0; --len) {
            const uint32_t next = (start + histo[len]) >> 1;
            // The codes of one length must pair up to form prefixes of the next shorter one, so an
            // odd sum is refused. Length 1 is exempt, which admits a code with a single symbol.
            if (len != 1 && next * 2 != start + histo[len]) return false;
            // From here on the slot holds the next free code value of this length instead of a
            // count.
            histo[len] = start;
            start = next;
        }
        lookup_.fill(0);
        for (uint32_t sym = 0; sym < kHuffCodes; ++sym) {
            const uint32_t len = lengths_[sym];
            if (len == 0) continue;
            const uint32_t code = histo[len]++;
            const uint32_t shift = kHuffMaxBits - len;
            // Catches too many codes, such as three of length 1: the third would be 2 << 7 = 256,
            // one past the table.
            if ((code << shift) >= lookup_.size()) return false;
            // Every 8-bit pattern that begins with the code maps to its symbol; code 01 fills
            // slots 64 to 127.
            for (uint32_t i = 0; i < (1u << shift); ++i) {
                const uint32_t slot = (code << shift) | i;
                if (slot >= lookup_.size()) return false;
                lookup_[slot] = static_cast<uint16_t>(sym << 5 | len);
            }
        }
        return true;
    }

    std::array<uint32_t, kHuffCodes> lengths_{};
    std::array<uint16_t, 1u << kHuffMaxBits> lookup_{};
};

void put_be(uint8_t* p, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}

} // namespace

uint16_t chd_crc16(const uint8_t* data, size_t size) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

bool chd_decode_map(const uint8_t header[16], const std::vector<uint8_t>& packed,
                    uint32_t hunk_count, uint32_t hunk_bytes, uint32_t unit_bytes,
                    std::vector<ChdMapEntry>& out) {
    uint64_t offset = 0;
    for (int i = 4; i < 10; ++i)
        offset = offset << 8 | header[i];
    const uint16_t map_crc = static_cast<uint16_t>(header[10] << 8 | header[11]);
    const uint32_t length_bits = header[12];
    const uint32_t self_bits = header[13];
    const uint32_t parent_bits = header[14];
    // BitReader::read returns at most 32 bits, and unit_bytes is a divisor below.
    if (length_bits > 32 || self_bits > 32 || parent_bits > 32 || unit_bytes == 0) return false;

    BitReader br(packed);
    Huffman huff;
    if (!huff.import_lengths(br)) return false;

    std::vector<uint8_t> kinds(hunk_count);
    uint32_t last = 0;
    uint32_t repeat = 0;
    for (uint32_t h = 0; h < hunk_count; ++h) {
        if (repeat > 0) {
            kinds[h] = static_cast<uint8_t>(last);
            --repeat;
            continue;
        }
        uint32_t v = 0;
        if (!huff.decode(br, v)) return false;
        // The run symbol stands for a hunk itself and repeat counts those after it. A small run
        // covers 3 to 18 hunks, a large one starts at 19; digits 1 and 2 give 2 + 16 + 16 + 2 = 36
        // more.
        if (v == kPackedRleSmall || v == kPackedRleLarge) {
            uint32_t a = 0;
            if (!huff.decode(br, a)) return false;
            if (v == kPackedRleSmall) {
                repeat = 2 + a;
            } else {
                uint32_t b = 0;
                if (!huff.decode(br, b)) return false;
                repeat = 2 + 16 + (a << 4) + b;
            }
            kinds[h] = static_cast<uint8_t>(last);
        } else {
            kinds[h] = static_cast<uint8_t>(last = v);
        }
        if (br.overrun()) return false;
    }

    out.assign(hunk_count, ChdMapEntry{});
    // Rebuilds the flat map, 12 big-endian bytes per hunk: kind, 3 of length, 6 of offset, 2 of
    // CRC. The header's CRC covers this form, not the packed bits.
    std::vector<uint8_t> raw(static_cast<size_t>(hunk_count) * 12);
    uint64_t last_self = 0;
    uint64_t last_parent = 0;
    for (uint32_t h = 0; h < hunk_count; ++h) {
        ChdMapEntry& e = out[h];
        uint32_t kind = kinds[h];
        switch (kind) {
        case 0:
        case 1:
        case 2:
        case 3:
            e.length = br.read(length_bits);
            e.offset = offset;
            offset += e.length;
            e.crc = static_cast<uint16_t>(br.read(16));
            break;
        case kPackedPlain:
            e.length = hunk_bytes;
            e.offset = offset;
            offset += e.length;
            e.crc = static_cast<uint16_t>(br.read(16));
            break;
        case kPackedSelf:
            e.offset = last_self = br.read(self_bits);
            break;
        case kPackedParent:
            e.offset = last_parent = br.read(parent_bits);
            break;
        case kPackedSelf1:
            // Names the hunk after the previous source: after 41 comes 42, while kPackedSelf0
            // would repeat 41.
            ++last_self;
            [[fallthrough]];
        case kPackedSelf0:
            kind = kPackedSelf;
            e.offset = last_self;
            break;
        case kPackedParentSelf:
            kind = kPackedParent;
            // Parent references count units, not bytes or hunks. Hunk 10 with 19,584-byte hunks
            // and 2,448-byte units refers to unit 80.
            e.offset = last_parent = static_cast<uint64_t>(h) * hunk_bytes / unit_bytes;
            break;
        case kPackedParent1:
            last_parent += hunk_bytes / unit_bytes;
            [[fallthrough]];
        case kPackedParent0:
            kind = kPackedParent;
            e.offset = last_parent;
            break;
        // Only 14 and 15 arrive here, since the first pass has already replaced the run symbols.
        default:
            return false;
        }
        e.kind = static_cast<ChdHunkKind>(kind);
        uint8_t* r = &raw[static_cast<size_t>(h) * 12];
        r[0] = static_cast<uint8_t>(kind);
        put_be(r + 1, e.length, 3);
        put_be(r + 4, e.offset, 6);
        put_be(r + 10, e.crc, 2);
    }
    if (br.overrun()) return false;
    return chd_crc16(raw.data(), raw.size()) == map_crc;
}

} // namespace PS1
