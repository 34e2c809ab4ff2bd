// The MDEC: registers, commands, block decoding, output formats, DMA and its snapshot section.
#include "psx/mdec/mdec.h"
#include "psx/mdec/mdec_internal.h"
#include "psx/mdec/mdec_transform.h"
#include "psx_cycles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t DATA = 0x1F801820;
constexpr uint32_t CTRL = 0x1F801824;

// Writes a command and its parameter halfwords (packed two per word).
void send(uint32_t command, const std::vector<uint16_t>& params) {
    mdec_write(DATA, command);
    for (size_t i = 0; i < params.size(); i += 2) {
        uint32_t lo = params[i];
        uint32_t hi = i + 1 < params.size() ? params[i + 1] : 0xFE00;
        mdec_write(DATA, lo | (hi << 16));
    }
}

uint32_t decode_cmd(uint32_t depth, bool sign, bool bit15, size_t halfwords) {
    return (1u << 29) | (depth << 27) | (sign ? 1u << 26 : 0) | (bit15 ? 1u << 25 : 0) |
           static_cast<uint32_t>((halfwords + 1) / 2);
}

// One block: a DC halfword (scale q, value v) and the end marker.
std::vector<uint16_t> dc_block(int q, int v) {
    return {static_cast<uint16_t>((q << 10) | (v & 0x3FF)), 0xFE00};
}

std::vector<uint16_t> macroblocks(int n) {
    std::vector<uint16_t> out;
    for (int m = 0; m < n * 6; ++m) {
        auto b = dc_block(1, 0);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

std::vector<uint8_t> drain() {
    std::vector<uint8_t> out;
    while (mdec_dma_read_ready()) {
        uint32_t w = mdec_read(DATA);
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    return out;
}

// A scale table whose first column is `value`: a DC-only block decodes to one flat level.
std::vector<uint16_t> flat_scale(int16_t value) {
    std::vector<uint16_t> s(64, 0);
    for (int r = 0; r < 8; ++r)
        s[r] = static_cast<uint16_t>(value);
    return s;
}

class Mdec : public ::testing::Test {
  protected:
    void SetUp() override {
        psx_cycle_count = 1000000;
        mdec_init();
    }
};

} // namespace

TEST_F(Mdec, StatusAfterInit) {
    EXPECT_EQ(mdec_read(CTRL), 0x8604FFFFu);
    mdec_write(CTRL, 0x60000000);
    EXPECT_EQ(mdec_read(CTRL), 0x9604FFFFu); // DMA-in request while idle
    EXPECT_EQ(mdec_recently_active(30), 0);
    EXPECT_EQ(mdec_color_age_cycles(), -1);
}

TEST_F(Mdec, ZeroScaleTableGivesMidGreyInEveryFormat) {
    struct Case {
        uint32_t depth;
        bool sign;
        size_t bytes_per_unit;
        std::vector<uint8_t> pattern;
    };
    const Case cases[] = {
        {3, false, 512, {0x10, 0x42}},
        {3, true, 512, {0x00, 0x00}}, // 0x4210 XOR 0x4210
        {2, false, 768, {0x80, 0x80, 0x80}},
        {2, true, 768, {0x00, 0x00, 0x00}},
        {1, false, 64, {0x80}},
        {0, false, 32, {0x88}},
        {0, true, 32, {0x00}},
    };
    for (const Case& c : cases) {
        bool color = c.depth >= 2;
        auto params = color ? macroblocks(2) : std::vector<uint16_t>{};
        if (!color)
            for (int b = 0; b < 2; ++b) {
                auto blk = dc_block(1, 5);
                params.insert(params.end(), blk.begin(), blk.end());
            }
        send(decode_cmd(c.depth, c.sign, false, params.size()), params);
        auto out = drain();
        ASSERT_EQ(out.size(), 2 * c.bytes_per_unit) << c.depth;
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], c.pattern[i % c.pattern.size()]) << c.depth << " at " << i;
    }
}

