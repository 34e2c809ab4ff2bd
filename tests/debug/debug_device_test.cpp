// Ring selection of the DMA and CD-ROM trace dumps, on rings filled through their own writers,
// and the replies of the sound and controller-port commands on a fresh console.
#include "debug/debug_requests.h"

#include "psx/cdrom/cdrom.h"
#include "psx/cdrom/cdrom_debug.h"
#include "psx/core/psx_dma_trace.h"
#include "psx/sio/sio_port.h"

#include "debug_test_serve.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <nlohmann/json.hpp>

namespace {

// Requests go through debug_test_serve as single JSON lines, and the replies are either parsed
// here or compared as exact text where field order and line endings matter. The DMA and CD-ROM
// cases first empty a ring, fill it through its own writer and then check which part of it a
// request selects. Those rings outlive a single test, so a case clears what it is about to count.
// The controller-port cases start from a fixture that powers the port on again.
nlohmann::json ask(const std::string& line) {
    return nlohmann::json::parse(debug_test_serve(line));
}

// Clearing first makes the sequence numbers start at 0, so after n pushes the newest record is n -
// 1 and the reply's total is n.
void fill_trace(int records) {
    dma_debug_clear_trace();
    for (int i = 0; i < records; ++i) {
        DmaTraceRecord r{};
        r.kind = PSX_DMA_TRACE_KIND_START;
        r.channel = 2;
        dma_trace_push(r);
    }
}

// One request and the window it must select. The oldest field is the lowest sequence number still
// held, which differs from first_seq when the count asks for less than the ring holds.
struct TraceCase {
    int records;
    const char* request;
    uint64_t oldest;
    uint64_t first_seq; // of the first entry, when any
    int emitted;
};

TEST(DebugDmaTrace, PagesTheNewestRecordsOldestFirst) {
    // The ring keeps 16384 records, so after 20000 pushes the oldest left is 20000 - 16384 = 3616.
    // A count above that is cut to 16384, and 0 or -4 is raised to 1, which gives only record
    // 19999. Counts may also be strings: "0x10" is 16, more than the 10 held, so the listing
    // starts at 0, while "3" starts at 10 - 3 = 7.
    const TraceCase cases[] = {
        {0, R"({"cmd":"dma_trace_dump"})", 0, 0, 0},
        {20000, R"({"cmd":"dma_trace_dump","count":100000})", 3616, 3616, 16384},
        {20000, R"({"cmd":"dma_trace_dump","count":0})", 3616, 19999, 1},
        {20000, R"({"cmd":"dma_trace_dump","count":-4})", 3616, 19999, 1},
        {10, R"({"cmd":"dma_trace_dump","count":"0x10"})", 0, 0, 10},
        {10, R"({"cmd":"dma_trace_dump","count":"3"})", 0, 7, 3},
    };
    for (const TraceCase& c : cases) {
        fill_trace(c.records);
        const auto reply = ask(c.request);
        EXPECT_EQ(reply["total"], static_cast<uint64_t>(c.records)) << c.request;
        EXPECT_EQ(reply["oldest"], c.oldest) << c.request;
        EXPECT_EQ(reply["emitted"], c.emitted) << c.request;
        // A wrong size ends the test here, because the lines below index the first entry of a
        // const array, which must exist.
        ASSERT_EQ(reply["entries"].size(), static_cast<size_t>(c.emitted)) << c.request;
        if (c.emitted > 0) {
            EXPECT_EQ(reply["entries"][0]["seq"], c.first_seq) << c.request;
            EXPECT_EQ(reply["entries"][0]["kind"], "start");
        }
    }
    EXPECT_EQ(debug_test_serve(R"({"cmd":"dma_trace_clear","id":3})"), "{\"id\":3,\"ok\":true}\n");
    // The last case left 10 records, so a total of 0 shows that the clear command also restarts
    // the count.
    EXPECT_EQ(ask(R"({"cmd":"dma_trace_dump"})")["total"], 0);
}

TEST(DebugDmaCdromHistory, NewestAndFrameWindows) {
    dma_debug_clear_cdrom_history();
    // Five transfers get sequence numbers 0 to 4, and each logs one word, 0xA0 + i, by which its
    // entry can be recognised.
    for (uint32_t i = 0; i < 5; ++i) {
        cdrom_dma_history_open(0x1000 * i, 4, 0, 0, 0, 0);
        cdrom_dma_history_word(0xA0 + i);
        cdrom_dma_history_close(0x1000 * i + 16, 0, false);
    }
    // With newest set, a count of 2 picks the last two transfers but still lists them oldest
    // first: 3, then 4.
    const auto newest = ask(R"({"cmd":"dma_cdrom_history","newest":1,"count":2})");
    ASSERT_EQ(newest["emitted"], 2);
    EXPECT_EQ(newest["entries"][0]["seq"], 3);
    EXPECT_EQ(newest["entries"][1]["seq"], 4);
    // Transfer 4 logged 0xA0 + 4 = 0xA4 and nothing more, so the list has exactly one word.
    EXPECT_EQ(newest["entries"][1]["first_words"], nlohmann::json::array({"0x000000A4"}));
    // Without newest the same count starts at the oldest entry.
    const auto oldest = ask(R"({"cmd":"dma_cdrom_history","count":2})");
    EXPECT_EQ(oldest["entries"][0]["seq"], 0);
    // A frame window whose low end is above its high end selects nothing and is no error; total
    // still counts the whole history.
    const auto none = ask(R"({"cmd":"dma_cdrom_history","frame_lo":100,"frame_hi":99})");
    EXPECT_EQ(none["total"], 5);
    EXPECT_EQ(none["emitted"], 0);
    dma_debug_clear_cdrom_history();
}

TEST(DebugDmaCdromHistory, DriveFactsAndCompletion) {
    // An empty drive: its status byte (shell open) differs from its mode register (0).
    cdrom_init(nullptr);
    dma_debug_clear_cdrom_history();
    CdromDebugSnapshot drive{};
    // The expected values are read from the drive itself before the transfers, so the test does
    // not depend on what an empty drive reports.
    cdrom_debug_snapshot(&drive);
    // The completed transfer is written first, so it is entry 0 and the cancelled one entry 1.
    for (const bool completed : {true, false}) {
        cdrom_dma_history_open(0x2000, 4, 0, 0, 0, 0);
        cdrom_dma_history_close(0x2000, 0, completed);
    }
    const auto reply = ask(R"({"cmd":"dma_cdrom_history"})");
    ASSERT_EQ(reply["emitted"], 2);
    char mode[8];
    std::snprintf(mode, sizeof mode, "0x%02X", drive.mode_reg);
    // The reply gives availability as 0 or 1, so the drive's value is reduced to the same form
    // before comparing.
    const unsigned available = drive.sector_available != 0 ? 1u : 0u;
    // Nothing moves the drive between open and close, so the start and end facts must both equal
    // the one snapshot.
    for (const auto& entry : reply["entries"]) {
        EXPECT_EQ(entry["mode"], mode) << "the drive's mode register";
        EXPECT_EQ(entry["sector_available_start"], available);
        EXPECT_EQ(entry["sector_available_end"], available);
        EXPECT_EQ(entry["lba"], drive.last_sector_lba);
        EXPECT_EQ(entry["sector_size"], drive.sector_size);
    }
    EXPECT_EQ(reply["entries"][0]["completed"], 1u);
    EXPECT_EQ(reply["entries"][1]["completed"], 0u) << "a cancelled transfer";
    dma_debug_clear_cdrom_history();
}

TEST(DebugCdromRings, EmptyRingsAndNoSector) {
    cdrom_debug_clear_trace();
    cdrom_debug_clear_sector_history();
    cdrom_debug_clear_command_history();
    // An empty ring must still answer with an empty array, so a client can walk the entries
    // without a special case.
    for (const char* cmd : {"cdrom_trace_dump", "cdrom_sector_history", "cdrom_command_history"}) {
        const auto reply = ask(std::string(R"({"cmd":")") + cmd + R"("})");
        EXPECT_EQ(reply["total"], 0) << cmd;
        EXPECT_EQ(reply["entries"], nlohmann::json::array()) << cmd;
        EXPECT_EQ(reply["emitted"], 0) << cmd;
    }
    // The len in the reply is the number of bytes given, not the 5000 asked for.
    const auto dump = ask(R"({"cmd":"cdrom_sector_dump","len":5000})");
    EXPECT_EQ(dump["len"], 0);
    EXPECT_EQ(dump["hex"], "");
    EXPECT_EQ(debug_test_serve(R"({"cmd":"cdrom_trace_clear","id":2})"),
              "{\"id\":2,\"ok\":true}\n");
}

TEST(DebugSound, EventRingsAndStatistics) {
    // This reply ends with an empty line, unlike the single newline of cdrom_trace_clear, and the
    // exact comparison keeps that difference.
    EXPECT_EQ(debug_test_serve(R"({"cmd":"spu_events_reset","id":4})"),
              "{\"id\":4,\"ok\":true}\n\n");
    const auto events = ask(R"({"cmd":"spu_events","count":0})");
    EXPECT_EQ(events["total"], 0);
    EXPECT_EQ(events["count"], 0);
    const auto stats = ask(R"({"cmd":"audio_stats"})");
    ASSERT_EQ(stats["taps"].size(), 3u);
    EXPECT_EQ(stats["taps"][2]["name"], "host");
    EXPECT_TRUE(stats["out"].contains("correction"));
    EXPECT_TRUE(stats["spu_out"].contains("drops"));
    // Only the type is checked, since the number of audio events is not set up by this test.
    EXPECT_TRUE(ask(R"({"cmd":"audio_events","count":100000})")["events"].is_array());
    const auto voices = ask(R"({"cmd":"spu_voices"})");
    ASSERT_EQ(voices["voices"].size(), 24u);
    EXPECT_EQ(voices["voices"][23]["v"], 23);
    EXPECT_TRUE(ask(R"({"cmd":"spu_status"})").contains("sweep_main"));
    // 524288 is 512 KiB, the size of sound RAM, so this is the first address beyond it.
    const auto ram = ask(R"({"cmd":"spu_ram","addr":524288,"len":4})");
    EXPECT_EQ(ram["len"], 0) << "past the end of sound RAM nothing is copied";
}

// A powered-on port with cleared diagnostics: every counter zero, nothing in flight.
class DebugSioPort : public ::testing::Test {
  protected:
    // Runs before each test of the fixture, so bytes sent by one test cannot show up in the zero
    // counters another compares as whole text.
    void SetUp() override {
        sio_init();
        sio_stats_clear();
    }
};

constexpr uint32_t kSioData = 0x1F801040;
constexpr uint32_t kSioCtrl = 0x1F80104A;
// Bit 0 enables transmission and bit 1 selects the port.
constexpr uint32_t kCtrlTxEnableSelect = 0x0003;

TEST_F(DebugSioPort, StateRegistersAndCounters) {
    char expected[512];
    // The status and receive values are taken from the port; the other fields are fixed text for a
    // port that has done nothing.
    std::snprintf(
        expected, sizeof expected,
        "{\"id\":3,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x0000\","
        "\"sio_rx\":\"0x%02X\",\"pad_buttons\":\"0xFFFF\",\"mc_probes\":0,\"mc_acks\":0,"
        "\"mc_cmds\":0,\"mc_reads\":0,\"mc_read_done\":0,\"mc_last_caller\":\"0x00000000\","
        "\"mc_aborts\":0,\"mc_abort_state\":0,\"mc_abort_ctrl\":\"0x0000\","
        "\"mc_max_state\":0,\"tx_writes\":0,\"tx_gated\":0,\"last_ctrl_on_tx\":\"0x0000\"}\n",
        sio_peek_stat(), sio_peek_rx_data());
    EXPECT_EQ(debug_test_serve(R"({"cmd":"sio_state","id":3})"), expected);
    // Control goes first so that it is in force when the byte is written, which last_ctrl_on_tx
    // then shows. Of the two writes only the data write counts in tx_writes.
    sio_write(kSioCtrl, kCtrlTxEnableSelect);
    sio_write(kSioData, 0x01);
    const auto state = ask(R"({"cmd":"sio_state"})");
    EXPECT_EQ(state["sio_ctrl"], "0x0003");
    EXPECT_EQ(state["tx_writes"], 1);
    EXPECT_EQ(state["last_ctrl_on_tx"], "0x0003");
}

TEST_F(DebugSioPort, ArmAuditIsWrittenInPiecesEndingWithAnEmptyLine) {
    // The three device groups share this zeroed block, so the expected reply differs between them
    // only in the key. The line breaks around the commas are part of the reply.
    const std::string block = "{\"tx_total\":0,\"armed\":0,\"no_ack\":0,\"no_ackirqen\":0,"
                              "\"ctrl_last\":\"0x0000\",\"stat_pre_last\":\"0x0000\","
                              "\"stat_post_last\":\"0x0000\"}";
    EXPECT_EQ(debug_test_serve(R"({"cmd":"sio_arm_audit","id":5})"),
              "{\"id\":5,\"ok\":true,\"countdown_after_last_card\":0,\"by_device\":{\n"
              "\"card\":" +
                  block + "\n,\n\"pad\":" + block + "\n,\n\"none\":" + block + "\n}}\n\n");
}

TEST_F(DebugSioPort, BurstStatsAreZeroWithoutABreakReason) {
    // With no burst run yet there is no reason to name, and the field reads "n/a" instead of being
    // left out.
    EXPECT_EQ(debug_test_serve(R"({"cmd":"sio_burst_stats","id":6})"),
              "{\"id\":6,\"ok\":true,\"calls\":0,\"iters_total\":0,\"iter_max\":0,"
              "\"break_idle\":0,\"break_mode_clear\":0,\"break_capped\":0,\"fires_in_burst\":0,"
              "\"last_iters\":0,\"last_break_reason\":\"n/a\"}\n\n");
}

TEST_F(DebugSioPort, PaceStateIdleAndWithAByteOnTheWire) {
    EXPECT_EQ(debug_test_serve(R"({"cmd":"pace_state","id":7})"),
              "{\"id\":7,\"ok\":true,\"sio_model\":\"cycle_paced\",\"sio_quantum_cycles\":64,"
              "\"timing_active\":0,\"shift_active\":0,\"shift_remaining\":0,\"tx_buffered\":0,"
              "\"ack_active\":0,\"ack_remaining\":0,\"bus_owner\":\"none\",\"bus_byte_index\":0,"
              "\"tx_writes_buffered\":0,\"tx_writes_dropped_busy\":0,"
              "\"tx_writes_dropped_cross_device\":0,\"tx_buffer_promoted\":0,"
              "\"tx_buffer_promoted_during_card\":0,\"pad_byte_processed_in_card_data\":0,"
              "\"cross_device_pad_during_card\":0}\n\n");
    sio_write(kSioCtrl, kCtrlTxEnableSelect);
    sio_write(kSioData, 0x01);
    sio_write(kSioData, 0x42); // buffered behind the byte still shifting
    // No cycles are run between the writes and this request, so the first byte is still shifting
    // and the second still waits in the buffer.
    const auto pace = ask(R"({"cmd":"pace_state"})");
    EXPECT_EQ(pace["timing_active"], 1);
    EXPECT_EQ(pace["shift_active"], 1);
    EXPECT_EQ(pace["shift_remaining"], 1088);
    EXPECT_EQ(pace["tx_buffered"], 1);
    EXPECT_EQ(pace["tx_writes_buffered"], 1);
}

TEST(DebugThreadTraces, ChainTraceIsAlwaysEmpty) {
    // The count of 5 is accepted but has no effect on the reply.
    EXPECT_EQ(debug_test_serve(R"({"cmd":"chain_trace","id":8,"count":5})"),
              "{\"id\":8,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n");
}

} // namespace
