// XA-ADPCM: our encoder against the drive's decoder, output frame counts of 44.1 kHz audio,
// the volume matrix, and XA sectors met by the drive's read stream.
#include "cdrom_fixtures.h"
#include "cdrom_script.h"
#include "psx/cdrom/cdrom.h"
#include "psx/cdrom/cdrom_debug.h"
#include "psx/cdrom/cdrom_xa.h"
#include "xa_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Consecutive values advance the sine by `step` radians. Read as interleaved stereo, each channel
// takes every second value and so sees twice that step.
std::vector<int16_t> tone(size_t values, double step) {
    std::vector<int16_t> pcm(values);
    for (size_t i = 0; i < values; ++i)
        pcm[i] = static_cast<int16_t>(12000 * std::sin(static_cast<double>(i) * step));
    return pcm;
}

struct RateCase {
    const char* name;
    bool stereo;
    int rate;
    int source_frames;
    int output_frames;
};

class XaSector : public ::testing::TestWithParam<RateCase> {};

// Runs one sector through the encoder, decoder and resampler. Encoder and decoder both start from
// zero history, which they must share for the rebuilt samples to match.
TEST_P(XaSector, EncodesDecodesAndResamplesToTheRightFrameCount) {
    const RateCase& c = GetParam();
    const std::vector<int16_t> pcm = tone(4032, 0.03);
    xa_test::XaEncoderState enc;
    const std::vector<uint8_t> sector = xa_test::encode_xa_sector(pcm, c.stereo, enc);
    XaHistory hist{};
    // Sized for mono, the larger case: 4,032 frames with two output values each.
    std::vector<int16_t> decoded(4032 * 2);
    ASSERT_EQ(xa_decode_adpcm(sector.data(), c.stereo, hist, decoded.data()), c.source_frames);
    double err = 0;
    for (int i = 0; i < 4032; ++i) {
        // Stereo output lines up value for value with the input. Mono output has two values per
        // frame, so the first of each pair is compared.
        const int16_t got = c.stereo ? decoded[i] : decoded[2 * i];
        err = std::max(err, std::fabs(double(got) - pcm[i]));
    }
    EXPECT_LT(err, 600.0) << "the decoder rebuilds what the encoder meant";
    std::vector<int16_t> out(kXaMaxOutputFrames * 2);
    EXPECT_EQ(xa_resample(decoded.data(), c.source_frames, c.rate, out.data()), c.output_frames);
}

// Output frames are source frames times 44100 / rate: 2016 * 7 / 6 = 2352 at 37800, and 4032 * 7 /
// 3 = 9408 at 18900.
INSTANTIATE_TEST_SUITE_P(Xa, XaSector,
                         ::testing::Values(RateCase{"Stereo37800", true, 37800, 2016, 2352},
                                           RateCase{"Mono37800", false, 37800, 4032, 4704},
                                           RateCase{"Stereo18900", true, 18900, 2016, 4704},
                                           RateCase{"Mono18900", false, 18900, 4032, 9408}),
                         [](const auto& info) { return std::string(info.param.name); });

// A factor of 128 is unity because products are shifted right by 7. With 255, 32767 would become
// 65278 and is clamped to 32767, while 1000 becomes 1992 and fits.
TEST(XaVolume, IdentityPassesAndFullLeftSaturates) {
    int16_t frames[4] = {32767, -5, 1000, 2000};
    const uint8_t identity[4] = {128, 0, 0, 128};
    cd_apply_volume(frames, 2, identity);
    EXPECT_EQ(frames[0], 32767);
    EXPECT_EQ(frames[1], -5);
    const uint8_t loud[4] = {255, 0, 0, 128};
    cd_apply_volume(frames, 2, loud);
    EXPECT_EQ(frames[0], 32767);
    EXPECT_EQ(frames[2], (255 * 1000) >> 7);
}

uint8_t bcd(int v) {
    return static_cast<uint8_t>(v / 10 * 16 + v % 10);
}

