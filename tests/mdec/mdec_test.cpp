// The MDEC: registers, commands, block decoding, output formats, DMA and its snapshot section.
#include "psx/mdec/mdec.h"
#include "psx/mdec/mdec_transform.h"
#include "psx_cycles.h"

#include <gtest/gtest.h>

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
