// The SIO snapshot section: round trips mid-command, older layouts and refused sections.
#include "sio_test_support.h"
#include "support/test_support_files.h"

#include "psx/sio/memcard_store.h"
#include "psx/sio/sio_internal.h"
#include "psx/sio/sio_pad.h"
#include "psx/sio/sio_port.h"
#include "psx/sio/sio_snapshot.h"
#include "psx/trace/event_ring.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace sio_test;

namespace {

class SioSnapshot : public ::testing::Test {
  protected:
    void SetUp() override {
        // The card store gets a temporary directory, so the card tests touch no other files and
        // share no contents through them.
        memcard_init(dir.c_str());
        sio_init();
        sio_stats_clear();
        sio_connect_pad(0);
    }

    // Sizes the buffer by what the port reports, because sio_snapshot_write gets just a pointer
    // and cannot check the room.
    std::vector<uint8_t> take() {
        std::vector<uint8_t> s(sio_snapshot_bytes());
        sio_snapshot_write(s.data());
        return s;
    }

    // Has to stay above dir, which is initialised from it; members are built in the order of their
    // declaration.
    fenwarp_test::TempDir temp_{"sio"};
    const std::string dir = temp_.path().string();
};

} // namespace

TEST_F(SioSnapshot, SizeAndSectionEnds) {
    EXPECT_EQ(sio_snapshot_bytes(), 549u);
    // The ends are running offsets into the section, not lengths. The last equals the whole size,
    // and 471 is the end of active_device, which takes four bytes from 467, where the timing
    // fields begin.
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    EXPECT_EQ(ends[4], 549u);
    EXPECT_EQ(ends[2], 471u);
}

TEST_F(SioSnapshot, CardReadResumesByteForByte) {
    std::vector<uint8_t> tx = {0x81, 0x52, 0x00, 0x00, 0x00, 0x00};
    // A complete card read is 140 bytes: ten for address, command, sector and confirmation, 128 of
    // data, then the checksum and the end byte. The sector here is 0.
    tx.resize(140, 0);
    // Reference run.
    select(0);
    std::vector<Reply> ref;
    for (uint8_t b : tx)
        ref.push_back(xfer(b));
    deselect();
    // Pause after 20 bytes, save, disturb, restore, finish.
    select(0);
    std::vector<Reply> got;
    // Twenty bytes stop the command ten bytes into the sector data, so the restore has to bring
    // back the card's state, its data index and the running checksum.
    for (size_t i = 0; i < 20; ++i)
        got.push_back(xfer(tx[i]));
    auto snap = take();
    // Back to power-on, so nothing but the snapshot can carry the command on. The loop below goes
    // on without a new select, which would start another command.
    sio_init();
    ASSERT_EQ(sio_snapshot_read(snap.data(), snap.size()), 1);
    for (size_t i = 20; i < tx.size(); ++i)
        got.push_back(xfer(tx[i]));
    deselect();
    ASSERT_EQ(got.size(), ref.size());
    for (size_t i = 0; i < ref.size(); ++i) {
        EXPECT_EQ(got[i].rx, ref[i].rx) << i;
        // Acknowledges are compared as well, since they tell the sender whether the card expects
        // more.
        EXPECT_EQ(got[i].ack, ref[i].ack) << i;
    }
}

TEST_F(SioSnapshot, OlderLayoutsGetDefaults) {
    auto snap = take();
    // At 537 bytes the section ends just before pad_rumble_map, so the map, the motor values, the
    // JogCon bytes, the lock and the analog device are absent and must come from defaults.
    snap.resize(537);
    ASSERT_EQ(sio_snapshot_validate(snap.data(), 537), 1);
    ASSERT_EQ(sio_snapshot_read(snap.data(), 537), 1);
    // Map 00 01 FF...: the poll's first two parameters drive the motors after loading.
    transfer(0, {0x01, 0x43, 0x00, 0x01, 0x00});
    // Analog mode with 2 instead of 3, so the mode stays unlocked. No 0x4D is sent, which leaves
    // the map from the load in force.
    transfer(0, {0x01, 0x44, 0x00, 0x01, 0x02, 0, 0, 0, 0});
    transfer(0, {0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});
    EXPECT_EQ(sio_get_pad_mode_locked(0), 0);
    // With the default map the first parameter, 0x11, reaches the small motor and the second,
    // 0x22, the large one.
    transfer(0, {0x01, 0x42, 0x00, 0x11, 0x22, 0, 0, 0, 0});
    uint8_t small = 0, large = 0;
    sio_get_pad_rumble(0, &small, &large);
    EXPECT_EQ(small, 0x11);
    EXPECT_EQ(large, 0x22);
}

