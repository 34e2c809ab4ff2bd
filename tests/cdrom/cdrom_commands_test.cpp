// Command replies, interrupt posting and presentation, the queue behind an outstanding interrupt,
// and the lid.
#include "cdrom_fixtures.h"
#include "cdrom_script.h"
#include "disc_fixtures.h"
#include "psx/cdrom/cdrom.h"
#include "psx/cdrom/cdrom_debug.h"
#include "psx_cycles.h"
#include "xa_encoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Sends commands to the emulated CD-ROM controller through a CdromHarness and checks reply bytes,
// interrupt numbers and timing. Small helpers bring the drive into a state: run takes a command
// through its first response, second collects the later one, and read_one and lid_cycle build on
// them. The table-driven suites pair such a preparation with one closing query, GetStat or
// GetlocL. An unacknowledged interrupt holds back the next command, so the preparations
// acknowledge as they go. Expected cycles include the 5000 between posting an interrupt and
// presenting it.
struct ReplyCase {
    const char* name;
    uint8_t cmd;
    Bytes params;
    int irq;
    Bytes reply;
};

class CdromCommands : public ::testing::TestWithParam<ReplyCase> {};

// Replies are compared as whole vectors, so a missing or extra byte fails as well as a wrong one.
// The lone 0x02 in many of them is the status byte with only the motor bit set.
TEST_P(CdromCommands, FirstResponse) {
    const ReplyCase& c = GetParam();
    CdromHarness h(cdrom_test::data_audio_cue());
    h.command(c.cmd, c.params);
    EXPECT_EQ(h.wait_irq(), c.irq);
    EXPECT_EQ(h.response(), c.reply);
}

