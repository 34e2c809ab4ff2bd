// Replies of the GPU-history, GTE, video-decoder, GP1 and CD-timing commands where this program
// records nothing yet: each answers its own empty format, byte for byte, and the failure texts
// of a missing CPU context or trace ring.
#include "debug/debug_server.h"
#include "debug/debug_trace_rings.h"

#include "debug_test_serve.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The reply is compared as a whole string, so key order, spacing and the closing newlines are part
// of the expectation.
struct Exact {
    const char* request;
    const char* reply;
};

void expect_replies(const Exact* begin, const Exact* end) {
    for (const Exact* c = begin; c != end; ++c)
        EXPECT_EQ(debug_test_serve(c->request), c->reply) << c->request;
}

TEST(GpuVideoCommands, EmptyRingsAnswerTheirFormats) {
    // The rings must exist first: a missing ring answers with an error instead of an empty list,
    // as the gp1 case in the next test shows.
    trace_rings_allocate();
    // Odd arguments show how each command bounds its input. A frame of -1 counts as missing, and
    // an offset of -9 becomes 0, while 12 is kept although nothing is recorded. In mdec_trace the
    // text "0x10" is read as hexadecimal 16, and an upper bound of 99 is lowered to the total of
    // 0.
    const Exact cases[] = {
        {R"({"cmd":"gpu_opcodes","id":1})", "{\"id\":1,\"ok\":true,\"opcodes\":{}}\n"},
        {R"({"cmd":"gpu_frame_dump","id":2,"frame":-1})",
         "{\"id\":2,\"ok\":false,\"error\":\"missing frame\"}\n"},
        {R"({"cmd":"gpu_frame_dump","id":2,"frame":7,"count":0})",
         "{\"id\":2,\"ok\":true,\"frame\":7,\"count\":0,\"max_words\":12,\"entries\":[]}\n"},
        {R"({"cmd":"gte_ring_dump","id":3,"count":-4,"render":7})",
         "{\"id\":3,\"ok\":true,\"total\":0,\"emitted\":0,\"entries\":[]}\n"},
        {R"({"cmd":"gte_intpl_dump","id":4,"offset":-9})",
         "{\"id\":4,\"ok\":true,\"total\":0,\"emitted\":0,\"offset\":0,\"entries\":[]}\n"},
        {R"({"cmd":"gte_intpl_dump","id":4,"offset":12})",
         "{\"id\":4,\"ok\":true,\"total\":0,\"emitted\":0,\"offset\":12,\"entries\":[]}\n"},
        {R"({"cmd":"gte_frame_stats","id":5,"frames":100000})",
         "{\"id\":5,\"ok\":true,\"emitted\":0,\"frames\":[]}\n"},
        {R"({"cmd":"gp1_dump","id":6,"frame_lo":3,"count":0,"newest":0})",
         "{\"id\":6,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
        {R"({"cmd":"mdec_trace","id":7,"seq_lo":"0x10","seq_hi":"99","count":0})",
         "{\"id\":7,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":16,\"seq_hi\":0,\"entries\":[],"
         "\"emitted\":0}\n"},
        {R"({"cmd":"mdec_trace_clear","id":8})", "{\"id\":8,\"ok\":true}\n"},
        {R"({"cmd":"cdrom_timing_dump","id":9,"tail":0})",
         "{\"id\":9,\"ok\":true,\"total\":0,\"entries\":[\n]}\n\n"},
    };
    expect_replies(std::begin(cases), std::end(cases));
}

TEST(GpuVideoCommands, MissingContextOrRing) {
    debug_server_set_cpu(nullptr);
    // Releases this one ring only, so the error can be told apart from the empty reply.
    trace_ring_release(TraceRing::gp1);
    const Exact cases[] = {
        {R"({"cmd":"gte_state","id":1})", "{\"id\":1,\"ok\":false,\"error\":\"no cpu\"}\n"},
        {R"({"cmd":"gp1_dump","id":2})",
         "{\"id\":2,\"ok\":false,\"error\":\"gp1 trace not initialized\"}\n"},
    };
    expect_replies(std::begin(cases), std::end(cases));
    // Brings the released ring back, both for the check below and for tests that run later in the
    // same process.
    trace_rings_allocate();
    EXPECT_EQ(debug_test_serve(R"({"cmd":"gp1_dump","id":3})"),
              "{\"id\":3,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n");
}

} // namespace
