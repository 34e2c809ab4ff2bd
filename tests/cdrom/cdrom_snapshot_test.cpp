// The drive's save-state section: layout and markers, refusal of damaged sections without
// touching the drive, the version 0 form, and times carried as delays.
#include "cdrom_fixtures.h"
#include "cdrom_script.h"
#include "psx/cdrom/cdrom.h"
#include "psx/cdrom/cdrom_debug.h"
#include "psx_cycles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> s(cdrom_snapshot_bytes());
    cdrom_snapshot_write(s.data());
    return s;
}

void put32(std::vector<uint8_t>& s, size_t offset, uint32_t v) {
    std::memcpy(s.data() + offset, &v, 4);
}

TEST(CdromSnapshot, SizeAndMarkers) {
    CdromHarness h(cdrom_test::data_audio_cue());
    h.write(0, 2);
    const std::vector<uint8_t> s = snapshot();
    ASSERT_EQ(s.size(), 23745u);
    EXPECT_EQ(s[0], 2) << "begins with the index register";
    EXPECT_EQ(std::memcmp(s.data() + 4935, "CDF2", 4), 0);
    EXPECT_EQ(std::memcmp(s.data() + 23739, "CDF4", 4), 0);
    EXPECT_EQ(cdrom_snapshot_validate(s.data(), 23739), 1);
    EXPECT_EQ(cdrom_snapshot_validate(s.data(), 4935), 1);
    EXPECT_EQ(cdrom_snapshot_validate(s.data(), 23744), 0);
    EXPECT_EQ(cdrom_snapshot_validate(nullptr, 23745), 0);
}

struct Damage {
    const char* name;
    size_t offset;
    uint32_t value;
    bool word;
};

class CdromSnapshotDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(CdromSnapshotDamage, RefusedAndDriveUnchanged) {
    const Damage& d = GetParam();
    CdromHarness h(cdrom_test::data_audio_cue());
    h.command(0x19, {0x20});
    std::vector<uint8_t> s = snapshot();
    if (d.word)
        put32(s, d.offset, d.value);
    else
        s[d.offset] = static_cast<uint8_t>(d.value);
    EXPECT_EQ(cdrom_snapshot_validate(s.data(), static_cast<uint32_t>(s.size())), 0);
    h.ack();
    const std::vector<uint8_t> before = snapshot();
    EXPECT_EQ(cdrom_snapshot_read(s.data(), static_cast<uint32_t>(s.size())), 0);
    EXPECT_EQ(snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cdrom, CdromSnapshotDamage,
    ::testing::Values(Damage{"FinalFlag", 23743, 2, false}, Damage{"Tag2", 4935, 'X', false},
                      Damage{"Tag4", 23742, 'X', false}, Damage{"WaitingInt1", 4951, 502, true},
                      Damage{"RingIndex", 4939, 8, true}, Damage{"SlotMark", 7295, 3000, true},
                      Damage{"ParamCount", 37, 17, true}, Damage{"ResponseRead", 57, 5, true},
                      Damage{"ResponseCount", 61, 17, true}, Damage{"QueuedCount", 4925, 17, true},
                      Damage{"IrqFlag", 4, 8, false}, Damage{"LastSize", 4761, 2341, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CdromSnapshotVersion0, LoadsWithTheFifoAsSlotZero) {
    CdromHarness h(cdrom_test::data_audio_cue());
    std::vector<uint8_t> s = snapshot();
    s[65] = 0xAB;
    put32(s, 2413, 2048); // data FIFO size
    put32(s, 2405, 2);    // read position
    s[2] = 0x80;          // request bit 7
    ASSERT_EQ(cdrom_snapshot_read(s.data(), 4935), 1);
    const std::vector<uint8_t> after = snapshot();
    EXPECT_EQ(after[4955], 0xAB) << "slot 0 holds the saved FIFO";
    uint32_t mark, size;
    std::memcpy(&mark, after.data() + 7295, 4);
    std::memcpy(&size, after.data() + 7299, 4);
    EXPECT_EQ(mark, 2u);
    EXPECT_EQ(size, 2048u);
    std::memcpy(&size, after.data() + 7299 + 2348, 4);
    EXPECT_EQ(size, 0u);
}

TEST(CdromSnapshotTimes, InterruptDueKeepsItsDelayAcrossLoad) {
    CdromHarness h(cdrom_test::data_audio_cue());
    h.command(0x01);
    h.advance(4000);
    const std::vector<uint8_t> s = snapshot();
    psx_cycle_count += 12345678;
    h.advance(0);
    ASSERT_EQ(cdrom_snapshot_read(s.data(), static_cast<uint32_t>(s.size())), 1);
    const uint64_t loaded = h.now();
    ASSERT_TRUE(h.advance_until_raise(10000));
    EXPECT_EQ(h.raises().back().cycle, loaded + 1000);
}

TEST(CdromSnapshotLid, OpenLidReopensForTwoSeconds) {
    CdromHarness h(cdrom_test::data_audio_cue());
    debug_force_cd_reinsert();
    h.advance(1000);
    const std::vector<uint8_t> s = snapshot();
    h.ack();
    h.advance(67737600);
    ASSERT_TRUE(cdrom_has_disc());
    ASSERT_EQ(cdrom_snapshot_read(s.data(), static_cast<uint32_t>(s.size())), 1);
    EXPECT_FALSE(cdrom_has_disc());
    h.advance(67737600 - 1);
    EXPECT_FALSE(cdrom_has_disc());
    h.advance(1);
    EXPECT_TRUE(cdrom_has_disc());
}

} // namespace
