/*
 * Expands a raw Deflate stream into a byte vector and accepts it only if it yields exactly the
 * declared number of bytes. inflate_entry builds an Inflater, whose run loop reads each block
 * header and hands the block to stored, fixed or dynamic; the last two build Huffman tables with
 * build_huffman and share symbols for the data. Blocks share one read position and bit buffer, and
 * the output vector doubles as the history that matches copy from.
 */
#include "mods/mod_inflate.h"

namespace FenwarpV4 {

namespace {

constexpr int kMaxBits = 15;
constexpr int kEndOfBlock = 256;
constexpr int kFirstLength = 257;
constexpr int kLastLength = 285;
constexpr int kDistanceSymbols = 30;
constexpr int kFixedLiterals = 288;
constexpr int kFixedDistances = 32;
constexpr int kCodeLengthSymbols = 19;

// Indexed by symbol - 257; the matching kLengthExtra entry says how many bits to read and add.
// Symbol 265 has index 8, so base 11 plus one bit gives 11 or 12.
constexpr uint16_t kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

class Inflater {
  public:
    Inflater(const uint8_t* data, size_t size, size_t declared, std::vector<uint8_t>& out)
        : data_(data), size_(size), declared_(declared), out_(out) {}

    bool run() {
        bool last = false;
        while (!last) {
            uint32_t final_bit = 0;
            uint32_t type = 0;
            if (!bits(1, final_bit) || !bits(2, type)) return false;
            last = final_bit != 0;
            bool ok = false;
            if (type == 0) {
                ok = stored();
            } else if (type == 1) {
                ok = fixed();
            } else if (type == 2) {
                ok = dynamic();
            }
            if (!ok) return false;
        }
        // Too much output is refused while decoding, so only a shortfall is left to catch here.
        return out_.size() == declared_;
    }

  private:
    // Takes bits from the low end of each byte, first bit lowest in value; a count of 0 reads
    // nothing and gives 0. A first byte of 0x05 makes run see 1, then 2: a final, dynamic block.
    bool bits(int count, uint32_t& value) {
        value = 0;
        for (int i = 0; i < count; ++i) {
            if (bit_count_ == 0) {
                if (pos_ >= size_) return false;
                bit_buffer_ = data_[pos_++];
                bit_count_ = 8;
            }
            value |= (bit_buffer_ & 1u) << i;
            bit_buffer_ >>= 1;
            --bit_count_;
        }
        return true;
    }