// Lead-out of the fixture: 200 audio sectors after the data track and a 2 s pregap.
INSTANTIATE_TEST_SUITE_P(
    Cdrom, CdromCommands,
    ::testing::Values(
        ReplyCase{"Test20", CD_CMD_TEST, {0x20}, 3, {0x94, 0x09, 0x19, 0xC0}},
        ReplyCase{"TestOther", CD_CMD_TEST, {0x04}, 3, {0x02}},
        ReplyCase{"SetlocBadSecond", CD_CMD_SETLOC, {0x00, 0x60, 0x00}, 5, {0x03, 0x10}},
        ReplyCase{"SetlocBadNibble", CD_CMD_SETLOC, {0x00, 0x0A, 0x00}, 5, {0x03, 0x10}},
        ReplyCase{"SetlocTwoBytes", CD_CMD_SETLOC, {0x00, 0x02}, 3, {0x02}},
        ReplyCase{"MotorOnRunning", CD_CMD_MOTOR_ON, {}, 5, {0x03, 0x20}},
        ReplyCase{"Getparam", CD_CMD_GETPARAM, {}, 3, {0x02, 0x00, 0x00, 0x00, 0x00}},
        ReplyCase{"GetTN", CD_CMD_GETTN, {}, 3, {0x02, 0x01, 0x02}},
        ReplyCase{"Unknown", 0x1C, {}, 5, {0x03}}, ReplyCase{"Mute", CD_CMD_MUTE, {}, 3, {0x02}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CdromCommandsGetTD, LeadOutForZeroAndAA) {
    CdromHarness h(cdrom_test::data_audio_cue());
    h.command(CD_CMD_GETTD, {0x00});
    const Bytes zero = h.response();
    // Without this acknowledge the second GetTD would queue behind the first one's interrupt.
    h.ack();
    h.command(CD_CMD_GETTD, {0xAA});
    EXPECT_EQ(h.response(), zero);
    ASSERT_EQ(zero.size(), 3u);
    // The mounted sector count starts at LBA 0, while GetTD answers in absolute time, 150 frames
    // later.
    const uint32_t lead_out = cdrom_mounted_sector_count() + 150;
    // 4500 frames make a minute. Only the BCD minute byte is compared with the computed value; the
    // second is covered just by the two replies being equal.
    EXPECT_EQ(zero[1], (lead_out / 4500) / 10 * 16 + (lead_out / 4500) % 10);
}

TEST(CdromCommandsQueue, CommandWaitsForAcknowledgeThenRunsWithItsParameters) {
    CdromHarness h(cdrom_test::data_audio_cue());
    h.command(CD_CMD_GETSTAT);
    // The interrupt of GetStat is still outstanding, so Test is held together with its parameter
    // byte. The full reply at the end shows that the 0x20 survived the wait.
    h.command(CD_CMD_TEST, {0x20});
    EXPECT_TRUE(h.read(0) & 0x80) << "queued command shows in the status byte";
    EXPECT_EQ(h.response(), Bytes{0x02});
    h.ack();
    EXPECT_FALSE(h.read(0) & 0x80);
    EXPECT_EQ(h.wait_irq(), 3);
    EXPECT_EQ(h.response(), (Bytes{0x94, 0x09, 0x19, 0xC0}));
}

TEST(CdromCommandsIrq, PresentedAfter5000CyclesAndOnlyWhenEnabled) {
    CdromHarness h(cdrom_test::data_audio_cue());
    // Selects register bank 1, in which port 2 is the interrupt enable register.
    h.write(0, 1);
    h.write(2, 0x00); // every interrupt masked
    h.command(CD_CMD_GETSTAT);
    // Twice the presentation delay, so the interrupt is due and only the mask holds it back.
    h.advance(10000);
    EXPECT_TRUE(h.raises().empty());
    h.write(0, 1);
    h.write(2, 0x1F);
    // The masked interrupt was kept, not dropped: one cycle after enabling it is raised, with no
    // second wait of 5000.
    h.advance(1);
    ASSERT_EQ(h.raises().size(), 1u);
    EXPECT_EQ(h.raises()[0].irq, 3);

    // A new harness counts from cycle 0 again, so the raise cycle below is the delay itself.
    CdromHarness g(cdrom_test::data_audio_cue());
    g.command(CD_CMD_GETSTAT);
    ASSERT_TRUE(g.advance_until_raise(100000));
    EXPECT_EQ(g.raises()[0].cycle, 5000u);
}

// The flag register shows a posted interrupt from its presentation time on, as the interrupt
// controller sees it; the response bytes are there at once.
TEST(CdromCommandsIrq, FlagRegisterShowsTheFirstResponseAfter5000Cycles) {
    CdromHarness h(cdrom_test::data_audio_cue());
    h.command(CD_CMD_GETSTAT);
    EXPECT_EQ(h.irq_flag(), 0);
    EXPECT_TRUE(h.read(0) & 0x20) << "the response is in its FIFO";
    // Stops one cycle short, so together with the single cycle below this pins the delay to
    // exactly 5000.
    h.advance(4999);
    EXPECT_EQ(h.irq_flag(), 0);
    h.advance(1);
    EXPECT_EQ(h.irq_flag(), 3);
}

// A command, its first response and its acknowledge.
void run(CdromHarness& h, uint8_t cmd, const Bytes& params = {}) {
    // The order matters: the interrupt must be presented before it can be acknowledged, and the
    // response is drained first so that its bytes do not mix with a later reply.
    h.command(cmd, params);
    h.wait_irq();
    h.response();
    h.ack();
}

// The second response of the command run last: its interrupt and bytes, acknowledged.
std::pair<int, Bytes> second(CdromHarness& h) {
    // Gives up after 4000000 cycles and returns interrupt 0 with no bytes, so a comparison fails
    // instead of hanging. Callers that ignore the result do not notice the timeout.
    if (!h.advance_until_raise(4000000)) return {0, {}};
    // The flag has to be read before the acknowledge clears it.
    const int irq = h.irq_flag();
    const Bytes bytes = h.response();
    h.ack();
    return {irq, bytes};
}

// BCD minute, second and frame: 00:02:16 is frame 166, which is LBA 16 after taking off 150.
const Bytes kSector16 = {0x00, 0x02, 0x16};
// 00:04:00 is frame 300, LBA 150, so 134 sectors away from LBA 16.
const Bytes kFar = {0x00, 0x04, 0x00}; // more than 16 sectors from 16: a far seek
const Bytes kPastEnd = {0x70, 0x00, 0x00};

// One drive state and the way to get there. reach must leave no interrupt outstanding, or the
// GetStat that follows would queue instead of answering.
struct StatusCase {
    const char* name;
    std::function<void(CdromHarness&)> reach;
    uint8_t stat; // GetStat's answer in that state
};

class CdromStatusByte : public ::testing::TestWithParam<StatusCase> {};

// The status byte in each state of the drive: the motor (0x02) and at most one of reading (0x20),
// seeking (0x40) and playing (0x80), whatever the head did before.
TEST_P(CdromStatusByte, GetStatReportsTheState) {
    CdromHarness h(cdrom_test::data_audio_cue());
    GetParam().reach(h);
    h.command(CD_CMD_GETSTAT);
    EXPECT_EQ(h.wait_irq(), 3);
    EXPECT_EQ(h.response(), Bytes{GetParam().stat});
}

INSTANTIATE_TEST_SUITE_P(
    Cdrom, CdromStatusByte,
    ::testing::Values(StatusCase{"Idle", [](CdromHarness&) {}, 0x02},
                      StatusCase{"Seeking",
                                 [](CdromHarness& h) {
                                     run(h, CD_CMD_SETLOC, kSector16);
                                     // Only the first response is taken, so the head is still on
                                     // its way: motor 0x02 plus seeking 0x40.
                                     run(h, CD_CMD_SEEK_L);
                                 },
                                 0x42},
                      StatusCase{"AfterSeek",
                                 [](CdromHarness& h) {
                                     run(h, CD_CMD_SETLOC, kSector16);
                                     run(h, CD_CMD_SEEK_L);
                                     // Taking the second response ends the seek. The seeking bit
                                     // then gives way to the reading bit, so the expected byte is
                                     // 0x22, not 0x02.
                                     second(h);
                                 },
                                 0x22},
                      StatusCase{"Reading",
                                 [](CdromHarness& h) {
                                     run(h, CD_CMD_SETLOC, kSector16);
                                     // The reading bit is up from the first response on, before a
                                     // sector has arrived.
                                     run(h, CD_CMD_READN);
                                 },
                                 0x22},
                      StatusCase{"SeekWhileReading",
                                 [](CdromHarness& h) {
                                     run(h, CD_CMD_SETLOC, kSector16);
                                     run(h, CD_CMD_READN);
                                     run(h, CD_CMD_SETLOC, kFar);
                                     // The seek takes the place of the running read: 0x42, not
                                     // 0x62 with both bits set.
                                     run(h, CD_CMD_SEEK_L);
                                 },
                                 0x42},
                      StatusCase{"ReadWhileSeeking",
                                 [](CdromHarness& h) {
                                     run(h, CD_CMD_SETLOC, kSector16);
                                     run(h, CD_CMD_SEEK_L);
                                     // Issued before the seek has delivered its second response;
                                     // the seeking bit is replaced, not kept beside the reading
                                     // bit.
                                     run(h, CD_CMD_READN);
                                 },
                                 0x22},
                      StatusCase{"Playing", [](CdromHarness& h) { run(h, CD_CMD_PLAY, {0x02}); },
                                 0x82},
                      StatusCase{"SeekWhilePlaying",
                                 [](CdromHarness& h) {
                                     // The parameter is the track number; track 2 is the fixture's
                                     // audio track.
                                     run(h, CD_CMD_PLAY, {0x02});
                                     run(h, CD_CMD_SETLOC, kSector16);
                                     // A seek also ends playing, so 0x80 is gone and 0x42 remains.
                                     run(h, CD_CMD_SEEK_L);
                                 },
                                 0x42},
                      StatusCase{"PausedFromReading",
                                 [](CdromHarness& h) {
                                     run(h, CD_CMD_SETLOC, kSector16);
                                     run(h, CD_CMD_READN);
                                     run(h, CD_CMD_PAUSE);
                                     // The byte is checked after Pause has completed, when the
                                     // reading bit has been dropped.
                                     second(h);
                                 },
                                 0x02},
                      StatusCase{"PausedWhileSeeking",
                                 [](CdromHarness& h) {
                                     run(h, CD_CMD_SETLOC, kSector16);
                                     run(h, CD_CMD_SEEK_L);
                                     // Pauses a seek that has not finished. The second response
                                     // taken next must leave neither seeking nor reading set.
                                     run(h, CD_CMD_PAUSE);
                                     second(h);
                                 },
                                 0x02},
                      StatusCase{"Stopped",
                                 [](CdromHarness& h) {
                                     run(h, CD_CMD_PLAY, {0x02});
                                     run(h, CD_CMD_STOP);
                                     second(h);
                                 },
                                 0x02},
                      StatusCase{"AfterFailedSeek",
                                 [](CdromHarness& h) {
                                     run(h, CD_CMD_SETLOC, kPastEnd);
                                     run(h, CD_CMD_SEEK_L);
                                     // This response carries the seek error. The error bits belong
                                     // to that reply alone, so the GetStat afterwards is back to
                                     // 0x02.
                                     second(h);
                                 },
                                 0x02},
                      StatusCase{"AfterFailedRead",
                                 [](CdromHarness& h) {
                                     run(h, CD_CMD_SETLOC, kPastEnd);
                                     run(h, CD_CMD_READN);
                                     // A read aimed past the end fails the same way and leaves no
                                     // reading bit behind.
                                     second(h);
                                 },
                                 0x02}),
    [](const auto& info) { return std::string(info.param.name); });

// GetlocL while a read moves to a new position and has no sector yet: an error (stat with bit 0,
// then 80h); once the first sector is in, the position of that sector (00:02:16 for LBA 16) and
// its header's mode byte.
TEST(CdromCommandsGetlocL, ErrorUntilTheFirstSectorThenItsPosition) {
    CdromHarness h(cdrom_test::data_audio_cue());
    run(h, CD_CMD_SETLOC, kSector16);
    run(h, CD_CMD_READN);
    h.command(CD_CMD_GETLOC_L);
    EXPECT_EQ(h.wait_irq(), 5);
    // 0x23 is motor 0x02, reading 0x20 and error 0x01.
    EXPECT_EQ(h.response(), (Bytes{0x23, 0x80}));
    h.ack();
    ASSERT_TRUE(h.advance_until_raise(2000000));
    EXPECT_EQ(h.irq_flag(), 1);
    h.ack();
    h.command(CD_CMD_GETLOC_L);
    EXPECT_EQ(h.wait_irq(), 3);
    const Bytes reply = h.response();
    ASSERT_EQ(reply.size(), 8u);
    // Compares minute, second, frame and mode; the other four bytes, from the subheader, are left
    // unchecked.
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), (Bytes{0x00, 0x02, 0x16, 0x02}));
}