// Monochrome output is the Y block's samples, each wrapped to 9 bits and saturated to a signed
// byte (unsigned: plus 128); the 4-bit depth rounds each sample to min(15, (sample + 136) >> 4),
// first pixel in the low nibble, XOR 88h when signed. DC levels from dark to bright and a block
// with an AC term (samples that differ across the block) cover low nibbles below and above 8.
TEST_F(Mdec, MonochromeDepthsFromTheSaturatedLuminance) {
    std::vector<uint16_t> q(32, 0x0101);
    send(2u << 29, q);
    send(3u << 29, flat_scale(0x5A82));
    auto decode = [](uint32_t depth, bool sign, const std::vector<uint16_t>& block) {
        send(decode_cmd(depth, sign, false, block.size()), block);
        return drain();
    };
    std::vector<std::vector<uint16_t>> blocks;
    for (int v = -512; v < 512; v += 37)
        blocks.push_back(dc_block(1, v));
    blocks.push_back(
        {static_cast<uint16_t>(1 << 10 | 40), static_cast<uint16_t>(0 << 10 | 0x3C0), 0xFE00});
    int low_nibbles_from_8 = 0;
    for (const auto& block : blocks) {
        const auto unsigned8 = decode(1, false, block);
        const auto signed8 = decode(1, true, block);
        const auto unsigned4 = decode(0, false, block);
        const auto signed4 = decode(0, true, block);
        ASSERT_EQ(unsigned8.size(), 64u);
        ASSERT_EQ(signed8.size(), 64u);
        ASSERT_EQ(unsigned4.size(), 32u);
        ASSERT_EQ(signed4.size(), 32u);
        for (size_t i = 0; i < 64; ++i) {
            EXPECT_EQ(signed8[i], unsigned8[i] ^ 0x80) << block[0] << " at " << i;
            low_nibbles_from_8 += (unsigned8[i] & 0xF) >= 8;
        }
        const auto nibble = [&](size_t i) {
            const int sample = static_cast<int8_t>(signed8[i]);
            return std::min(15, (sample + 136) >> 4);
        };
        for (size_t i = 0; i < 32; ++i) {
            EXPECT_EQ(unsigned4[i], nibble(2 * i) | nibble(2 * i + 1) << 4)
                << block[0] << " at " << i;
            EXPECT_EQ(signed4[i], unsigned4[i] ^ 0x88) << block[0] << " at " << i;
        }
    }
    EXPECT_GT(low_nibbles_from_8, 0) << "some samples would round up";
}

TEST_F(Mdec, FifteenBitMacroblocksAndStopReasons) {
    MdecDebugState st{};
    for (int n : {1, 3}) {
        auto p = macroblocks(n);
        send(decode_cmd(3, false, false, p.size()), p);
        EXPECT_EQ(drain().size(), 512u * n);
        mdec_debug_get_state(&st);
        EXPECT_EQ(st.decode_stop_reason, 1u);
    }
    // Cut after the Cr block of the third macroblock.
    auto p = macroblocks(2);
    auto cr = dc_block(1, 0);
    p.insert(p.end(), cr.begin(), cr.end());
    send(decode_cmd(3, false, false, p.size()), p);
    EXPECT_EQ(drain().size(), 1024u);
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.decode_stop_reason, 3u);
    EXPECT_EQ(mdec_get_decode_count(), 3u);
    EXPECT_EQ(mdec_recently_active(0), 1);
    psx_cycle_count += 30ull * 338688 + 169344 + 1;
    EXPECT_EQ(mdec_recently_active(30), 0);
}