    // Code bits arrive highest first, unlike the fields that bits assembles, and codes of one
    // length are consecutive. first is the lowest code of the current length and index the count
    // of symbols with shorter codes. With lengths 1, 2, 2 the bits 1, 0 miss at length 1, then
    // give code 2, first 2, index 1: symbols[1].
    bool decode(const DeflateHuffman& table, int& symbol) {
        int code = 0;
        int first = 0;
        int index = 0;
        for (int length = 1; length <= kMaxBits; ++length) {
            uint32_t bit = 0;
            if (!bits(1, bit)) return false;
            code |= static_cast<int>(bit);
            const int count = table.counts[static_cast<size_t>(length)];
            if (code - first < count) {
                const size_t at = static_cast<size_t>(index + code - first);
                if (at >= table.symbols.size()) return false;
                symbol = table.symbols[at];
                return true;
            }
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        return false;
    }

    bool stored() {
        bit_count_ = 0; // the rest of the current byte is padding
        if (size_ - pos_ < 4) return false;
        const uint32_t length = data_[pos_] | uint32_t{data_[pos_ + 1]} << 8;
        const uint32_t complement = data_[pos_ + 2] | uint32_t{data_[pos_ + 3]} << 8;
        pos_ += 4;
        if ((length ^ 0xFFFFu) != complement) return false;
        if (length > declared_ - out_.size()) return false;
        if (length > size_ - pos_) return false;
        out_.insert(out_.end(), data_ + pos_, data_ + pos_ + length);
        pos_ += length;
        return true;
    }

    bool fixed() {
        std::vector<uint8_t> lengths(kFixedLiterals);
        // Symbols 286 and 287 are never valid data, but they count towards the 8-bit codes;
        // without them the 9-bit codes would start at other values. symbols refuses them.
        for (int i = 0; i < kFixedLiterals; ++i)
            lengths[static_cast<size_t>(i)] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        DeflateHuffman literals;
        DeflateHuffman distances;
        if (!build_huffman(lengths, literals) ||
            !build_huffman(std::vector<uint8_t>(kFixedDistances, 5), distances))
            return false;
        return symbols(literals, distances);
    }

    bool dynamic() {
        uint32_t hlit = 0;
        uint32_t hdist = 0;
        uint32_t hclen = 0;
        if (!bits(5, hlit) || !bits(5, hdist) || !bits(4, hclen)) return false;
        const size_t literal_count = hlit + 257;
        const size_t total = literal_count + hdist + 1;
        std::vector<uint8_t> code_lengths(kCodeLengthSymbols, 0);
        for (uint32_t i = 0; i < hclen + 4; ++i) {
            uint32_t length = 0;
            if (!bits(3, length)) return false;
            code_lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(length);
        }
        DeflateHuffman code_table;
        if (!build_huffman(code_lengths, code_table)) return false;
        std::vector<uint8_t> lengths;
        lengths.reserve(total);
        // Literal and distance lengths form one run, because a repeat may cross from the first to
        // the second; they are split only afterwards.
        while (lengths.size() < total) {
            int symbol = 0;
            if (!decode(code_table, symbol)) return false;
            if (symbol < 16) {
                lengths.push_back(static_cast<uint8_t>(symbol));
                continue;
            }
            uint8_t value = 0;
            uint32_t repeat = 0;
            if (symbol == 16) {
                // 16 repeats the previous length 3 to 6 times, so there must be one; 17 gives 3 to
                // 10 zeros and 18 gives 11 to 138.
                if (lengths.empty() || !bits(2, repeat)) return false;
                value = lengths.back();
                repeat += 3;
            } else if (symbol == 17) {
                if (!bits(3, repeat)) return false;
                repeat += 3;
            } else {
                if (!bits(7, repeat)) return false;
                repeat += 11;
            }
            if (repeat > total - lengths.size()) return false;
            lengths.insert(lengths.end(), repeat, value);
        }
        DeflateHuffman literals;
        DeflateHuffman distances;
        const auto split = lengths.begin() + static_cast<ptrdiff_t>(literal_count);
        if (!build_huffman(std::vector<uint8_t>(lengths.begin(), split), literals) ||
            !build_huffman(std::vector<uint8_t>(split, lengths.end()), distances))
            return false;
        return symbols(literals, distances);
    }

    bool symbols(const DeflateHuffman& literals, const DeflateHuffman& distances) {
        while (true) {
            int symbol = 0;
            if (!decode(literals, symbol)) return false;
            if (symbol < kEndOfBlock) {
                if (out_.size() >= declared_) return false;
                out_.push_back(static_cast<uint8_t>(symbol));
                continue;
            }
            if (symbol == kEndOfBlock) return true;
            if (symbol > kLastLength) return false;
            const size_t l = static_cast<size_t>(symbol - kFirstLength);
            uint32_t extra = 0;
            if (!bits(kLengthExtra[l], extra)) return false;
            const size_t length = kLengthBase[l] + extra;
            int distance_symbol = 0;
            if (!decode(distances, distance_symbol) || distance_symbol >= kDistanceSymbols)
                return false;
            const size_t d = static_cast<size_t>(distance_symbol);
            if (!bits(kDistanceExtra[d], extra)) return false;
            const size_t distance = kDistanceBase[d] + extra;
            if (distance > out_.size() || length > declared_ - out_.size()) return false;
            // One byte at a time, since a match may overlap its own output: distance 1 and length
            // 4 after "a" append "aaaa".
            for (size_t i = 0; i < length; ++i)
                out_.push_back(out_[out_.size() - distance]);
        }
    }

    const uint8_t* data_;
    size_t size_;
    // Cap on out_: each append checks it first, so declared_ - out_.size() cannot wrap.
    size_t declared_;
    std::vector<uint8_t>& out_;
    size_t pos_ = 0;
    uint32_t bit_buffer_ = 0;
    int bit_count_ = 0;
};

} // namespace

bool build_huffman(const std::vector<uint8_t>& lengths, DeflateHuffman& table) {
    table.counts.fill(0);
    table.symbols.clear();
    for (uint8_t length : lengths) {
        if (length > kMaxBits) return false;
        ++table.counts[length];
    }
    if (table.counts[0] == lengths.size()) return false;
    int available = 1;
    for (int length = 1; length <= kMaxBits; ++length) {
        // Counts the codes still unused at this length. Lengths 1, 1, 1 give 2 - 3 = -1 and are
        // refused; a positive rest is accepted, as with a lone 1-bit distance code, and decode
        // fails on the unused patterns.
        available = available * 2 - table.counts[static_cast<size_t>(length)];
        if (available < 0) return false;
    }
    std::array<uint16_t, kMaxBits + 2> next{};
    // next[n] is where the symbols of length n start, which sorts them by length and then by
    // value, as decode expects. Lengths 2, 1, 2 give symbols 1, 0, 2. The array has 17 slots
    // because length 15 writes slot 16.
    for (int length = 1; length <= kMaxBits; ++length)
        next[static_cast<size_t>(length + 1)] = static_cast<uint16_t>(
            next[static_cast<size_t>(length)] + table.counts[static_cast<size_t>(length)]);
    table.symbols.resize(lengths.size() - table.counts[0]);
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol)
        if (lengths[symbol] != 0)
            table.symbols[next[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
    return true;
}

// The whole declared size is reserved up front, so the caller must have bounded it, as
// read_directory does. After a false return the output may hold part of the data.
bool inflate_entry(const uint8_t* data, size_t size, size_t declared_size,
                   std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(declared_size);
    return Inflater(data, size, declared_size, out).run();
}

} // namespace FenwarpV4