// One sector read at `loc` (its INT1 acknowledged), then the head paused there.
void read_one(CdromHarness& h, const Bytes& loc) {
    run(h, CD_CMD_SETLOC, loc);
    run(h, CD_CMD_READN);
    // ASSERT returns from this helper only. The calling test goes on, though it is already marked
    // as failed.
    ASSERT_TRUE(h.advance_until_raise(2000000));
    ASSERT_EQ(h.irq_flag(), 1);
    h.ack();
    // Without the pause the read would go on delivering sectors, and their interrupts would get in
    // the way of the caller's next command.
    run(h, CD_CMD_PAUSE);
    second(h);
}

// The lid opened and closed again by `open`, and the shell bit it leaves reported.
void lid_cycle(CdromHarness& h, const std::function<void()>& open) {
    open();
    // One cycle is enough for the drive to take up the opened lid and raise its interrupt, which
    // is then drained and acknowledged.
    h.advance(1);
    h.response();
    h.ack();
    // Two seconds at 33868800 cycles per second, the time until the lid counts as closed.
    h.advance(67737600);
    // The shell bit shows in the first GetStat after closing and is then cleared. Taking it here
    // makes the later GetlocL reply start with 0x03 instead of 0x13.
    run(h, CD_CMD_GETSTAT);
}

