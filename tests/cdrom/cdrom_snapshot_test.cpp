// The drive's save-state section: layout and markers, refusal of damaged sections without
// touching the drive, the version 0 form, and times carried as delays.
#include "cdrom_fixtures.h"
#include "cdrom_script.h"
#include "psx/cdrom/cdrom.h"
#include "psx/cdrom/cdrom_debug.h"
#include "psx/cdrom/cdrom_state.h"
#include "psx_cycles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Asks the drive for the section size first, so the buffer fits what the writer stores. Comparing
// two of these vectors is how the tests below tell whether the drive changed.
std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> s(cdrom_snapshot_bytes());
    cdrom_snapshot_write(s.data());
    return s;
}

// Copies in host byte order and does not check the range: offset + 4 must not pass the end of the
// section.
void put32(std::vector<uint8_t>& s, size_t offset, uint32_t v) {
    std::memcpy(s.data() + offset, &v, 4);
}

// The section has three accepted lengths, each ending where a part ends. The first 4935 bytes are
// the version 0 form. Then come the CDF2 tag, four words and eight slots of 2348 bytes (2340 data,
// mark, size), which end at 4955 + 8 * 2348 = 23739. The CDF4 tag and two one-byte flags bring the
// total to 23745.
TEST(CdromSnapshot, SizeAndMarkers) {
    CdromHarness h(cdrom_test::data_audio_cue());
    // A non-zero index makes the check of byte 0 below tell the register from a zeroed buffer.
    h.write(0, 2);
    const std::vector<uint8_t> s = snapshot();
    ASSERT_EQ(s.size(), 23745u);
    EXPECT_EQ(s[0], 2) << "begins with the index register";
    EXPECT_EQ(std::memcmp(s.data() + 4935, "CDF2", 4), 0);
    EXPECT_EQ(std::memcmp(s.data() + 23739, "CDF4", 4), 0);
    EXPECT_EQ(cdrom_snapshot_validate(s.data(), 23739), 1);
    EXPECT_EQ(cdrom_snapshot_validate(s.data(), 4935), 1);
    // One byte short of the full section cuts off the last flag, and a length between two forms is
    // refused rather than taken as the shorter one.
    EXPECT_EQ(cdrom_snapshot_validate(s.data(), 23744), 0);
    EXPECT_EQ(cdrom_snapshot_validate(nullptr, 23745), 0);
}

// One spoiled value in an otherwise valid section. With word set it replaces four bytes at the
// offset, otherwise a single byte.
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
    // The Test command leaves a four-byte response in the FIFO, so the section holds real response
    // state and a read position of 5 lies past its end.
    h.command(CD_CMD_TEST, {0x20});
    std::vector<uint8_t> s = snapshot();
    if (d.word)
        put32(s, d.offset, d.value);
    else
        s[d.offset] = static_cast<uint8_t>(d.value);
    EXPECT_EQ(cdrom_snapshot_validate(s.data(), static_cast<uint32_t>(s.size())), 0);
    // Acknowledging clears the interrupt flag, which moves the drive away from the state held in
    // the section. Without this step, a load that copied some fields before refusing could go
    // unnoticed, because it would write back values the drive already had.
    h.ack();
    const std::vector<uint8_t> before = snapshot();
    EXPECT_EQ(cdrom_snapshot_read(s.data(), static_cast<uint32_t>(s.size())), 0);
    EXPECT_EQ(snapshot(), before);
}

