// The runtime event ring and the two card recorders.
#include "psx/core/psx_memory.h"
#include "psx/sio/card_recorders.h"
#include "psx/trace/event_ring.h"
#include "psx_cycles.h"
#include "support/diag_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Restarting one character after each hit lets overlapping matches count too; the tests use it to
// count entries through their "seq" keys.
size_t count_of(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
        ++n;
    return n;
}

using fenwarp_test::read_file;

// The ring is process-wide state, so it is cleared before each test and sequence numbers can be
// expected to start at 0.
class EventRingTest : public ::testing::Test {
  protected:
    void SetUp() override { event_ring_clear(); }
};

} // namespace

TEST_F(EventRingTest, EntryCarriesCoreStateAndNames) {
    // An entry copies these globals at the moment it is recorded, so they must be set before the
    // record calls.
    psx_cycle_count = 1234;
    i_stat = 0x80;
    i_mask = 0x0D;
    event_ring_record_aux(EVENT_DEQ, 28, 1258);
    // Kind 77 has no name and no aux is passed, so this entry must show NONE and a zero aux.
    event_ring_record(77, 3);
    std::vector<char> buf(4096);
    size_t n = event_ring_dump_json(buf.data(), buf.size(), 0);
    std::string s(buf.data(), n);
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(s.rfind("{\"total\":2,\"events\":[", 0), 0u);
    EXPECT_NE(s.find("\"seq\":0,\"cycle\":1234,\"kind\":\"DEQ\",\"mode\":\"STATIC\""),
              std::string::npos);
    // The detail is printed in decimal but the aux in hexadecimal: 1258 becomes 0x000004EA.
    EXPECT_NE(s.find("\"istat\":\"0x00000080\",\"imask\":\"0x0000000D\",\"detail\":28,"
                     "\"aux\":\"0x000004EA\"}"),
              std::string::npos);
    EXPECT_NE(s.find("\"kind\":\"NONE\""), std::string::npos); // unknown kind
    EXPECT_NE(s.find("\"aux\":\"0x00000000\"}]}"), std::string::npos);
    // The returned length leaves out the terminating zero.
    EXPECT_EQ(n, std::strlen(buf.data()));
    // The ring clear in SetUp does not reset these globals, so the test puts them back itself.
    i_stat = 0;
    i_mask = 0;
    psx_cycle_count = 0;
}

TEST_F(EventRingTest, JsonDumpCountsAndRoom) {
    struct Case {
        int recorded;
        int count;
        size_t size;
        size_t expect_events;
    };
    // Three limits apply together: entries recorded, the requested count (256 when zero or
    // negative) and the buffer room. The large buffers keep room out of the count cases.
    const Case cases[] = {
        {5, 10, 1 << 16, 5},     // never more than recorded
        {300, 0, 1 << 20, 256},  // default count
        {300, -4, 1 << 20, 256}, // negative is the default too
        {10, 3, 1 << 16, 3},     // the newest three
        {10, 10, 700, 1},        // room for one entry only
        {10, 10, 100, 0},        // frame only: no entry fits
    };
    for (const Case& c : cases) {
        event_ring_clear();
        for (int i = 0; i < c.recorded; ++i)
            event_ring_record(EVENT_ENQ, 1);
        std::vector<char> buf(c.size);
        size_t n = event_ring_dump_json(buf.data(), buf.size(), c.count);
        std::string s(buf.data(), n);
        EXPECT_EQ(count_of(s, "\"seq\":"), c.expect_events) << c.recorded << "/" << c.count;
        // The closing brackets must be there even when entries were dropped for lack of room, so
        // the output stays complete JSON.
        EXPECT_EQ(s.substr(s.size() - 2), "]}");
        // Strictly less, because the terminating zero also needs a byte of the buffer.
        EXPECT_LT(n, c.size);
    }
    // The newest entries, oldest first.
    event_ring_clear();
    // Ten entries get sequence numbers 0 to 9, so a count of 3 must give 7, 8 and 9.
    for (int i = 0; i < 10; ++i)
        event_ring_record(EVENT_ENQ, 1);
    std::vector<char> buf(1 << 16);
    std::string s(buf.data(), event_ring_dump_json(buf.data(), buf.size(), 3));
    EXPECT_LT(s.find("\"seq\":7,"), s.find("\"seq\":9,"));
    EXPECT_EQ(s.find("\"seq\":6,"), std::string::npos);
}

TEST_F(EventRingTest, TinyBuffersNeverOverrun) {
    event_ring_record(EVENT_ENQ, 1);
    // The empty frame {"total":1,"events":[]} is 23 characters long and needs 24 bytes with its
    // terminator, so 23 is the largest size that must still give 0.
    for (size_t size : {size_t{0}, size_t{1}, size_t{10}, size_t{23}}) {
        // Eight guard bytes past the size handed over show any write beyond the limit.
        std::vector<char> buf(size + 8, 'x');
        size_t n = event_ring_dump_json(size ? buf.data() : nullptr, size, 1);
        EXPECT_EQ(n, 0u);
        for (size_t i = size; i < buf.size(); ++i)
            EXPECT_EQ(buf[i], 'x');
    }
}