// One GetlocL expectation. image is a function, so the fixture's path is asked for when the test
// runs, not when the table is built.
struct GetlocCase {
    const char* name;
    std::function<std::string()> image;
    std::function<void(CdromHarness&)> reach;
    int irq;
    Bytes reply;
};

class CdromGetlocL : public ::testing::TestWithParam<GetlocCase> {};

// GetlocL gives the header of the sector the head is on: after a completed SeekL the target's,
// read from the disc (its mode byte 2 where the image keeps no headers); after Init or a disc
// change none, so the stale-header error until a sector is read again.
TEST_P(CdromGetlocL, ReplyInEachState) {
    const GetlocCase& c = GetParam();
    CdromHarness h(c.image());
    // As with the status cases, everything must be acknowledged by the end of reach, or GetlocL
    // would wait in the queue.
    c.reach(h);
    h.command(CD_CMD_GETLOC_L);
    EXPECT_EQ(h.wait_irq(), c.irq);
    EXPECT_EQ(h.response(), c.reply);
}

// An ISO image holds only user data, so the header bytes in the replies cannot come from the file.
std::string cooked_iso() {
    return disc_test::fixtures().iso.string();
}

INSTANTIATE_TEST_SUITE_P(
    Cdrom, CdromGetlocL,
    ::testing::Values(GetlocCase{"AfterSeekLTheTargetsHeader",
                                 cdrom_test::xa_cue,
                                 [](CdromHarness& h) {
                                     // Leaves the header of 00:02:05 behind first. A reply that
                                     // still used the last sector read would show frame 05 instead
                                     // of the seek target's 18.
                                     read_one(h, {0x00, 0x02, 0x05});
                                     run(h, CD_CMD_SETLOC, {0x00, 0x02, 0x18});
                                     run(h, CD_CMD_SEEK_L);
                                     second(h);
                                 },
                                 3,
                                 {0x00, 0x02, 0x18, 0x02, 0x01, 0x01, 0x64,
                                  xa_test::kCodingMono18900}},
                      GetlocCase{"AfterSeekLOnACookedImage",
                                 cooked_iso,
                                 [](CdromHarness& h) {
                                     // The earlier read at frame 16 again tells a stale position
                                     // from the target, frame 20. With no subheader in the image,
                                     // the last four bytes are zero.
                                     read_one(h, kSector16);
                                     run(h, CD_CMD_SETLOC, {0x00, 0x02, 0x20});
                                     run(h, CD_CMD_SEEK_L);
                                     second(h);
                                 },
                                 3,
                                 {0x00, 0x02, 0x20, 0x02, 0x00, 0x00, 0x00, 0x00}},
                      GetlocCase{"AfterAReadOnACookedImage",
                                 cooked_iso,
                                 [](CdromHarness& h) { read_one(h, kSector16); },
                                 3,
                                 {0x00, 0x02, 0x16, 0x02, 0x00, 0x00, 0x00, 0x00}},
                      GetlocCase{"AfterInit",
                                 cdrom_test::data_audio_cue,
                                 [](CdromHarness& h) {
                                     read_one(h, kSector16);
                                     run(h, CD_CMD_INIT);
                                     // Init is complete once its second response is taken; the
                                     // header from the read before it no longer counts.
                                     second(h);
                                 },
                                 5,
                                 {0x03, 0x80}},
                      GetlocCase{"AfterInitAndARead",
                                 cdrom_test::data_audio_cue,
                                 [](CdromHarness& h) {
                                     read_one(h, kSector16);
                                     run(h, CD_CMD_INIT);
                                     second(h);
                                     // Reads another sector than before Init, so frame 20 in the
                                     // reply can only come from this read.
                                     read_one(h, {0x00, 0x02, 0x20});
                                 },
                                 3,
                                 {0x00, 0x02, 0x20, 0x02, 0x00, 0x00, 0x08, 0x00}},
                      GetlocCase{"AfterADiscChange",
                                 cdrom_test::data_audio_cue,
                                 [](CdromHarness& h) {
                                     read_one(h, kSector16);
                                     // Puts in the same image again, so the error comes from the
                                     // change itself and not from different contents. The string
                                     // lives until the lid cycle is over, which keeps the pointer
                                     // in paths valid.
                                     const std::string cue = cdrom_test::data_audio_cue();
                                     const char* paths[1] = {cue.c_str()};
                                     cdrom_disc_roster_set(paths, 1, 1);
                                     lid_cycle(h, [] { ASSERT_EQ(cdrom_disc_select(1), 1); });
                                 },
                                 5,
                                 {0x03, 0x80}},
                      GetlocCase{"AfterTheLidOpened",
                                 cdrom_test::data_audio_cue,
                                 [](CdromHarness& h) {
                                     read_one(h, kSector16);
                                     // Opens the lid without choosing another disc; that alone is
                                     // enough to lose the header.
                                     lid_cycle(h, debug_force_cd_reinsert);
                                 },
                                 5,
                                 {0x03, 0x80}}),
    [](const auto& info) { return std::string(info.param.name); });