// Each case breaks one rule while the rest of the section stays valid. Ring indices run 0 to 7, so
// 8 is out; the parameter, response and queue buffers hold 16 bytes, so a count of 17 is out; the
// last sector holds at most 2340 bytes, so 2341 is out; a slot mark of 3000 lies beyond its slot.
// Tag2 spoils the first byte of its tag and Tag4 the last, so a check of part of a tag would not
// do.
INSTANTIATE_TEST_SUITE_P(
    Cdrom, CdromSnapshotDamage,
    ::testing::Values(Damage{"FinalFlag", 23743, 2, false}, Damage{"Tag2", 4935, 'X', false},
                      Damage{"Tag4", 23742, 'X', false}, Damage{"WaitingInt1", 4951, 502, true},
                      Damage{"RingIndex", 4939, 8, true}, Damage{"SlotMark", 7295, 3000, true},
                      Damage{"ParamCount", 37, 17, true}, Damage{"ResponseRead", 57, 5, true},
                      Damage{"ResponseCount", 61, 17, true}, Damage{"QueuedCount", 4925, 17, true},
                      Damage{"IrqFlag", 4, 8, false}, Damage{"LastSize", 4761, 2341, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Passing a length of 4935 makes the load take the section as version 0 even though the buffer
// still has the newer parts behind it. That form has one data FIFO and no ring, so its data,
// position and size have to turn up in slot 0.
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
    // This is the size word of slot 1, one 2348-byte slot further on: the load fills a single slot
    // and leaves the next one empty.
    std::memcpy(&size, after.data() + 7299 + 2348, 4);
    EXPECT_EQ(size, 0u);
}

// The reply is due 5000 cycles after the command, and 4000 pass before the save, so 1000 remain.
// Loading does not turn the guest clock back; the remaining delay is counted from the clock at the
// load.
TEST(CdromSnapshotTimes, InterruptDueKeepsItsDelayAcrossLoad) {
    CdromHarness h(cdrom_test::data_audio_cue());
    h.command(CD_CMD_GETSTAT);
    h.advance(4000);
    const std::vector<uint8_t> s = snapshot();
    // Moves the clock far past the original due time. Had the section held an absolute cycle, the
    // interrupt would already be overdue after the load and would not come exactly 1000 cycles
    // later.
    psx_cycle_count += 12345678;
    h.advance(0);
    ASSERT_EQ(cdrom_snapshot_read(s.data(), static_cast<uint32_t>(s.size())), 1);
    const uint64_t loaded = h.now();
    ASSERT_TRUE(h.advance_until_raise(10000));
    EXPECT_EQ(h.raises().back().cycle, loaded + 1000);
}

// The time already spent with the lid open is not carried over. The save comes 1000 cycles after
// opening, yet after the load the disc stays away for the full 67737600 cycles, two seconds at
// 33868800 cycles each, and not for 1000 fewer.
TEST(CdromSnapshotLid, OpenLidReopensForTwoSeconds) {
    CdromHarness h(cdrom_test::data_audio_cue());
    debug_force_cd_reinsert();
    h.advance(1000);
    const std::vector<uint8_t> s = snapshot();
    h.ack();
    // Lets the live drive close its lid first, so that the missing disc after the load can only
    // come from the section.
    h.advance(67737600);
    ASSERT_TRUE(cdrom_has_disc());
    ASSERT_EQ(cdrom_snapshot_read(s.data(), static_cast<uint32_t>(s.size())), 1);
    EXPECT_FALSE(cdrom_has_disc());
    // Stops one cycle before the end, then takes that last cycle alone, which pins the closing
    // time exactly.
    h.advance(67737600 - 1);
    EXPECT_FALSE(cdrom_has_disc());
    h.advance(1);
    EXPECT_TRUE(cdrom_has_disc());
}

// Every stored field of the section at its offset, with a value that tells it from its neighbours
// and passes validation. Save and load are checked separately: a round trip would pass even if
// both moved a field together.
struct StoredField {
    // Shown in the failure message, since the table is checked in a loop.
    const char* name;
    // Counted in bytes from the start of the section; fields are packed, so many offsets are not
    // aligned.
    uint32_t offset;
    // Size in the section in bytes: 1, 4 or 8. The same number of bytes is copied to and from the
    // drive's member, so it must not exceed that member's size.
    uint32_t width;
    // Gives the address of the member in the live drive state, untyped so that one table can hold
    // bytes, words and the 64-bit counter.
    void* (*where)();
    // Where the field's range allows, the value echoes the offset, so a shifted field shows where
    // it came from: offset 4757 is 0x1295, and that is the value of last_sector_lba. Flags and
    // bounded counts take small values instead.
    uint64_t value;
};

using cdrom_internal::g_cd;

// The rows are loaded together, so they must be valid as a set: response_read 2 lies within
// response_count 9, and the FIFO position 11 within its size 2000. Arrays are covered by their
// first and last elements, and the ring by slots 0 and 7, which is enough to catch a wrong length
// or stride. Due times, the unread-bytes word, the last-sector frame and the reserved bytes have
// no row, because they are not plain copies; the two layout tests handle them by hand.
const StoredField kStoredFields[] = {
    {"index_reg", 0, 1, []() -> void* { return &g_cd.index_reg; }, 0x03},
    {"stat_reg", 1, 1, []() -> void* { return &g_cd.stat_reg; }, 0x22},
    {"request_reg", 2, 1, []() -> void* { return &g_cd.request_reg; }, 0x20},
    {"irq_enable", 3, 1, []() -> void* { return &g_cd.irq_enable; }, 0x1B},
    {"irq_flag", 4, 1, []() -> void* { return &g_cd.irq_flag; }, 0x05},
    {"intc_request_latched", 5, 4, []() -> void* { return &g_cd.intc_request_latched; }, 1},
    {"irq_generation", 9, 4, []() -> void* { return &g_cd.irq_generation; }, 0x01020309},
    {"intc_latched_generation", 13, 4, []() -> void* { return &g_cd.intc_latched_generation; },
     0x0102030D},
    {"param_fifo", 21, 1, []() -> void* { return &g_cd.param_fifo[0]; }, 0x15},
    {"param_fifo[15]", 36, 1, []() -> void* { return &g_cd.param_fifo[15]; }, 0x24},
    {"param_count", 37, 4, []() -> void* { return &g_cd.param_count; }, 7},
    {"response_fifo", 41, 1, []() -> void* { return &g_cd.response_fifo[0]; }, 0x29},
    {"response_fifo[15]", 56, 1, []() -> void* { return &g_cd.response_fifo[15]; }, 0x38},
    {"response_read", 57, 4, []() -> void* { return &g_cd.response_read; }, 2},
    {"response_count", 61, 4, []() -> void* { return &g_cd.response_count; }, 9},
    {"data FIFO", 65, 1, []() -> void* { return &g_cd.fifo.data[0]; }, 0x41},
    {"data FIFO end", 2404, 1, []() -> void* { return &g_cd.fifo.data[2339]; }, 0x64},
    {"data FIFO position", 2405, 4, []() -> void* { return &g_cd.fifo.mark; }, 11},
    {"data FIFO size", 2413, 4, []() -> void* { return &g_cd.fifo.size; }, 2000},
    {"last_sector_buffer", 2417, 1, []() -> void* { return &g_cd.last_sector_buffer[0]; }, 0x71},
    {"last_sector_buffer end", 4756, 1, []() -> void* { return &g_cd.last_sector_buffer[2339]; },
     0x94},
    {"last_sector_lba", 4757, 4, []() -> void* { return &g_cd.last_sector_lba; }, 0x1295},
    {"last_sector_size", 4761, 4, []() -> void* { return &g_cd.last_sector_size; }, 2048},
    {"last_sector_mode", 4785, 1, []() -> void* { return &g_cd.last_sector_mode; }, 0xB1},
    {"last_sector_have_raw", 4786, 1, []() -> void* { return &g_cd.last_sector_have_raw; }, 1},
    {"last_sector_raw_mode", 4787, 1, []() -> void* { return &g_cd.last_sector_raw_mode; }, 2},
    {"last_sector_xa_file", 4788, 1, []() -> void* { return &g_cd.last_sector_xa_file; }, 0xB4},
    {"last_sector_xa_channel", 4789, 1, []() -> void* { return &g_cd.last_sector_xa_channel; },
     0xB5},
    {"last_sector_xa_submode", 4790, 1, []() -> void* { return &g_cd.last_sector_xa_submode; },
     0xB6},
    {"last_sector_xa_coding", 4791, 1, []() -> void* { return &g_cd.last_sector_xa_coding; }, 0xB7},
    {"seek_min", 4792, 1, []() -> void* { return &g_cd.seek_min; }, 0x12},
    {"seek_sec", 4793, 1, []() -> void* { return &g_cd.seek_sec; }, 0x13},
    {"seek_sect", 4794, 1, []() -> void* { return &g_cd.seek_sect; }, 0x14},
    {"s_setloc_lba", 4795, 4, []() -> void* { return &g_cd.setloc_lba; }, 0x12BB},
    {"setloc_seek_far", 4799, 4, []() -> void* { return &g_cd.setloc_seek_far; }, 1},
    {"reading", 4803, 4, []() -> void* { return &g_cd.reading; }, 1},
    {"read_min", 4807, 4, []() -> void* { return &g_cd.read_min; }, 0x2C},
    {"read_sec", 4811, 4, []() -> void* { return &g_cd.read_sec; }, 0x30},
    {"read_sect", 4815, 4, []() -> void* { return &g_cd.read_sect; }, 0x34},
    {"mode_reg", 4819, 1, []() -> void* { return &g_cd.mode_reg; }, 0x80},
    {"read_cmd", 4820, 1, []() -> void* { return &g_cd.read_cmd; }, 0x1B},
    {"read_delay", 4821, 4, []() -> void* { return &g_cd.read_delay; }, 0x12D5},
    {"filter_file", 4825, 1, []() -> void* { return &g_cd.filter_file; }, 0xD9},
    {"filter_channel", 4826, 1, []() -> void* { return &g_cd.filter_channel; }, 0xDA},
    {"cd_muted", 4827, 1, []() -> void* { return &g_cd.cd_muted; }, 1},
    {"cdda_playing", 4828, 4, []() -> void* { return &g_cd.cdda_playing; }, 1},
    {"cdda_track", 4832, 4, []() -> void* { return &g_cd.cdda_track; }, 2},
    {"cdda_lba", 4836, 4, []() -> void* { return &g_cd.cdda_lba; }, 0x12E4},
    {"cdda_delay", 4840, 4, []() -> void* { return &g_cd.cdda_delay; }, 0x12E8},
    {"cdda_data_end_pending", 4844, 4, []() -> void* { return &g_cd.cdda_data_end_pending; }, 1},
    {"xa_data_end_pending", 4848, 4, []() -> void* { return &g_cd.xa_data_end_pending; }, 1},
    {"cdda_sectors_played", 4852, 8, []() -> void* { return &g_cd.cdda_sectors_played; },
     0x0102030405060708},
    {"xa_hist_l newest", 4860, 4, []() -> void* { return &g_cd.xa_hist_l[0]; }, 0x12FC},
    {"xa_hist_l previous", 4864, 4, []() -> void* { return &g_cd.xa_hist_l[1]; }, 0x1300},
    {"xa_hist_r newest", 4868, 4, []() -> void* { return &g_cd.xa_hist_r[0]; }, 0x1304},
    {"xa_hist_r previous", 4872, 4, []() -> void* { return &g_cd.xa_hist_r[1]; }, 0x1308},
    {"xa_stream_file", 4876, 1, []() -> void* { return &g_cd.xa_stream_file; }, 0x0C},
    {"xa_stream_channel", 4877, 1, []() -> void* { return &g_cd.xa_stream_channel; }, 0x0D},
    {"xa_stream_coding", 4878, 1, []() -> void* { return &g_cd.xa_stream_coding; }, 0x0E},
    {"xa_stream_active", 4879, 4, []() -> void* { return &g_cd.xa_stream_active; }, 1},
    {"g_disc_speed_divisor", 4883, 4, []() -> void* { return &g_cd.g_disc_speed_divisor; }, 4},
    {"g_game_divisor", 4887, 4, []() -> void* { return &g_cd.g_game_divisor; }, 2},
    {"g_instant_max_per_frame", 4891, 4, []() -> void* { return &g_cd.g_instant_max_per_frame; },
     0x1B},
    {"cmd of pending", 4895, 1, []() -> void* { return &g_cd.pending.cmd; }, 0x15},
    {"active of pending", 4896, 4, []() -> void* { return &g_cd.pending.active; }, 1},
    {"phase of pending", 4904, 4, []() -> void* { return &g_cd.pending.phase; }, 0x1328},
    {"cmd of queued_cmd", 4908, 1, []() -> void* { return &g_cd.queued_cmd.cmd; }, 0x0E},
    {"params of queued_cmd", 4909, 1, []() -> void* { return &g_cd.queued_cmd.params[0]; }, 0x2D},
    {"params of queued_cmd end", 4924, 1, []() -> void* { return &g_cd.queued_cmd.params[15]; },
     0x3C},
    {"count of queued_cmd", 4925, 4, []() -> void* { return &g_cd.queued_cmd.count; }, 13},
    {"queued of queued_cmd", 4929, 4, []() -> void* { return &g_cd.queued_cmd.queued; }, 1},
    {"pending_dataready", 4933, 1, []() -> void* { return &g_cd.pending_dataready; }, 1},
    {"pending_dataready_stat", 4934, 1, []() -> void* { return &g_cd.pending_dataready_stat; },
     0x46},
    {"s_ring_read", 4939, 4, []() -> void* { return &g_cd.ring_read; }, 5},
    {"s_ring_write", 4943, 4, []() -> void* { return &g_cd.ring_write; }, 6},
    {"pending_dataready_slot", 4947, 4, []() -> void* { return &g_cd.pending_dataready_slot; }, 3},
    {"slot 0 data", 4955, 1, []() -> void* { return &g_cd.ring[0].data[0]; }, 0x5B},
    {"slot 0 mark", 7295, 4, []() -> void* { return &g_cd.ring[0].mark; }, 100},
    {"slot 0 size", 7299, 4, []() -> void* { return &g_cd.ring[0].size; }, 2340},
    {"slot 7 data", 4955 + 2348 * 7, 1, []() -> void* { return &g_cd.ring[7].data[0]; }, 0x7A},
    {"slot 7 data end", 7294 + 2348 * 7, 1, []() -> void* { return &g_cd.ring[7].data[2339]; },
     0x7B},
    {"slot 7 mark", 7295 + 2348 * 7, 4, []() -> void* { return &g_cd.ring[7].mark; }, 7},
    {"slot 7 size", 7299 + 2348 * 7, 4, []() -> void* { return &g_cd.ring[7].size; }, 2048},
    {"setloc_pending", 23743, 1, []() -> void* { return &g_cd.setloc_pending; }, 1},
    {"last_sector_header_stale", 23744, 1, []() -> void* { return &g_cd.last_sector_header_stale; },
     1},
};

// Builds the value from bytes, lowest first, which works at unaligned offsets: 95 12 00 00 at 4757
// gives 0x1295. The width may be at most 8.
uint64_t stored(const std::vector<uint8_t>& s, uint32_t offset, uint32_t width) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < width; ++i)
        v |= static_cast<uint64_t>(s[offset + i]) << (8 * i);
    return v;
}

