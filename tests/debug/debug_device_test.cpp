// Ring selection of the DMA trace dumps, on rings filled through their own writers.
#include "debug/debug_requests.h"

#include "psx/core/psx_dma_trace.h"

#include "debug_test_serve.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

nlohmann::json ask(const std::string& line) {
    return nlohmann::json::parse(debug_test_serve(line));
}

void fill_trace(int records) {
    dma_debug_clear_trace();
    for (int i = 0; i < records; ++i) {
        DmaTraceRecord r{};
        r.kind = PSX_DMA_TRACE_KIND_START;
        r.channel = 2;
        dma_trace_push(r);
    }
}

struct TraceCase {
    int records;
    const char* request;
    uint64_t oldest;
    uint64_t first_seq; // of the first entry, when any
    int emitted;
};

TEST(DebugDmaTrace, PagesTheNewestRecordsOldestFirst) {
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
        ASSERT_EQ(reply["entries"].size(), static_cast<size_t>(c.emitted)) << c.request;
        if (c.emitted > 0) {
            EXPECT_EQ(reply["entries"][0]["seq"], c.first_seq) << c.request;
            EXPECT_EQ(reply["entries"][0]["kind"], "start");
        }
    }
    EXPECT_EQ(debug_test_serve(R"({"cmd":"dma_trace_clear","id":3})"), "{\"id\":3,\"ok\":true}\n");
    EXPECT_EQ(ask(R"({"cmd":"dma_trace_dump"})")["total"], 0);
}

TEST(DebugDmaCdromHistory, NewestAndFrameWindows) {
    dma_debug_clear_cdrom_history();
    for (uint32_t i = 0; i < 5; ++i) {
        cdrom_dma_history_open(0x1000 * i, 4, 0, 0, 0, 0);
        cdrom_dma_history_word(0xA0 + i);
        cdrom_dma_history_close(0x1000 * i + 16, 0, false);
    }
    const auto newest = ask(R"({"cmd":"dma_cdrom_history","newest":1,"count":2})");
    ASSERT_EQ(newest["emitted"], 2);
    EXPECT_EQ(newest["entries"][0]["seq"], 3);
    EXPECT_EQ(newest["entries"][1]["seq"], 4);
    EXPECT_EQ(newest["entries"][1]["first_words"], nlohmann::json::array({"0x000000A4"}));
    const auto oldest = ask(R"({"cmd":"dma_cdrom_history","count":2})");
    EXPECT_EQ(oldest["entries"][0]["seq"], 0);
    const auto none = ask(R"({"cmd":"dma_cdrom_history","frame_lo":100,"frame_hi":99})");
    EXPECT_EQ(none["total"], 5);
    EXPECT_EQ(none["emitted"], 0);
    dma_debug_clear_cdrom_history();
}

} // namespace