// A seek or a read aimed past the last sector: the first response says seeking, the second is
// INT5 with the seek-error bit and error byte 04h.
TEST(CdromCommandsSeek, PastTheLastSectorFailsWithASeekError) {
    for (uint8_t cmd : {CD_CMD_SEEK_L, CD_CMD_READN}) {
        // A new harness for each command, so the error of the seek cannot affect the read.
        CdromHarness h(cdrom_test::data_audio_cue());
        run(h, CD_CMD_SETLOC, kPastEnd);
        h.command(cmd);
        EXPECT_EQ(h.wait_irq(), 3);
        EXPECT_EQ(h.response(), Bytes{0x42});
        h.ack();
        // 0x06 is motor 0x02 plus seek error 0x04; the second byte is the separate error code.
        EXPECT_EQ(second(h), (std::pair<int, Bytes>{5, {0x06, 0x04}})) << int{cmd};
    }
}

TEST(CdromCommandsSecond, InitAndGetIdSecondResponses) {
    CdromHarness h(cdrom_test::data_audio_cue());
    h.command(CD_CMD_GETID);
    h.response();
    h.ack();
    ASSERT_TRUE(h.advance_until_raise(1000000));
    // The second response is due 33868 cycles after the command, about a millisecond, and is
    // presented 5000 later. The harness has not advanced before this wait, so the cycle is
    // absolute.
    EXPECT_EQ(h.raises().back().cycle, 33868u + 5000u);
    EXPECT_EQ(h.irq_flag(), 2);
    const Bytes id = h.response();
    ASSERT_EQ(id.size(), 8u);
    // Only the status, flag and disc type bytes are compared; of the last four just the presence
    // is checked, through the size.
    EXPECT_EQ(Bytes(id.begin(), id.begin() + 4), (Bytes{0x02, 0x00, 0x20, 0x00}));
}