// A macroblock is decoded as soon as its last halfword arrives: its pixels can be read (and the
// status shows them) while the command still waits for parameters, and the whole output equals
// that of the same data sent at once.
TEST_F(Mdec, OutputIsReadyWhileInputIsStillFed) {
    send(3u << 29, flat_scale(0x5A80));
    std::vector<uint16_t> p;
    for (int m = 0; m < 2; ++m)
        for (int b = 0; b < 6; ++b) {
            auto blk = dc_block(0, 3 * m + b);
            p.insert(p.end(), blk.begin(), blk.end());
        }
    send(decode_cmd(2, false, false, p.size()), p);
    const std::vector<uint8_t> whole = drain();
    ASSERT_EQ(whole.size(), 1536u);

    mdec_write(CTRL, 0x60000000); // both DMA requests enabled
    mdec_write(DATA, decode_cmd(2, false, false, p.size()));
    for (size_t i = 0; i < 10; i += 2) // five of the first macroblock's six words
        mdec_write(DATA, p[i] | (static_cast<uint32_t>(p[i + 1]) << 16));
    // No output, busy, DMA-in request, 7 words to go; the current-block field stays at the 4 the
    // command word set while the macroblock's data comes in.
    EXPECT_EQ(mdec_read(CTRL), 0xB4040006u);
    mdec_write(DATA, p[10] | (static_cast<uint32_t>(p[11]) << 16));
    // Output ready: DMA-out request, data-in full (the decoder waits for the output to drain),
    // busy with six words to go; block 0 (Y1) is the one going out.
    EXPECT_EQ(mdec_read(CTRL), 0x6C000005u);
    for (int i = 0; i < 64; ++i)
        mdec_read(DATA);
    EXPECT_EQ((mdec_read(CTRL) >> 16) & 7, 1u); // a quarter read: Y2's turn
    std::vector<uint8_t> streamed(whole.begin(), whole.begin() + 256);
    const std::vector<uint8_t> first = drain();
    ASSERT_EQ(first.size(), 512u);
    streamed.insert(streamed.end(), first.begin(), first.end());
    EXPECT_EQ(mdec_read(CTRL), 0xB4040005u); // drained: the field is 4 again
    for (size_t i = 12; i < p.size(); i += 2)
        mdec_write(DATA, p[i] | (static_cast<uint32_t>(p[i + 1]) << 16));
    const std::vector<uint8_t> rest = drain();
    streamed.insert(streamed.end(), rest.begin(), rest.end());
    EXPECT_EQ(streamed, whole);
    EXPECT_EQ(mdec_read(CTRL), 0x9404FFFFu);
}

// A colour macroblock leaves the data port as its four 8x8 blocks Y1, Y2, Y3, Y4 one after
// another, and DMA channel 1 in rows of 16 pixels; put in place, the port's blocks are the rows.
TEST_F(Mdec, ColourOutputLeavesThePortAsBlocksAndDmaAsRows) {
    send(3u << 29, flat_scale(0x5A80));
    std::vector<uint16_t> p;
    for (int b = 0; b < 6; ++b) {
        auto blk = dc_block(0, b < 2 ? 0 : 40 * b - 200);
        p.insert(p.end(), blk.begin(), blk.end());
    }
    for (const uint32_t depth : {2u, 3u}) {
        const uint32_t bpp = depth == 2 ? 3 : 2;
        send(decode_cmd(depth, false, false, p.size()), p);
        const std::vector<uint8_t> port = drain();
        send(decode_cmd(depth, false, false, p.size()), p);
        std::vector<uint32_t> words(64 * bpp);
        ASSERT_EQ(mdec_dma_read_words(words.data(), static_cast<uint32_t>(words.size())),
                  words.size());
        std::vector<uint8_t> rows(256 * bpp);
        std::memcpy(rows.data(), words.data(), rows.size());
        ASSERT_EQ(port.size(), rows.size());
        std::vector<uint8_t> placed(rows.size());
        for (uint32_t n = 0; n < port.size(); ++n) {
            const uint32_t b = n / (64 * bpp), pixel = n % (64 * bpp) / bpp;
            const uint32_t x = pixel % 8 + 8 * (b & 1), y = pixel / 8 + 8 * (b >> 1);
            placed[(y * 16 + x) * bpp + n % bpp] = port[n];
        }
        EXPECT_EQ(placed, rows) << depth;
        // Each Y block is one level: the port's second block is Y2, the rows' ninth pixel too.
        EXPECT_EQ(port[64 * bpp], rows[8 * bpp]) << depth;
        EXPECT_NE(port[64 * bpp], port[0]) << depth;
    }
}

