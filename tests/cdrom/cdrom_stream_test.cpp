// The read stream: first-sector delay and sector period at each speed, data-ready interrupts
// for slow guests, the data FIFO and DMA words, and whole-sector delivery.
#include "cdrom_fixtures.h"
#include "cdrom_script.h"
#include "psx/cdrom/cdrom.h"
#include "psx/cdrom/cdrom_debug.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Setloc to `lba`, optional Setmode, ReadN; every reply acknowledged.
void start_read(CdromHarness& h, int lba, int mode) {
    const int a = lba + 150;
    auto bcd = [](int v) { return static_cast<uint8_t>(v / 10 * 16 + v % 10); };
    if (mode >= 0) {
        h.command(CD_CMD_SETMODE, {static_cast<uint8_t>(mode)});
        h.ack();
    }
    h.command(CD_CMD_SETLOC, {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)});
    h.ack();
    h.command(CD_CMD_READN);
    h.ack();
}

struct TimingCase {
    const char* name;
    int mode;
    int divisor;
    uint64_t first;
    uint64_t period;
};

class CdromStreamTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(CdromStreamTiming, SectorsArriveOnScheduleAndInt1ReachesTheController) {
    const TimingCase& c = GetParam();
    CdromHarness h(cdrom_test::data_audio_cue());
    cdrom_set_speed(c.divisor);
    start_read(h, 16, c.mode);
    const uint64_t start = h.now();
    const uint64_t base_total = cdrom_timing_total();
    uint64_t due = start + c.first;
    for (uint64_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(h.advance_until_raise(c.first + c.period + 10000)) << "sector " << k;
        EXPECT_EQ(h.raises().back().irq, 1);
        CdromTimingRecord rec;
        ASSERT_TRUE(cdrom_timing_record(static_cast<int64_t>(base_total + k), &rec));
        EXPECT_EQ(rec.buffer, due) << "sector " << k;
        EXPECT_EQ(h.raises().back().cycle, rec.buffer + 5000) << "INT1 of sector " << k;
        EXPECT_EQ(rec.intc, rec.buffer + 5000);
        h.ack();
        due += c.period;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cdrom, CdromStreamTiming,
    ::testing::Values(TimingCase{"Single", 0x00, 1, 903168, 451584},
                      TimingCase{"Double", 0x80, 1, 451584, 225792},
                      // An accelerated stream waits while the INT1 is outstanding, here the 5,000
                      // cycles until the guest acknowledges it at its presentation.
                      TimingCase{"Instant", 0x00, 0, 17640, 17640 + 5000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CdromStreamSlowGuest, UnacknowledgedInt1LosesSectorsAndNamesTheNewest) {
    CdromHarness h(cdrom_test::data_audio_cue());
    CdromDebugSnapshot before;
    cdrom_debug_snapshot(&before); // counters survive cdrom_init
    start_read(h, 16, 0x80);
    h.advance(451584 + 5000 + 10);
    ASSERT_EQ(h.irq_flag(), 1);
    const size_t raised = h.raises().size();
    h.advance(3 * 225792);
    EXPECT_EQ(h.raises().size(), raised) << "no INT1 while the previous one is outstanding";
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.int1_pended - before.int1_pended, 3u);
    EXPECT_EQ(s.int1_lost - before.int1_lost, 2u);
    h.response();
    h.ack();
    h.advance(500 + 5000);
    ASSERT_EQ(h.irq_flag(), 1);
    EXPECT_EQ(cdrom_get_delivered_lba(), 16 + 3);
}

TEST(CdromStreamFifo, WholeSectorAndRereadAfterRequest) {
    CdromHarness h(cdrom_test::data_audio_cue());
    start_read(h, 16, 0xA0);
    h.advance(451584 + 10);
    ASSERT_EQ(h.irq_flag(), 1);
    h.write(0, 0);
    h.write(3, 0x80);
    EXPECT_EQ(cdrom_dma_sector_word_count(), 585u);
    Bytes first(12);
    for (uint8_t& b : first)
        b = h.read(2);
    EXPECT_EQ(first[0], 0x00);
    EXPECT_EQ(first[1], 0x02);
    EXPECT_EQ(first[2], 0x16); // 00:02:16 = LBA 16
    EXPECT_EQ(first[3], 0x02);
    while (cdrom_dma_ready())
        cdrom_dma_read();
    EXPECT_FALSE(h.read(0) & 0x40);
    h.write(3, 0x80);
    EXPECT_TRUE(h.read(0) & 0x40) << "forced reload makes the sector readable again";
    EXPECT_EQ(h.read(2), 0x00);
}

} // namespace