// The inverse of stored(): writes the low bytes of v, lowest first, and drops whatever lies above
// the width.
void store(std::vector<uint8_t>& s, uint32_t offset, uint32_t width, uint64_t v) {
    for (uint32_t i = 0; i < width; ++i)
        s[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The field's low `width` bytes, little-endian, whatever its declared type.
uint64_t field_value(const StoredField& f) {
    // Must start at zero: the copy fills just the first f.width bytes, but callers compare all 64
    // bits.
    uint64_t v = 0;
    std::memcpy(&v, f.where(), f.width);
    return v;
}

// Writes straight into the drive state, past the registers and commands, so none of their side
// effects run.
void set_field(const StoredField& f, uint64_t v) {
    std::memcpy(f.where(), &v, f.width);
}

// The section carries the host's speed settings, which no drive reset touches: the layout cases
// put them back for the cases that follow in the same process.
class CdromSnapshotLayout : public ::testing::Test {
  protected:
    // Runs even when an ASSERT has ended the test body early, so a failed case does not leak its
    // speed settings into later ones.
    void TearDown() override {
        g_cd.g_disc_speed_divisor = disc_;
        g_cd.g_game_divisor = game_;
        g_cd.g_instant_max_per_frame = instant_;
    }

  private:
    // These initialisers run when the fixture object is built, before the test body, and each test
    // gets a new object. They therefore hold the settings from before the table overwrites them.
    int32_t disc_ = g_cd.g_disc_speed_divisor;
    int32_t game_ = g_cd.g_game_divisor;
    int32_t instant_ = g_cd.g_instant_max_per_frame;
};

// Fills the live drive with the table's values, saves it, and looks at the raw bytes without using
// the loader.
TEST_F(CdromSnapshotLayout, WriteStoresEveryFieldAtItsOffset) {
    CdromHarness h(cdrom_test::data_audio_cue());
    for (const StoredField& f : kStoredFields)
        set_field(f, f.value);
    // Due times are absolute cycles in the drive. The clock must not move between here and the
    // snapshot, or the stored delays would come out smaller than the numbers set.
    g_cd.irq_present_due = h.now() + 0x1234;
    g_cd.pending.due = h.now() + 0x2345;
    g_cd.pending_present_due = h.now() + 0x3456;
    // A non-zero frame proves that the 0 found at 4781 is put there by the writer and is not just
    // the member's own value.
    g_cd.last_sector_frame = 99;
    const std::vector<uint8_t> s = snapshot();
    for (const StoredField& f : kStoredFields) {
        EXPECT_EQ(stored(s, f.offset, f.width), f.value) << f.name;
    }
    EXPECT_EQ(stored(s, 17, 4), 0x1234u) << "interrupt presentation delay";
    EXPECT_EQ(stored(s, 4900, 4), 0x2345u) << "second-response delay";
    EXPECT_EQ(stored(s, 4951, 4), 0x3457u) << "waiting INT1: 1 + delay";
    // This word is derived when saving: the position 11 is short of the size 2000, so bytes are
    // left to read.
    EXPECT_EQ(stored(s, 2409, 4), 1u) << "data FIFO holds unread bytes";
    EXPECT_EQ(stored(s, 4781, 4), 0u) << "last-sector frame is written as 0";
    // Bytes 4765 to 4780 fill the gap between the last-sector size and its frame.
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(s[4765 + i], 0) << "reserved byte " << i;
}

// Patches the table's values into the section of a freshly made drive, whose tags are already
// valid, and then looks at the members without using the writer.
TEST_F(CdromSnapshotLayout, ReadTakesEveryFieldFromItsOffset) {
    CdromHarness h(cdrom_test::data_audio_cue());
    std::vector<uint8_t> s = snapshot();
    for (const StoredField& f : kStoredFields)
        store(s, f.offset, f.width, f.value);
    store(s, 17, 4, 0x1234);
    // The writer puts 0 here, but the loader still takes the word as it stands, which only a
    // patched value can show.
    store(s, 4781, 4, 0x4321);
    // Holds 1 + delay, so 0x100 comes back as a delay of 0xFF. The save test's 0x3457 would not do
    // here, since validation already refuses 502 in this word.
    store(s, 4951, 4, 0x100);
    // A refused section leaves the drive as it was, so going on after a failure here would only
    // add a mismatch for nearly each row.
    ASSERT_EQ(cdrom_snapshot_read(s.data(), static_cast<uint32_t>(s.size())), 1);
    for (const StoredField& f : kStoredFields)
        EXPECT_EQ(field_value(f), f.value) << f.name;
    // The delays turn back into absolute cycles counted from the clock at the load, which has not
    // moved since.
    EXPECT_EQ(g_cd.irq_present_due, h.now() + 0x1234);
    EXPECT_EQ(g_cd.pending_present_due, h.now() + 0xFF);
    EXPECT_EQ(g_cd.last_sector_frame, 0x4321u);
}

} // namespace