TEST_F(Mdec, DrainedOutputReadsZeroAsUnderflow) {
    auto p = macroblocks(1);
    send(decode_cmd(3, false, false, p.size()), p);
    drain();
    EXPECT_EQ(mdec_read(DATA), 0u);
    MdecDebugState st{};
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.dma_read_underflows, 1u);
    EXPECT_EQ(mdec_read(CTRL) & 0x80000000u, 0x80000000u);
}

TEST_F(Mdec, TablesScaleAndRunLengths) {
    // Quantisation with bit 0 clear: the colour table copies the luminance one.
    std::vector<uint16_t> q(32);
    for (int i = 0; i < 32; ++i)
        q[i] = static_cast<uint16_t>(0x0202);
    send(2u << 29, q);
    send(3u << 29, flat_scale(0x5A80));
    // Colour decode: DC 4 in every block with the flat table gives equal grey at a known level.
    auto p = std::vector<uint16_t>{};
    for (int b = 0; b < 6; ++b) {
        auto blk = dc_block(0, b < 2 ? 0 : 4);
        p.insert(p.end(), blk.begin(), blk.end());
    }
    send(decode_cmd(2, true, false, p.size()), p);
    auto out = drain();
    ASSERT_EQ(out.size(), 768u);
    for (size_t i = 1; i < out.size(); ++i)
        EXPECT_EQ(out[i], out[0]);
    EXPECT_NE(out[0], 0); // the table reached the blocks
    // A run that pushes past coefficient 63 ends the block at once.
    std::vector<uint16_t> run = {0x0400, static_cast<uint16_t>(63 << 10 | 1), 0x0001, 0xFE00};
    send(decode_cmd(1, false, false, run.size()), run);
    MdecDebugState st{};
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.decode_blocks, 2u); // the extra halfword starts a second block
}

TEST_F(Mdec, ResetKeepsTablesAndDmaMovesWords) {
    send(3u << 29, flat_scale(0x4000));
    mdec_write(CTRL, 0x80000000);
    EXPECT_EQ(mdec_read(CTRL), 0x8604FFFFu);
    auto p = std::vector<uint16_t>{};
    for (int b = 0; b < 6; ++b) {
        auto blk = dc_block(0, 8);
        p.insert(p.end(), blk.begin(), blk.end());
    }
    std::vector<uint32_t> words = {decode_cmd(2, false, false, p.size())};
    for (size_t i = 0; i < p.size(); i += 2)
        words.push_back(p[i] | (static_cast<uint32_t>(p[i + 1]) << 16));
    words.push_back(0xDEADBEEF); // not taken: output is pending
    EXPECT_EQ(mdec_dma_write_words(words.data(), static_cast<uint32_t>(words.size())),
              words.size() - 1);
    std::vector<uint32_t> out(300);
    EXPECT_EQ(mdec_dma_read_words(out.data(), 300), 192u);
    EXPECT_NE(out[0] & 0xFF, 0x80u); // uploaded scale table still in use
}