TEST_F(SioSnapshot, RefusedSectionsLeaveThePortUnchanged) {
    auto good = take();
    struct Case {
        // Where the value goes in the section, and how many bytes it takes, low byte first.
        size_t offset;
        uint32_t value;
        int width;
        const char* what;
    };
    // The values lie outside what the port can use. There are two sockets, so 2 is refused; a
    // sector has 128 bytes, so a data index of 129 is past its end; the pad's response buffer has
    // 8 bytes, so index 9 is too.
    const Case cases[] = {
        {34, 23, 4, "card state"},
        {38, 2, 4, "card socket"},
        {175, 129, 4, "data index"},
        {181, 99, 4, "socket 0 state"},
        {324 + 139, 200, 4, "socket 1 data index"},
        {467, 3, 4, "active device"},
        {509, 4, 4, "bus owner"},
        {12, 3, 4, "pad state"},
        {29, 9, 1, "pad response index"},
    };
    for (const Case& c : cases) {
        // A new copy for each case, so that the changed field alone can be the reason for the
        // refusal.
        auto bad = good;
        for (int i = 0; i < c.width; ++i)
            bad[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
        EXPECT_EQ(sio_snapshot_validate(bad.data(), bad.size()), 0) << c.what;
        // CTRL serves as a marker: a load that copied fields before it had checked them all would
        // overwrite it.
        sio_write(CTRL, 0x0003);
        EXPECT_EQ(sio_snapshot_read(bad.data(), bad.size()), 0) << c.what;
        EXPECT_EQ(sio_peek_ctrl(), 0x0003) << c.what;
        sio_write(CTRL, 0);
    }
    // One byte short, one byte long and empty. A size that matches no known layout is refused
    // whatever the bytes are.
    for (size_t n : {size_t{548}, size_t{550}, size_t{0}}) {
        std::vector<uint8_t> s(n);
        EXPECT_EQ(sio_snapshot_validate(s.data(), n), 0);
        EXPECT_EQ(sio_snapshot_read(s.data(), n), 0);
    }
    // A null pointer is refused even with the right size.
    EXPECT_EQ(sio_snapshot_read(nullptr, 549), 0);
}

TEST_F(SioSnapshot, LongResponseLoadsIdleAndTraceSequenceContinues) {
    auto snap = take();
    snap[12] = 2;   // answering
    // One more than the 8 bytes of pad_response. Unlike a bad index this does not refuse the
    // section: the load succeeds and drops the answer under way.
    snap[28] = 9;   // response length 9
    // The sequence is four bytes, low byte first, so the other three are cleared to make it
    // exactly 77.
    snap[533] = 77; // byte sequence
    snap[534] = snap[535] = snap[536] = 0;
    ASSERT_EQ(sio_snapshot_read(snap.data(), snap.size()), 1);
    auto r = transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(r[1].rx, 0x41); // a fresh poll: the pad was idle
    const SioTraceEntry* ring = nullptr;
    uint32_t idx = 0;
    sio_get_trace(&ring, &idx);
    // idx is where the next entry goes, so five back is the first byte of the poll. Adding the
    // capacity first keeps the unsigned subtraction from wrapping when idx is below 5. That byte
    // has number 77 itself, so the stored sequence is the next number to give out, not the last
    // one used.
    EXPECT_EQ(ring[(idx + SIO_TRACE_CAPACITY - 5) % SIO_TRACE_CAPACITY].seq, 77u);
}

TEST_F(SioSnapshot, RestoredPolledInterruptFiresAfterItsTicks) {
    auto snap = take();
    snap[517] = 1; // polled interrupt pending
    snap[521] = 3; // countdown of three ticks
    ASSERT_EQ(sio_snapshot_read(snap.data(), snap.size()), 1);
    // Taken after the load, so that the difference below counts just what the restored countdown
    // fires.
    uint32_t irqs = sio_get_irq_ring(nullptr, nullptr);
    event_ring_clear();
    // The countdown runs by ticks, not by cycles: two calls with 0 take it from 3 to 1 and nothing
    // fires.
    sio_tick(0);
    sio_tick(0);
    EXPECT_EQ(sio_get_irq_ring(nullptr, nullptr), irqs);
    EXPECT_EQ(sio_read(STAT) & 0x285, 0x285u); // the read's own tick is the third
    EXPECT_EQ(sio_get_irq_ring(nullptr, nullptr), irqs + 1);
    std::vector<char> buf(4096);
    // The dump returns the length it wrote, which bounds the string.
    std::string json(buf.data(), event_ring_dump_json(buf.data(), buf.size(), 1));
    EXPECT_NE(json.find("\"kind\":\"DEQ\""), std::string::npos);
    EXPECT_NE(json.find("\"detail\":28,\"aux\":\"0x00000001\""), std::string::npos);
}

namespace {

// Every field of the section at its offset, each with a value of its own that a load keeps as it
// is. Save and load are checked separately: a round trip would pass even if both moved a field
// together.
struct StoredField {
    const char* name;
    uint32_t offset;
    uint32_t width;
    // Gives the address of the live field in g_sio, so the same entry can set it in one test and
    // read it in the other.
    void* (*where)();
    // At most four bytes wide. The tests copy the first width bytes of it to or from memory, which
    // gives the low-order bytes on a little-endian host.
    uint32_t value;
};

using sio::g_sio;

// The values must pass the load's checks: data index 100 is below 128, and a response length of 8
// is the longest that is kept. Many others repeat their own offset, such as 0x2F at 47 or 0x1F5 at
// 501, so a wrong value hints at where it came from. Arrays are checked at their first and last
// element, which fixes their length. Offsets 32 and 33 are left out and tested by hand.
const StoredField kStoredFields[] = {
    {"sio_tx_data", 0, 1, []() -> void* { return &g_sio.sio_tx_data; }, 0x5A},
    {"sio_rx_data", 1, 1, []() -> void* { return &g_sio.sio_rx_data; }, 0xA5},
    {"sio_stat", 2, 2, []() -> void* { return &g_sio.sio_stat; }, 0x0283},
    {"sio_mode", 4, 2, []() -> void* { return &g_sio.sio_mode; }, 0x004D},
    {"sio_ctrl", 6, 2, []() -> void* { return &g_sio.sio_ctrl; }, 0x1013},
    {"sio_baud", 8, 2, []() -> void* { return &g_sio.sio_baud; }, 0x0088},
    {"pad_analog", 10, 1, []() -> void* { return &g_sio.pad_analog; }, PAD_MODE_JOGCON},
    {"pad_connected", 11, 1, []() -> void* { return &g_sio.pad_connected; }, 1},
    {"pad_state", 12, 4, []() -> void* { return &g_sio.pad_state; }, 2},
    {"selected_slot", 16, 4, []() -> void* { return &g_sio.selected_slot; }, 1},
    {"pad_response[0]", 20, 1, []() -> void* { return &g_sio.pad_response[0]; }, 0x14},
    {"pad_response[7]", 27, 1, []() -> void* { return &g_sio.pad_response[7]; }, 0x1B},
    {"pad_response_len", 28, 1, []() -> void* { return &g_sio.pad_response_len; }, 8},
    {"pad_response_idx", 29, 1, []() -> void* { return &g_sio.pad_response_idx; }, 5},
    {"pad_current_cmd", 30, 1, []() -> void* { return &g_sio.pad_current_cmd; }, 0x42},
    {"pad_in_config", 31, 1, []() -> void* { return &g_sio.pad_in_config; }, 1},
    {"mc_state", 34, 4, []() -> void* { return &g_sio.mc_live.state; }, 11},
    {"mc_slot", 38, 4, []() -> void* { return &g_sio.mc_slot; }, 1},
    {"mc_cmd", 42, 1, []() -> void* { return &g_sio.mc_live.cmd; }, 0x52},
    {"mc_sector", 43, 2, []() -> void* { return &g_sio.mc_live.sector; }, 0x032B},
    {"mc_sector_msb", 45, 1, []() -> void* { return &g_sio.mc_live.msb; }, 0x03},
    {"mc_sector_lsb", 46, 1, []() -> void* { return &g_sio.mc_live.lsb; }, 0x2B},
    {"mc_data[0]", 47, 1, []() -> void* { return &g_sio.mc_live.data[0]; }, 0x2F},
    {"mc_data[127]", 174, 1, []() -> void* { return &g_sio.mc_live.data[127]; }, 0xAE},
    {"mc_data_idx", 175, 4, []() -> void* { return &g_sio.mc_live.data_idx; }, 100},
    {"mc_checksum", 179, 1, []() -> void* { return &g_sio.mc_live.checksum; }, 0xB3},
    {"mc_flag", 180, 1, []() -> void* { return &g_sio.mc_live.flag; }, 0xB4},
    {"context 0 state", 181, 4, []() -> void* { return &g_sio.mc_slots[0].state; }, 13},
    {"context 0 command", 185, 1, []() -> void* { return &g_sio.mc_slots[0].cmd; }, 0x57},
    {"context 0 sector", 186, 2, []() -> void* { return &g_sio.mc_slots[0].sector; }, 0x0100},
    {"context 0 MSB", 188, 1, []() -> void* { return &g_sio.mc_slots[0].msb; }, 0xC1},
    {"context 0 LSB", 189, 1, []() -> void* { return &g_sio.mc_slots[0].lsb; }, 0xC3},
    {"context 0 data[0]", 190, 1, []() -> void* { return &g_sio.mc_slots[0].data[0]; }, 0xC5},
    {"context 0 data[127]", 317, 1, []() -> void* { return &g_sio.mc_slots[0].data[127]; }, 0xC7},
    {"context 0 data index", 318, 4, []() -> void* { return &g_sio.mc_slots[0].data_idx; }, 64},
    {"context 0 checksum", 322, 1, []() -> void* { return &g_sio.mc_slots[0].checksum; }, 0xC9},
    {"context 0 FLAG", 323, 1, []() -> void* { return &g_sio.mc_slots[0].flag; }, 0xCB},
    {"context 1 state", 324, 4, []() -> void* { return &g_sio.mc_slots[1].state; }, 14},
    {"context 1 command", 328, 1, []() -> void* { return &g_sio.mc_slots[1].cmd; }, 0x53},
    {"context 1 sector", 329, 2, []() -> void* { return &g_sio.mc_slots[1].sector; }, 0x0111},
    {"context 1 MSB", 331, 1, []() -> void* { return &g_sio.mc_slots[1].msb; }, 0xC2},
    {"context 1 LSB", 332, 1, []() -> void* { return &g_sio.mc_slots[1].lsb; }, 0xC4},
    {"context 1 data[0]", 333, 1, []() -> void* { return &g_sio.mc_slots[1].data[0]; }, 0xC6},
    {"context 1 data[127]", 460, 1, []() -> void* { return &g_sio.mc_slots[1].data[127]; }, 0xC8},
    {"context 1 data index", 461, 4, []() -> void* { return &g_sio.mc_slots[1].data_idx; }, 65},
    {"context 1 checksum", 465, 1, []() -> void* { return &g_sio.mc_slots[1].checksum; }, 0xCA},
    {"context 1 FLAG", 466, 1, []() -> void* { return &g_sio.mc_slots[1].flag; }, 0xCC},
    {"active_device", 467, 4, []() -> void* { return &g_sio.active_device; }, 2},
    {"g_sio_timing_active", 471, 4, []() -> void* { return &g_sio.g_sio_timing_active; }, 1},
    {"sio_shift_active", 475, 4, []() -> void* { return &g_sio.sio_shift_active; }, 1},
    {"sio_shift_byte", 479, 1, []() -> void* { return &g_sio.sio_shift_byte; }, 0xDF},
    {"sio_shift_remaining", 480, 4, []() -> void* { return &g_sio.sio_shift_remaining; }, 0x1E0},
    {"sio_tx_buffered", 484, 4, []() -> void* { return &g_sio.sio_tx_buffered; }, 1},
    {"sio_tx_buffer", 488, 1, []() -> void* { return &g_sio.sio_tx_buffer; }, 0xE8},
    {"sio_shift_ack_irq_en", 489, 4, []() -> void* { return &g_sio.sio_shift_ack_irq_en; }, 1},
    {"sio_tx_buffer_ack_irq_en", 493, 4, []() -> void* { return &g_sio.sio_tx_buffer_ack_irq_en; },
     1},
    {"sio_pending_ack", 497, 4, []() -> void* { return &g_sio.sio_pending_ack; }, 1},
    {"sio_ack_remaining", 501, 4, []() -> void* { return &g_sio.sio_ack_remaining; }, 0x1F5},
    {"sio_pending_ack_irq_en", 505, 4, []() -> void* { return &g_sio.sio_pending_ack_irq_en; }, 1},
    {"sio_bus_owner", 509, 4, []() -> void* { return &g_sio.sio_bus_owner; }, 3},
    {"sio_bus_byte_index", 513, 4, []() -> void* { return &g_sio.sio_bus_byte_index; }, 0x201},
    {"sio_irq_pending", 517, 4, []() -> void* { return &g_sio.sio_irq_pending; }, 1},
    {"sio_irq_countdown", 521, 4, []() -> void* { return &g_sio.sio_irq_countdown; }, 0x209},
    {"sio_ack_visible_reads", 525, 4, []() -> void* { return &g_sio.sio_ack_visible_reads; }, 2},
    {"sio_irq_pending_source", 529, 1, []() -> void* { return &g_sio.sio_irq_pending_source; }, 2},
    {"sio_irq_pending_slot", 530, 1, []() -> void* { return &g_sio.sio_irq_pending_slot; }, 1},
    {"sio_irq_pending_delay", 531, 1, []() -> void* { return &g_sio.sio_irq_pending_delay; }, 170},
    {"sio_irq_pending_mc_state", 532, 1, []() -> void* { return &g_sio.sio_irq_pending_mc_state; },
     0x14},
    {"sio_irq_pending_byte_seq", 533, 4, []() -> void* { return &g_sio.sio_irq_pending_byte_seq; },
     0x01020304},
    {"pad_rumble_map[0]", 537, 1, []() -> void* { return &g_sio.pad_rumble_map[0]; }, 0x01},
    {"pad_rumble_map[5]", 542, 1, []() -> void* { return &g_sio.pad_rumble_map[5]; }, 0x00},
    {"pad_rumble_small", 543, 1, []() -> void* { return &g_sio.pad_rumble_small; }, 0x1F},
    {"pad_rumble_large", 544, 1, []() -> void* { return &g_sio.pad_rumble_large; }, 0x20},
    {"pad_jogcon_last_steering", 545, 1, []() -> void* { return &g_sio.pad_jogcon_last_steering; },
     0xF1},
    {"pad_jogcon_motor_command", 546, 1, []() -> void* { return &g_sio.pad_jogcon_motor_command; },
     0x0C},
    {"analog_mode_locked", 547, 1, []() -> void* { return &g_sio.analog_mode_locked; }, 1},
    {"pad_analog_device", 548, 1, []() -> void* { return &g_sio.pad_analog_device; }, 2},
};

// Goes into the section as FE FF, two bytes for a value held as 0xFE in memory. The table has one
// width for both sides, so this field cannot be an entry there.
constexpr uint8_t kTypeRequest = 0xFE; // toggle, stored sign-extended

// Puts the bytes together low byte first, whatever the host's order: 83 02 at offset 2 gives
// 0x0283. The cast comes before the shift so that a high top byte cannot run into the sign of an
// int.
uint32_t stored(const std::vector<uint8_t>& s, uint32_t offset, uint32_t width) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < width; ++i)
        v |= static_cast<uint32_t>(s[offset + i]) << (8 * i);
    return v;
}