TEST_F(EventRingTest, FileDumpKeepsTheNewestOldestFirst) {
    const fenwarp_test::DiagFolder diag;
    // An empty ring still writes a valid file; the return value is the number of entries written,
    // not an error code.
    EXPECT_EQ(event_ring_dump_file("empty.json"), 0);
    EXPECT_EQ(read_file(diag / "empty.json"), "[]\n");

    // This overfills the 65536-entry ring: 70000 - 65536 = 4464 entries are lost, so the dump must
    // run from 4464 to 69999.
    for (int i = 0; i < 70000; ++i)
        event_ring_record(EVENT_DMA_KICK, 2);
    // A null name selects the default file, event_ring.json.
    EXPECT_EQ(event_ring_dump_file(nullptr), 65536);
    std::string s = read_file(diag / "event_ring.json");
    EXPECT_EQ(count_of(s, "\"seq\":"), 65536u);
    EXPECT_EQ(s.find("[{\"seq\":4464,"), 0u);
    EXPECT_NE(s.find("\"seq\":69999,"), std::string::npos);
    EXPECT_EQ(s.substr(s.size() - 3), "}]\n");
    // Separators stand between entries only, hence one fewer than the entries.
    EXPECT_EQ(count_of(s, ",\n"), 65535u);
}

TEST_F(EventRingTest, FileDumpTakesOnlyBareNames) {
    const fenwarp_test::DiagFolder diag;
    // An empty name, dot names and anything with a slash or backslash are refused with -1, which
    // stays distinct from the 0 of an empty ring.
    for (const char* bad : {"", ".", "..", "../x.json", "/tmp/x.json", "sub/x.json", "a\\b"})
        EXPECT_EQ(event_ring_dump_file(bad), -1) << bad;
    EXPECT_FALSE(std::filesystem::exists(diag / "../x.json"));
}

TEST_F(EventRingTest, ClearZeroesSequence) {
    event_ring_record(EVENT_ENQ, 1);
    event_ring_clear();
    EXPECT_EQ(event_ring_total(), 0u);
    event_ring_record(EVENT_ENQ, 1);
    std::vector<char> buf(4096);
    std::string s(buf.data(), event_ring_dump_json(buf.data(), buf.size(), 5));
    EXPECT_NE(s.find("{\"total\":1,\"events\":[{\"seq\":0,"), std::string::npos);
}

TEST(EventRingCardSummary, HoldsTheFirst32UntilReset) {
    // There is no fixture here, so the test itself drops records left by earlier code.
    card_read_summary_reset();
    uint8_t data[128];
    // Each byte equals its index, so a peeked byte shows which offset it was copied from.
    for (int i = 0; i < 128; ++i)
        data[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(card_read_summary_get(nullptr), 0u);
    card_read_summary_set_dest(0x80010000); // nothing when empty
    // One record more than the table holds; the 33rd is dropped, so the last kept is sector 31.
    for (int i = 0; i < 33; ++i)
        card_read_summary_record(0, 0x52, static_cast<uint16_t>(i), 0x11, 0x80, data);
    const CardReadSummaryRecord* t = nullptr;
    ASSERT_EQ(card_read_summary_get(&t), 32u);
    EXPECT_EQ(t[31].sector, 31);
    EXPECT_EQ(t[31].seq, 31u);
    // The destination set while the table was empty was not kept for the next record.
    EXPECT_EQ(t[0].dest_ram, 0u);
    EXPECT_EQ(t[5].data_peek[15], 15);
    // This fills in the newest record, and the pointer fetched earlier sees the change because it
    // refers to the live table.
    card_read_summary_set_dest(0x80010000);
    EXPECT_EQ(t[31].dest_ram, 0x80010000u);
    card_read_summary_reset();
    card_read_summary_record(1, 0x52, 7, 0, 0, data);
    ASSERT_EQ(card_read_summary_get(&t), 1u);
    EXPECT_EQ(t[0].seq, 0u);
    EXPECT_EQ(t[0].slot, 1);
}

TEST(EventRingCardWrites, FirstMatchingStoreRecordsOnce) {
    card_data_writes_reset();
    EXPECT_EQ(card_data_writes_check(0x100, 0x5A, 4), 0); // not armed
    card_data_writes_arm(0x5A, 11, 9, 1);
    EXPECT_EQ(card_data_writes_check(0x100, 0x12, 1), 0); // other byte: stays armed
    // The watched byte may arrive in a wider store: the value 0x0000005A at width 4 matches as
    // well.
    EXPECT_EQ(card_data_writes_check(0x200, 0x0000005A, 4), 1);
    EXPECT_EQ(card_data_writes_check(0x204, 0x5A, 1), 0); // disarmed
    const CardDataWriteRecord* r = nullptr;
    uint64_t total = 0;
    uint32_t head = 0;
    ASSERT_EQ(card_data_writes_get(&r, &total, &head), 1u);
    EXPECT_EQ(total, 1u);
    EXPECT_EQ(head, 1u);
    // The record joins the address and width of the store with the state, index and slot given
    // when arming.
    EXPECT_EQ(r[0].addr, 0x200u);
    EXPECT_EQ(r[0].width, 4);
    EXPECT_EQ(r[0].mc_state, 11);
    EXPECT_EQ(r[0].mc_idx, 9);
    EXPECT_EQ(r[0].slot, 1);
    // A match disarms the watch, so each round has to arm again. With the earlier hit this makes
    // 5001 records.
    for (int i = 0; i < 5000; ++i) {
        card_data_writes_arm(1, 0, 0, 0);
        card_data_writes_check(0, 1, 1);
    }
    EXPECT_EQ(card_data_writes_get(nullptr, &total, &head), 4096u);
    EXPECT_EQ(total, 5001u);
    // The total keeps counting past the capacity while the head wraps: 5001 % 4096 = 905.
    EXPECT_EQ(head, 5001u % 4096u);
    card_data_writes_reset();
    EXPECT_EQ(card_data_writes_get(nullptr, nullptr, nullptr), 0u);
}