// Every macroblock of a frame comes out whichever side feeds the decoder and whichever drains it:
// the data port or DMA channel 0 in 32-word bursts in, the port or DMA channel 1 in 32-word bursts
// out, draining after each burst in or only once all the input is in. Seven macroblocks of
// different lengths (AC terms of value 1), so that bursts end inside macroblocks and blocks.
TEST_F(Mdec, EveryMacroblockComesOutWhicheverSideFeedsAndDrains) {
    constexpr uint32_t kBurst = 32, kMacroblocks = 7;
    send(3u << 29, flat_scale(0x5A80));
    std::vector<uint16_t> p;
    for (uint32_t m = 0; m < kMacroblocks; ++m)
        for (uint32_t b = 0; b < 6; ++b) {
            p.push_back(static_cast<uint16_t>((1 << 10) | ((8 * m + b) & 0x3FF)));
            p.insert(p.end(), (m * 7 + b * 3) % 11, 1);
            p.push_back(0xFE00);
        }
    if (p.size() % 2 != 0) p.push_back(0xFE00);
    std::vector<uint32_t> words;
    for (size_t i = 0; i < p.size(); i += 2)
        words.push_back(p[i] | (static_cast<uint32_t>(p[i + 1]) << 16));
    const auto drain_dma = [] {
        std::vector<uint8_t> out;
        uint32_t burst[kBurst];
        while (const uint32_t n = mdec_dma_read_words(burst, kBurst))
            for (uint32_t i = 0; i < n; ++i)
                for (int k = 0; k < 4; ++k)
                    out.push_back(static_cast<uint8_t>(burst[i] >> (8 * k)));
        return out;
    };
    struct Mix {
        const char* name;
        bool dma_in, dma_out, drain_at_end;
    };
    const Mix mixes[] = {{"cpu in, cpu out", false, false, false},
                         {"cpu in, cpu out at the end", false, false, true},
                         {"cpu in, dma out", false, true, false},
                         {"cpu in, dma out at the end", false, true, true},
                         {"dma in, cpu out", true, false, false},
                         {"dma in, cpu out at the end", true, false, true},
                         {"dma in, dma out", true, true, false},
                         {"dma in, dma out at the end", true, true, true}};
    for (const uint32_t depth : {2u, 3u}) {
        const uint32_t command = decode_cmd(depth, false, false, p.size());
        mdec_write(CTRL, 0x80000000); // a reset keeps the tables
        send(command, p);
        const std::vector<uint8_t> port_whole = drain();
        send(command, p);
        const std::vector<uint8_t> dma_whole = drain_dma();
        ASSERT_EQ(dma_whole.size(), port_whole.size()) << depth;
        ASSERT_EQ(port_whole.size(), kMacroblocks * (depth == 2 ? 768u : 512u)) << depth;
        for (const Mix& mix : mixes) {
            mdec_write(CTRL, 0x80000000);
            mdec_write(DATA, command);
            std::vector<uint8_t> out;
            const auto drain_into = [&] {
                const std::vector<uint8_t> got = mix.dma_out ? drain_dma() : drain();
                out.insert(out.end(), got.begin(), got.end());
            };
            uint32_t fed = 0;
            while (fed < words.size()) {
                const uint32_t n = std::min<uint32_t>(kBurst, words.size() - fed);
                uint32_t took = n;
                if (mix.dma_in)
                    took = mdec_dma_write_words(words.data() + fed, n);
                else
                    for (uint32_t i = 0; i < n; ++i)
                        mdec_write(DATA, words[fed + i]);
                fed += took;
                if (!mix.drain_at_end) drain_into();
                if (took == 0) break;
            }
            drain_into();
            EXPECT_EQ(fed, words.size()) << mix.name << ", depth " << depth;
            EXPECT_EQ(out.size(), port_whole.size()) << mix.name << ", depth " << depth;
            EXPECT_TRUE(out == (mix.dma_out ? dma_whole : port_whole))
                << mix.name << ", depth " << depth;
            EXPECT_EQ(mdec_read(CTRL) >> 31, 1u) << mix.name << ", depth " << depth;
        }
    }
}

TEST_F(Mdec, TransformPathsAgree) {
    EXPECT_TRUE(mdec_transform_self_test());
}

