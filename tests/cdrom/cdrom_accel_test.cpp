// Warm routes, the post-load boost, reads completed or fed from resident data, and the disc
// roster with its lid cycle.
#include "cdrom_fixtures.h"
#include "cdrom_script.h"
#include "psx/cdrom/cdrom.h"
#include "psx/cdrom/cdrom_debug.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/disc/disc_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Exercises the shortcuts that make disc reads finish early: registered warm routes, the boost
// after a state load, and reads completed or fed from data already in memory. The tests put the
// drive into a read with ordinary commands, call the shortcut, and compare interrupt cycles,
// delivered sectors and return values. Refused calls are checked for leaving things as they were.
// The last test covers changing discs through the roster, which opens and later closes the lid.
uint8_t bcd(int v) {
    return static_cast<uint8_t>(v / 10 * 16 + v % 10);
}

// Setloc takes an absolute minute, second and frame in BCD, 150 frames ahead of the LBA: LBA 20
// becomes 170, sent as 00:02:20. The acknowledge keeps the next command from queueing.
void setloc(CdromHarness& h, int lba) {
    const int a = lba + 150;
    h.command(CD_CMD_SETLOC, {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)});
    h.ack();
}

std::string stats() {
    char buffer[1024];
    cdrom_warm_route_stats_json(buffer, sizeof buffer);
    return buffer;
}

TEST(CdromWarmRoute, RegistrationLimits) {
    CdromHarness h(cdrom_test::data_audio_cue());
    // Has 65 elements, the rest zero, so the oversized count below still stays inside the array.
    const int32_t lbas[65] = {20, 21};
    // A negative start, 65 entries and a null list each leave the route count at 0.
    cdrom_register_warm_route(-1, lbas, 2, 8);
    cdrom_register_warm_route(10, lbas, 65, 8);
    cdrom_register_warm_route(10, nullptr, 2, 8);
    EXPECT_NE(stats().find("\"routes\":0"), std::string::npos);
    // A rate of 0 is raised to 1, not refused.
    cdrom_register_warm_route(10, lbas, 2, 0);
    EXPECT_NE(stats().find("\"rate\":1"), std::string::npos);
    // Starts 10 to 25 are 16 different routes; with the one registered above that makes 17 calls,
    // yet the count reads 16.
    for (int i = 0; i < 16; ++i)
        cdrom_register_warm_route(10 + i, lbas, 2, 5000);
    EXPECT_NE(stats().find("\"routes\":16"), std::string::npos);
}

TEST(CdromWarmRoute, MatchingAndRate) {
    CdromHarness h(cdrom_test::data_audio_cue());
    const int32_t lbas[3] = {20, 24, 30};
    cdrom_register_warm_route(16, lbas, 3, 64);
    setloc(h, 16);
    setloc(h, 20);
    // Repeating the current position is neither a step nor a mismatch: after 16, 20, 20, 24 the
    // next entry is index 2, LBA 30.
    setloc(h, 20);
    setloc(h, 24);
    EXPECT_NE(stats().find("\"active\":1"), std::string::npos) << stats();
    EXPECT_NE(stats().find("\"next_entry\":2"), std::string::npos) << stats();
    h.command(CD_CMD_READN);
    h.ack();
    const uint64_t start = h.now();
    ASSERT_TRUE(h.advance_until_raise(100000));
    // One route period of 8820 cycles, then the 5000 between posting an interrupt and presenting
    // it.
    EXPECT_EQ(h.raises().back().cycle, start + 8820 + 5000);
    h.ack();
    ASSERT_TRUE(h.advance_until_raise(100000));
    // The second INT1 comes 13820 cycles after the first: a full period counted from the
    // acknowledge, plus 5000.
    EXPECT_EQ(h.raises().back().cycle, start + 2 * 8820 + 5000 + 5000)
        << "the route holds the stream while its INT1 is outstanding";
    h.ack();
    // The route expected 30, so 99 ends it and counts one mismatch.
    setloc(h, 99);
    EXPECT_NE(stats().find("\"active\":0"), std::string::npos);
    EXPECT_NE(stats().find("\"mismatches\":1"), std::string::npos);
}

TEST(CdromBoost, PendingReadTocArrivesSoonAfterLoad) {
    CdromHarness h(cdrom_test::data_audio_cue());
    h.command(CD_CMD_READ_TOC);
    h.ack();
    h.advance(100);
    cdrom_accelerate_after_savestate();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
    ASSERT_TRUE(h.advance_until_raise(100000));
    // The shortened wait of 4096 cycles runs from the boost call at cycle 100, not from the
    // command.
    EXPECT_EQ(h.raises().back().cycle, 100u + 4096u + 5000u);
}

// Stands in for the caller's copy routine: it counts its calls through the context pointer and
// returns 1 for success.
struct ResidentRead {
    int copies = 0;
    static int copy(void* self) {
        ++static_cast<ResidentRead*>(self)->copies;
        return 1;
    }
};