TEST(CdromCommandsPause, FromLbaZeroAtSingleSpeed) {
    CdromHarness h(cdrom_test::data_audio_cue());
    // 00:02:00 is LBA 0. No Setmode is sent, so the drive stays at its initial single speed.
    h.command(CD_CMD_SETLOC, {0x00, 0x02, 0x00});
    h.ack();
    h.command(CD_CMD_READN);
    h.ack();
    h.command(CD_CMD_PAUSE);
    CdromDebugSnapshot s;
    // Looks at the scheduled second response directly instead of timing it. No cycles pass between
    // the Pause and the snapshot, so the delay is still at its full value.
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.pending_cmd, CD_CMD_PAUSE);
    EXPECT_EQ(s.pending_delay, 2249168);
}

TEST(CdromCommandsLid, ShellBitReportedOnceAfterClose) {
    CdromHarness h(cdrom_test::data_audio_cue());
    debug_force_cd_reinsert();
    h.advance(1);
    EXPECT_EQ(h.wait_irq(), 5);
    // 0x11 is shell open 0x10 plus error 0x01, with the motor bit gone; 0x08 is the error code.
    EXPECT_EQ(h.response(), (Bytes{0x11, 0x08}));
    h.ack();
    h.advance(67737600);
    h.command(CD_CMD_GETSTAT);
    // The lid is closed and the motor bit is back, but the shell bit is still reported: 0x12. This
    // GetStat clears it, so the next one gives 0x02.
    EXPECT_EQ(h.response(), Bytes{0x12});
    h.ack();
    h.command(CD_CMD_GETSTAT);
    EXPECT_EQ(h.response(), Bytes{0x02});
}