TEST_F(Mdec, SnapshotRoundTripAndRefusal) {
    auto p = macroblocks(2);
    send(decode_cmd(3, false, false, p.size()), p);
    mdec_read(DATA);
    std::vector<uint8_t> snap(mdec_snapshot_bytes());
    ASSERT_EQ(snap.size(), 340u + 1024u);
    mdec_snapshot_write(snap.data());
    EXPECT_EQ(mdec_snapshot_validate(snap.data(), snap.size()), 1);
    auto rest = drain();
    mdec_init();
    ASSERT_EQ(mdec_snapshot_read(snap.data(), snap.size()), 1);
    EXPECT_EQ(drain(), rest);
    EXPECT_EQ(mdec_color_age_cycles(), 0);
    // Output position above output size.
    snap[48] = 0xFF;
    snap[49] = 0xFF;
    EXPECT_EQ(mdec_snapshot_validate(snap.data(), snap.size()), 0);
    EXPECT_EQ(mdec_snapshot_read(snap.data(), snap.size()), 0);
    EXPECT_EQ(mdec_snapshot_validate(snap.data(), 339), 0);
}

namespace {

using mdec_detail::mdec;

// Every header field of the section at its offset, each with a value of its own. Save and load
// are checked separately: a round trip would pass even if both moved a field together.
struct StoredField {
    const char* name;
    uint32_t offset;
    uint32_t width;
    void* (*where)();
    uint32_t value;
};

const StoredField kStoredFields[] = {
    {"command", 4, 4, []() -> void* { return &mdec.command; }, 0x60000004},
    {"expected halfwords", 8, 4, []() -> void* { return &mdec.expected_halfwords; }, 8},
    {"last status", 12, 4, []() -> void* { return &mdec.last_status; }, 0x8000000C},
    {"decode macroblocks", 16, 4, []() -> void* { return &mdec.decode_macroblocks; }, 0x10},
    {"decode blocks", 20, 4, []() -> void* { return &mdec.decode_blocks; }, 0x14},
    {"decode stop reason", 24, 4, []() -> void* { return &mdec.decode_stop_reason; }, 0x18},
    {"decode input position", 28, 4, []() -> void* { return &mdec.decode_input_pos; }, 0x1C},
    {"decode input end", 32, 4, []() -> void* { return &mdec.decode_input_end; }, 0x20},
    {"DMA in words", 36, 4, []() -> void* { return &mdec.dma_in_words; }, 0x24},
    {"DMA out words", 40, 4, []() -> void* { return &mdec.dma_out_words; }, 0x28},
    {"DMA read underflows", 44, 4, []() -> void* { return &mdec.dma_read_underflows; }, 0x2C},
    {"output position", 48, 4, []() -> void* { return &mdec.output_pos; }, 2},
    {"bit-15 flag", 60, 1, []() -> void* { return &mdec.output_bit15; }, 0x3C},
    {"signed flag", 61, 1, []() -> void* { return &mdec.output_signed; }, 0x3D},
    {"depth", 62, 1, []() -> void* { return &mdec.output_depth; }, 0x3E},
    {"current block", 63, 1, []() -> void* { return &mdec.current_block; }, 0x3F},
    {"busy", 64, 1, []() -> void* { return &mdec.busy; }, 0x40},
    {"input full", 65, 1, []() -> void* { return &mdec.input_full; }, 0x41},
    {"DMA-in enable", 66, 1, []() -> void* { return &mdec.enable_dma_in; }, 0x42},
    {"DMA-out enable", 67, 1, []() -> void* { return &mdec.enable_dma_out; }, 0x43},
    {"luminance table", 68, 1, []() -> void* { return &mdec.luma_table[0]; }, 0x44},
    {"luminance table end", 131, 1, []() -> void* { return &mdec.luma_table[63]; }, 0x83},
    {"colour table", 132, 1, []() -> void* { return &mdec.color_table[0]; }, 0x84},
    {"colour table end", 195, 1, []() -> void* { return &mdec.color_table[63]; }, 0xC3},
    {"scale table", 196, 2, []() -> void* { return &mdec.scale_table[0]; }, 0x80C4},
    {"scale table end", 322, 2, []() -> void* { return &mdec.scale_table[63]; }, 0x0142},
    {"input count", 324, 4, []() -> void* { return &mdec.input_count; }, 3},
    {"output size", 328, 4, []() -> void* { return &mdec.output_size; }, 5},
};

constexpr uint64_t kAge = 0x123456789;
constexpr uint16_t kHalfwords[3] = {0x1234, 0xFE00, 0xABCD};
constexpr uint8_t kOutput[5] = {1, 2, 3, 4, 5};

uint32_t stored(const std::vector<uint8_t>& s, uint32_t offset, uint32_t width) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < width; ++i)
        v |= static_cast<uint32_t>(s[offset + i]) << (8 * i);
    return v;
}