// Reads the sector straight from the image, past the drive, so the expected bytes do not depend on
// the code under test.
std::vector<uint8_t> user_data(uint32_t lba) {
    PS1::ISOReader reader;
    EXPECT_TRUE(reader.Open(cdrom_test::data_audio_cue()));
    std::vector<uint8_t> user(2048);
    EXPECT_TRUE(reader.ReadSector(lba, user.data()));
    return user;
}

TEST(CdromResidentRead, CompletesAtOnceOrRefusesUntouched) {
    CdromHarness h(cdrom_test::data_audio_cue());
    h.command(CD_CMD_SETMODE, {0x80});
    h.ack();
    setloc(h, 20);
    h.command(CD_CMD_READN);
    h.ack();
    ResidentRead r;
    // LBA 23 is the last of the four sectors from 20; only its contents are handed over.
    const std::vector<uint8_t> last = user_data(23);
    h.write(2, 0x55); // a parameter byte waiting: refused
    EXPECT_EQ(cdrom_resident_complete_read(20, 4, last.data(), &ResidentRead::copy, &r), 0);
    EXPECT_EQ(r.copies, 0);
    h.write(1, CD_CMD_GETSTAT); // consumes it
    h.response();
    h.ack();
    std::vector<uint8_t> wrong = last;
    // One changed bit is enough for a refusal. The copy count of 1 further down shows that this
    // call did not run the callback either.
    wrong[5] ^= 1;
    EXPECT_EQ(cdrom_resident_complete_read(20, 4, wrong.data(), &ResidentRead::copy, &r), 0);
    g_cycle_accounting.g_psx_kept_distance.state =
        kPsxDistanceStored; // as a device pass just before leaves it
    ASSERT_EQ(cdrom_resident_complete_read(20, 4, last.data(), &ResidentRead::copy, &r), 1);
    EXPECT_EQ(g_cycle_accounting.g_psx_kept_distance.state, kPsxDistanceNone)
        << "the stream stopped";
    EXPECT_EQ(r.copies, 1);
    EXPECT_EQ(cdrom_get_delivered_lba(), 23);
    EXPECT_FALSE(cdrom_data_read_active());
    EXPECT_FALSE(h.read(0) & 0x40) << "the last sector counts as consumed";
}

TEST(CdromResidentFeed, DeliversTheNextSectorWithInt1) {
    CdromHarness h(cdrom_test::data_audio_cue());
    h.command(CD_CMD_SETMODE, {0x80});
    h.ack();
    setloc(h, 20);
    h.command(CD_CMD_READN);
    h.response();
    h.ack();
    const std::vector<uint8_t> bytes = user_data(20);
    // Only the sector at the read position is accepted, and the read still stands at 20 after the
    // refusal.
    EXPECT_EQ(cdrom_resident_feed_sector(21, bytes.data()), 0) << "not the read position";
    g_cycle_accounting.g_psx_kept_distance.state =
        kPsxDistanceStored; // as a device pass just before leaves it
    ASSERT_EQ(cdrom_resident_feed_sector(20, bytes.data()), 1);
    EXPECT_EQ(g_cycle_accounting.g_psx_kept_distance.state, kPsxDistanceNone)
        << "the INT1 to present is the drive's nearest event now";
    EXPECT_EQ(h.wait_irq(), 1);
    EXPECT_EQ(cdrom_get_delivered_lba(), 20);
}

TEST(CdromRoster, KeepsEightValidPathsAndSwapsThroughTheLid) {
    CdromHarness h(cdrom_test::data_audio_cue());
    const std::string cue = cdrom_test::data_audio_cue();
    const std::string longp(1100, 'x');
    const char* paths[10] = {cue.c_str(), nullptr,     longp.c_str(), cue.c_str(), cue.c_str(),
                             cue.c_str(), cue.c_str(), cue.c_str(),   cue.c_str(), cue.c_str()};
    cdrom_disc_roster_set(paths, 10, 1);
    // Entries 8 and 9 are beyond the limit; of the first eight, the null and the 1100-character
    // path drop out, which leaves 6.
    EXPECT_EQ(cdrom_disc_roster_count(), 6) << "the first 8 entries, skipping null and long ones";
    EXPECT_EQ(cdrom_disc_select(9), 0);
    const uint64_t generation = cdrom_get_stream_generation();
    ASSERT_EQ(cdrom_disc_select(1), 1);
    EXPECT_EQ(cdrom_get_stream_generation(), generation + 1);
    EXPECT_FALSE(cdrom_has_disc()) << "lid open";
    h.advance(1);
    EXPECT_EQ(h.wait_irq(), 5);
    h.ack();
    // 67737600 cycles are two seconds at 33868800 per second, after which the lid counts as
    // closed.
    h.advance(67737600);
    EXPECT_TRUE(cdrom_has_disc());
}

} // namespace