TEST(CdromCommandsNoDisc, ReadAndSeekRefused) {
    CdromHarness h("");
    // Initialises again with a path that cannot be opened, which leaves the drive without a disc.
    cdrom_init("/nonexistent/image.cue");
    h.command(CD_CMD_READN);
    EXPECT_EQ(h.wait_irq(), 5);
    EXPECT_EQ(h.response(), Bytes{0x11});
    h.ack();
    h.command(CD_CMD_SEEK_L);
    // The seek's refusal adds the seek error bit 0x04 to the 0x11 that the read got.
    EXPECT_EQ(h.response(), Bytes{0x15});
}

// Between commands the drive has nothing to do: an advance then changes nothing at all, however
// long it is, and the drive reports no deadline.
TEST(CdromCommandsIdle, AdvanceOfAnIdleDriveChangesNothing) {
    CdromHarness h(cdrom_test::data_audio_cue());
    // Draining and acknowledging the reply leaves the drive truly idle; an outstanding interrupt
    // would still be work to do.
    h.command(CD_CMD_GETSTAT);
    h.response();
    h.ack();
    std::vector<uint8_t> before(cdrom_snapshot_bytes());
    cdrom_snapshot_write(before.data());
    // With a null buffer the call serves only to give the trace count, compared again below to
    // show that nothing was recorded.
    const uint64_t trace = cdrom_debug_get_trace(nullptr);
    // The largest 32-bit value stands for no deadline.
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 0xFFFFFFFFu);
    EXPECT_EQ(cdrom_advance_only_waits(), 1);
    // The steps include lengths that matter elsewhere: 5000 is the presentation delay, 451584 one
    // sector at single speed (33868800 / 75), and 67737600 the lid time.
    for (uint32_t step : {1u, 5000u, 451584u, 67737600u})
        cdrom_advance(step);
    std::vector<uint8_t> after(cdrom_snapshot_bytes());
    cdrom_snapshot_write(after.data());
    // Compares the whole serialised state, so a changed counter fails even if no register shows
    // it.
    EXPECT_EQ(after, before);
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), trace);
    h.command(CD_CMD_GETSTAT);
    EXPECT_EQ(h.response(), Bytes{0x02});
}

// Each kind of work the drive takes up in an advance, set up alone: an advance as long as its
// deadline then acts (at least one record in the trace).
struct WorkCase {
    const char* name;
    std::function<void(CdromHarness&)> setup;
    uint32_t cycles;
};

TEST(CdromCommandsIdle, EveryKindOfWorkIsTakenUpByAnAdvance) {
    const WorkCase cases[] = {
        {"interrupt to present", [](CdromHarness& h) { h.command(CD_CMD_GETSTAT); }, 5000},
        {"second response",
         [](CdromHarness& h) {
             h.command(CD_CMD_GETID);
             h.response();
             // The first response is out of the way, so only the scheduled second one can act.
             h.ack();
         },
         33868},
        {"lid closing",
         [](CdromHarness& h) {
             debug_force_cd_reinsert();
             h.advance(1);
             h.response();
             // The interrupt for opening is dealt with here, which leaves the closing as the only
             // work.
             h.ack();
         },
         67737600},
        {"stream",
         [](CdromHarness& h) {
             h.command(CD_CMD_SETLOC, {0x00, 0x02, 0x16});
             h.ack();
             h.command(CD_CMD_READN);
             h.ack();
         },
         451584 * 2},
        {"CD audio",
         [](CdromHarness& h) {
             h.command(CD_CMD_PLAY, {0x02});
             h.ack();
         },
         451584 * 2},
    };
    for (const WorkCase& c : cases) {
        CdromHarness h(cdrom_test::data_audio_cue());
        c.setup(h);
        // Taken after the setup, so records made by the setup's own commands do not count.
        const uint64_t trace = cdrom_debug_get_trace(nullptr);
        // cdrom_advance is called directly here, so the global cycle count is moved by hand to
        // agree with the cycles passed to it.
        psx_cycle_count += c.cycles;
        cdrom_advance(c.cycles);
        EXPECT_GT(cdrom_debug_get_trace(nullptr), trace) << c.name;
    }
}

} // namespace