// Reads the XA image from its first audio sector with `mode`, for `sectors` sector periods.
void stream_xa(CdromHarness& h, uint8_t mode, int sectors) {
    h.command(CD_CMD_SETMODE, {mode});
    h.ack();
    // The same 150-sector offset that raw_mode2_sector puts in its headers; SETLOC takes the
    // result as BCD minutes, seconds and frames.
    const int a = static_cast<int>(cdrom_test::kXaFirstSector) + 150;
    h.command(CD_CMD_SETLOC, {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)});
    h.ack();
    h.command(CD_CMD_READN);
    h.ack();
    for (int i = 0; i < sectors; ++i) {
        // The first wait is two sector periods long, the later ones a single period. Each sector
        // is acknowledged before time moves on.
        h.advance(i == 0 ? 903168 : 451584);
        h.ack();
    }
}

// Copies the records of one kind in slot order. The second bound stops the scan at the ring's size
// when the total exceeds it.
std::vector<CdromTraceRecord> trace_of(char kind) {
    const CdromTraceRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_trace(&ring);
    std::vector<CdromTraceRecord> out;
    for (uint64_t i = 0; i < total && i < kCdromTraceEntries; ++i)
        if (ring[i].kind == kind) out.push_back(ring[i]);
    return out;
}

TEST(XaStream, AudioSectorsAreDecodedNotDelivered) {
    CdromHarness h(cdrom_test::xa_cue());
    h.command(CD_CMD_SETFILTER, {1, 0});
    h.ack();
    stream_xa(h, 0x48, 5); // XA decoding with the filter on file 1, channel 0
    const auto decoded = trace_of('A');
    ASSERT_EQ(decoded.size(), 2u) << "the two stereo sectors of channel 0";
    // The trace value holds frames / 32, compared in its low byte: 2352 / 32 gives 73.
    EXPECT_EQ(decoded[0].val & 0xFF, (2352 / 32) & 0xFF);
    EXPECT_EQ(trace_of('a').size(), 2u) << "the mono channel 1 sectors are filtered out";
    EXPECT_EQ(trace_of('X').size(), 1u) << "the 8-bit sector is unsupported";
    EXPECT_TRUE(cdrom_xa_stream_active());
}

TEST(XaStream, MonoSectorsYieldTheirFrameCountAndEightBitIsData) {
    CdromHarness h(cdrom_test::xa_cue());
    h.command(CD_CMD_SETFILTER, {1, 1});
    h.ack();
    // Without the filter bit, the file 1, channel 1 choice has no effect, so both channels are
    // decoded.
    stream_xa(h, 0x40, 5); // decoding without the filter
    const auto decoded = trace_of('A');
    ASSERT_EQ(decoded.size(), 4u);
    // The third decoded sector is the first mono one: 9408 / 32 = 294, whose low byte is 38.
    EXPECT_EQ(decoded[2].val & 0xFF, (9408 / 32) & 0xFF);
    const CdromSectorRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_sector_history(&ring);
    ASSERT_EQ(total, 5u);
    EXPECT_EQ(ring[4].lba, static_cast<int32_t>(cdrom_test::kXaFirstSector) + 4);
    EXPECT_EQ(ring[4].data_delivered, 1) << "an unsupported 8-bit sector is delivered as data";
    EXPECT_EQ(ring[0].data_delivered, 0);
}

// Even with decoding off, the filter bit holds audio sectors back: both are recorded as skipped,
// and neither is decoded or delivered as data.
TEST(XaStream, FilterWithoutDecodingKeepsAudioOutOfTheDataPath) {
    CdromHarness h(cdrom_test::xa_cue());
    stream_xa(h, 0x08, 2);
    EXPECT_TRUE(trace_of('A').empty());
    const CdromSectorRecord* ring = nullptr;
    ASSERT_EQ(cdrom_debug_get_sector_history(&ring), 2u);
    EXPECT_EQ(ring[0].data_delivered, 0);
    EXPECT_EQ(ring[0].skip_reason, 1);
    EXPECT_EQ(trace_of('s').size(), 2u);
}

TEST(XaStream, EndOfFileSectorPostsInt4) {
    CdromHarness h(cdrom_test::xa_cue());
    stream_xa(h, 0x40, 5);
    // Remembers how many interrupts the first five sectors raised, so the search below covers just
    // those that arrive with the sixth.
    const size_t before = h.raises().size();
    h.advance(451584 + 5000);
    bool int4 = false;
    for (size_t i = before; i < h.raises().size(); ++i)
        int4 = int4 || h.raises()[i].irq == 4;
    EXPECT_TRUE(int4);
}

} // namespace