uint32_t field_value(const StoredField& f) {
    uint32_t v = 0;
    std::memcpy(&v, f.where(), f.width);
    return v;
}

class MdecSnapshotLayout : public Mdec {
  protected:
    void SetUp() override {
        Mdec::SetUp();
        psx_cycle_count = kAge + 1000;
    }
};

} // namespace

TEST_F(MdecSnapshotLayout, WriteStoresEveryFieldAtItsOffset) {
    for (const StoredField& f : kStoredFields)
        std::memcpy(f.where(), &f.value, f.width);
    mdec.input.assign(kHalfwords, kHalfwords + 3);
    mdec.output.assign(kOutput, kOutput + 5);
    mdec.since_init.mdec_last_color_decode_cycle = 1000;
    std::vector<uint8_t> s(mdec_snapshot_bytes());
    ASSERT_EQ(s.size(), 340u + 6u + 5u);
    mdec_snapshot_write(s.data());
    EXPECT_EQ(stored(s, 0, 4), 2u) << "version";
    for (const StoredField& f : kStoredFields)
        EXPECT_EQ(stored(s, f.offset, f.width), f.value) << f.name;
    EXPECT_EQ(stored(s, 52, 4), 0u);
    EXPECT_EQ(stored(s, 56, 4), 0u);
    EXPECT_EQ(stored(s, 332, 4), static_cast<uint32_t>(kAge)) << "age, low word";
    EXPECT_EQ(stored(s, 336, 4), static_cast<uint32_t>(kAge >> 32)) << "age, high word";
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(stored(s, 340 + 2 * i, 2), kHalfwords[i]) << "halfword " << i;
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(s[346 + i], kOutput[i]) << "output byte " << i;
}

TEST_F(MdecSnapshotLayout, ReadTakesEveryFieldFromItsOffset) {
    std::vector<uint8_t> s(340 + 6 + 5, 0);
    s[0] = 2;
    for (const StoredField& f : kStoredFields)
        for (uint32_t i = 0; i < f.width; ++i)
            s[f.offset + i] = static_cast<uint8_t>(f.value >> (8 * i));
    for (uint32_t i = 0; i < 8; ++i)
        s[332 + i] = static_cast<uint8_t>(kAge >> (8 * i));
    for (uint32_t i = 0; i < 3; ++i) {
        s[340 + 2 * i] = static_cast<uint8_t>(kHalfwords[i]);
        s[341 + 2 * i] = static_cast<uint8_t>(kHalfwords[i] >> 8);
    }
    std::memcpy(s.data() + 346, kOutput, 5);
    ASSERT_EQ(mdec_snapshot_read(s.data(), s.size()), 1);
    for (const StoredField& f : kStoredFields)
        EXPECT_EQ(field_value(f), f.value) << f.name;
    EXPECT_EQ(mdec_color_age_cycles(), static_cast<int64_t>(kAge));
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(mdec.input[i], kHalfwords[i]) << "halfword " << i;
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(mdec.output[i], kOutput[i]) << "output byte " << i;
}
