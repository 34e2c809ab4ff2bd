// The archive inflater against zlib's raw deflate at every level, and hand-made streams for the
// decoder's strict edges.
#include <gtest/gtest.h>

#include <zlib.h>

#include "mods/mod_inflate.h"

using namespace FenwarpV4;
using Bytes = std::vector<uint8_t>;

namespace {

// Negative window bits make zlib write raw DEFLATE without its header and checksum, the form a ZIP
// entry holds. The 15 selects a 32 KiB window.
constexpr int kRawWindowBits = -15;
constexpr int kMemLevel = 8;

Bytes zlib_deflate(const Bytes& input, int level, int strategy = Z_DEFAULT_STRATEGY) {
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, kRawWindowBits, kMemLevel, strategy), Z_OK);
    // deflateBound covers the worst case, so one call with Z_FINISH can complete the stream and
    // must return Z_STREAM_END.
    Bytes out(deflateBound(&s, input.size()));
    // zlib's input pointer may be declared non-const although the input is not modified.
    s.next_in = const_cast<Bytes::value_type*>(input.data());
    s.avail_in = static_cast<uInt>(input.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// The order matters: the truncation test takes "mixed" by its index, 3.
std::vector<std::pair<std::string, Bytes>> corpus() {
    std::vector<std::pair<std::string, Bytes>> out;
    std::string text;
    for (int i = 0; i < 400; ++i)
        text +=
            "line " + std::to_string(i % 37) + ": the quick brown fox jumps over the lazy dog\n";
    out.emplace_back("text", Bytes(text.begin(), text.end()));
    // 70,000 bytes are more than the 65,535 a stored block can hold, so level 0 has to use several
    // blocks.
    Bytes noise(70000);
    // A fixed seed gives the same bytes on each run. The product wraps at 32 bits, and bits 16 to
    // 23 are used because the low bits of such a generator repeat quickly.
    uint32_t seed = 12345;
    for (uint8_t& b : noise) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    out.emplace_back("noise", noise);
    // A match is at most 258 bytes long, so this input becomes a long chain of copies.
    out.emplace_back("zeros", Bytes(100000, 0));
    Bytes mixed;
    // Every fifth step adds a 40-byte slice of the noise, which gives 3,000 + 600 * 40 = 27,000
    // bytes. Neighbouring slices start 5 apart and share 35 bytes, so literals and matches
    // alternate.
    for (int i = 0; i < 3000; ++i) {
        mixed.push_back(static_cast<uint8_t>(i * 7));
        if (i % 5 == 0) mixed.insert(mixed.end(), noise.begin() + i, noise.begin() + i + 40);
    }
    out.emplace_back("mixed", mixed);
    out.emplace_back("one byte", Bytes{42});
    out.emplace_back("empty", Bytes{});
    return out;
}

bool inflate(const Bytes& payload, size_t declared, Bytes& out) {
    return inflate_entry(payload.data(), payload.size(), declared, out);
}

// Writes DEFLATE bits: values least significant bit first, Huffman codes most significant first.
class BitWriter {
  public:
    // put(2, 2) writes 0 and then 1.
    void put(uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bit((value >> i) & 1u);
    }
    // code(2, 2) writes 1 and then 0, the reverse of put for the same arguments.
    void code(uint32_t value, int length) {
        for (int i = length - 1; i >= 0; --i)
            bit((value >> i) & 1u);
    }
    Bytes bytes() const { return out_; }

  private:
    // Bits fill a byte from its lowest position. Writing 1, 1, 0 gives 0x03, and the unused high
    // bits of the last byte stay zero.
    void bit(uint32_t b) {
        if (used_ == 0) out_.push_back(0);
        out_.back() |= static_cast<uint8_t>(b << used_);
        used_ = (used_ + 1) % 8;
    }
    Bytes out_;
    int used_ = 0;
};

// A dynamic block coding literal "A" and end-of-block with one bit each; the distance code has
// one length-1 code, or none.
Bytes dynamic_block(bool with_distance) {
    BitWriter w;
    w.put(1, 1);  // final
    w.put(2, 2);  // dynamic
    w.put(0, 5);  // 257 literal/length codes
    w.put(0, 5);  // 1 distance code
    w.put(14, 4); // 18 code-length code lengths, up to symbol 1
    // DEFLATE sends these lengths in the fixed order 16, 17, 18, 0, 8, ..., 14, 1. Positions 2, 3
    // and 17 therefore give symbols 18, 0 and 1 a length of 2.
    const int order_lengths[18] = {0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    for (int length : order_lengths)
        w.put(static_cast<uint32_t>(length), 3);
    // Code-length codes: 0 -> 00, 1 -> 01, 18 -> 10.
    const auto zeros = [&](uint32_t count) {
        // Symbol 18 repeats a zero length 11 to 138 times, with count - 11 in 7 extra bits. Longer
        // runs must be split, as below.
        w.code(2, 2);
        w.put(count - 11, 7);
    };
    // 'A' is 65, so 65 zeros come first. After it, 138 + 52 = 190 zeros cover 66 to 255, and the
    // next length belongs to symbol 256, end of block.
    zeros(65);
    w.code(1, 2); // 'A' has length 1
    zeros(138);
    zeros(52);
    w.code(1, 2);                     // end-of-block has length 1
    w.code(with_distance ? 1 : 0, 2); // the single distance code
    // Both codes have length 1, so the lower symbol, 'A', gets 0 and end of block gets 1.
    w.code(0, 1);                     // 'A'
    w.code(1, 1);                     // end of block
    return w.bytes();
}

} // namespace

TEST(Inflate, MatchesZlibAtEveryLevel) {
    for (const auto& [name, input] : corpus()) {
        for (int level = 0; level <= 9; ++level) {
            const Bytes packed = zlib_deflate(input, level);
            Bytes out;
            ASSERT_TRUE(inflate(packed, input.size(), out)) << name << " level " << level;
            EXPECT_EQ(out, input) << name << " level " << level;
        }
        // Z_FIXED keeps zlib from using dynamic codes, so the built-in code tables are exercised
        // on the same inputs.
        const Bytes fixed = zlib_deflate(input, 6, Z_FIXED);
        Bytes out;
        ASSERT_TRUE(inflate(fixed, input.size(), out)) << name << " fixed";
        EXPECT_EQ(out, input) << name << " fixed";
    }
}

TEST(Inflate, DeclaredSizeMustBeMetExactly) {
    // A final stored block of length 0: the header byte, the length 0x0000 and its complement
    // 0xFFFF.
    const Bytes empty_stored = {0x01, 0x00, 0x00, 0xFF, 0xFF};
    Bytes out;
    EXPECT_TRUE(inflate(empty_stored, 0, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(inflate(empty_stored, 1, out));

    const Bytes text = {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'};
    // The text has 9 bytes, so 8 and 10 are declared. Too much output has to fail as well as too
    // little.
    for (int strategy : {Z_FIXED, Z_DEFAULT_STRATEGY}) {
        const Bytes packed = zlib_deflate(text, 9, strategy);
        EXPECT_FALSE(inflate(packed, text.size() - 1, out));
        EXPECT_FALSE(inflate(packed, text.size() + 1, out));
        // Level 0 yields a stored block whatever the strategy, so the plain copy is held to the
        // declared size too.
        const Bytes stored = zlib_deflate(text, 0, strategy);
        EXPECT_FALSE(inflate(stored, text.size() - 1, out));
    }
    // Bytes after the final block are ignored.
    Bytes trailing = zlib_deflate(text, 9);
    trailing.push_back(0xEE);
    EXPECT_TRUE(inflate(trailing, text.size(), out));
}

TEST(Inflate, TruncationFailsAnywhere) {
    const Bytes input = corpus()[3].second;
    for (int level : {0, 1, 9}) {
        const Bytes packed = zlib_deflate(input, level);
        // The first 64 bytes, where the block headers and code tables begin, are cut at each
        // position. Further in, steps of 97 keep the number of runs low.
        for (size_t cut = 0; cut < packed.size();
             cut += (cut < 64 || packed.size() - cut < 64) ? 1 : 97) {
            Bytes out;
            EXPECT_FALSE(
                inflate(Bytes(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(cut)),
                        input.size(), out))
                << "level " << level << " cut at " << cut;
        }
    }
}

TEST(Inflate, HandMadeStreams) {
    struct Case {
        const char* name;
        Bytes stream;
        size_t declared;
        bool ok;
    };
    BitWriter distance_too_far;
    distance_too_far.put(1, 1);
    distance_too_far.put(1, 2);
    // In the fixed code, symbols 256 to 279 have 7 bits counting from 0, so 257 is 1 and end of
    // block is 0.
    distance_too_far.code(1, 7); // length symbol 257: 3 bytes
    distance_too_far.code(0, 5); // distance 1, with nothing produced yet
    distance_too_far.code(0, 7);
    BitWriter literal_then_copy;
    literal_then_copy.put(1, 1);
    literal_then_copy.put(1, 2);
    // Fixed literals up to 143 have 8 bits starting at 0x30, so 'x', 0x78, is written as 0xA8.
    literal_then_copy.code(0x30 + 'x', 8); // literal 'x'
    literal_then_copy.code(1, 7);          // length 3
    // The copy reads bytes it has just written, so it must go forward one byte at a time. One
    // literal and three copies make the 4 declared bytes.
    literal_then_copy.code(0, 5);          // distance 1: overlapping copy
    literal_then_copy.code(0, 7);
    BitWriter first_repeat;
    first_repeat.put(1, 1);
    first_repeat.put(2, 2);
    first_repeat.put(0, 5);
    first_repeat.put(0, 5);
    first_repeat.put(0, 4); // four code-length lengths: 16, 17, 18, 0
    // Symbols 16 and 0 get length 1. Codes follow symbol order, so 0 is coded as 0 and 16 as 1.
    for (int length : {1, 0, 0, 1})
        first_repeat.put(static_cast<uint32_t>(length), 3);
    first_repeat.code(1, 1); // 16 before any length
    BitWriter reserved;
    reserved.put(1, 1);
    reserved.put(3, 2);
    BitWriter symbol_286;
    symbol_286.put(1, 1);
    symbol_286.put(1, 2);
    // Symbols 280 to 287 have 8 bits starting at 0xC0, which puts 286 at 0xC6. It has a code but
    // no meaning, so the decoder must refuse it.
    symbol_286.code(0xC6, 8); // fixed code of 286
    const std::vector<Case> cases = {
        {"distance before the first byte", distance_too_far.bytes(), 3, false},
        {"overlapping copy", literal_then_copy.bytes(), 4, true},
        {"repeat without a previous length", first_repeat.bytes(), 0, false},
        {"empty distance code", dynamic_block(false), 1, false},
        {"one distance code of length 1", dynamic_block(true), 1, true},
        {"stored complement mismatch", {0x01, 0x02, 0x00, 0xFD, 0xFE, 'h', 'i'}, 2, false},
        {"stored block", {0x01, 0x02, 0x00, 0xFD, 0xFF, 'h', 'i'}, 2, true},
        {"stored block past its input", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'h', 'i'}, 3, false},
        {"reserved block type", reserved.bytes(), 0, false},
        {"literal/length symbol 286", symbol_286.bytes(), 0, false},
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(inflate(c.stream, c.declared, out), c.ok) << c.name;
    }
    // The table compares success alone, so two accepted streams are decoded again to check their
    // bytes.
    Bytes out;
    ASSERT_TRUE(inflate(literal_then_copy.bytes(), 4, out));
    EXPECT_EQ(out, (Bytes{'x', 'x', 'x', 'x'}));
    ASSERT_TRUE(inflate(dynamic_block(true), 1, out));
    EXPECT_EQ(out, Bytes{'A'});
}

TEST(Inflate, BuildHuffman) {
    struct Case {
        Bytes lengths;
        bool ok;
    };
    // Lengths may use at most the whole code space. {1, 2, 2} fills it with 1/2 + 1/4 + 1/4, {1,
    // 2} leaves a quarter free and is still accepted, and {1, 1, 1} needs 3/2. A length of 16 is
    // above DEFLATE's limit of 15, and {0, 0} defines no code.
    const Case cases[] = {
        {{1, 2, 2}, true}, {{1, 2}, true},  {{1, 1, 1}, false},
        {{16}, false},     {{0, 0}, false}, {{0, 3, 0, 3}, true},
    };
    for (const Case& c : cases) {
        DeflateHuffman table;
        EXPECT_EQ(build_huffman(c.lengths, table), c.ok) << testing::PrintToString(c.lengths);
    }
    DeflateHuffman table;
    // counts[n] is the number of symbols with length n, including the unused ones at 0. The
    // symbols are sorted by length and then by value: 1 has length 1, 0 and 3 have length 2, and
    // the unused 2 is left out.
    ASSERT_TRUE(build_huffman({2, 1, 0, 2}, table));
    EXPECT_EQ(table.counts[0], 1);
    EXPECT_EQ(table.counts[1], 1);
    EXPECT_EQ(table.counts[2], 2);
    EXPECT_EQ(table.symbols, (std::vector<uint16_t>{1, 0, 3}));
}