uint32_t field_value(const StoredField& f) {
    // Starts at zero because memcpy fills just width bytes; the rest would otherwise be undefined
    // and spoil the comparison.
    uint32_t v = 0;
    std::memcpy(&v, f.where(), f.width);
    return v;
}

} // namespace

TEST_F(SioSnapshot, WriteStoresEveryFieldAtItsOffset) {
    // Sets the fields in memory directly, not through registers or a load, so a mistake in the
    // write cannot be hidden by a matching one in the read.
    for (const StoredField& f : kStoredFields)
        std::memcpy(f.where(), &f.value, f.width);
    g_sio.pad_type_req = kTypeRequest;
    const auto s = take();
    for (const StoredField& f : kStoredFields)
        EXPECT_EQ(stored(s, f.offset, f.width), f.value) << f.name;
    EXPECT_EQ(stored(s, 32, 2), 0xFFFEu) << "pad_type_req";
}

TEST_F(SioSnapshot, ReadTakesEveryFieldFromItsOffset) {
    // A valid section is the base, so bytes the table does not cover, such as the middle of an
    // array, hold values that a load accepts.
    auto s = take();
    for (const StoredField& f : kStoredFields)
        for (uint32_t i = 0; i < f.width; ++i)
            s[f.offset + i] = static_cast<uint8_t>(f.value >> (8 * i));
    s[32] = kTypeRequest;
    s[33] = 0xFF;
    // One load after all fields are in place, since the check covers the section as a whole.
    ASSERT_EQ(sio_snapshot_read(s.data(), s.size()), 1);
    for (const StoredField& f : kStoredFields)
        EXPECT_EQ(field_value(f), f.value) << f.name;
    EXPECT_EQ(g_sio.pad_type_req, kTypeRequest);
    EXPECT_EQ(g_sio.pad_active_logical, 1);
    // The bytes at 533 are 04 03 02 01.
    EXPECT_EQ(sio_get_seq(), 0x01020304u) << "trace numbering continues from the stored sequence";
}
