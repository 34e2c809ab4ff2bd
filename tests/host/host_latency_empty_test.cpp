// The latency ring before any frame was opened (a process of its own: the ring is never cleared).
#include "host/host_latency.h"

#include <gtest/gtest.h>

#include <string>

TEST(LatencyRingEmpty, MarksDoNothingAndTheTextsAreEmpty) {
    latency_ring_mark(1);
    latency_ring_mark(2);
    latency_ring_restamp_input();
    char buf[2048];
    latency_ring_dump_json(buf, sizeof buf, 0);
    EXPECT_STREQ(buf, "[]");
    const int n = latency_ring_summary_json(buf, sizeof buf, 0);
    const std::string metric =
        "{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,\"p95_us\":0.0,\"n\":0}";
    const std::string want =
        "{\"backend\":\"\",\"present_mode\":0,\"frames\":0,\"frame_period\":" + metric +
        ",\"input_to_swap\":" + metric + ",\"swap_block\":" + metric +
        ",\"input_to_paced\":" + metric + "}";
    EXPECT_EQ(buf, want);
    EXPECT_EQ(n, static_cast<int>(want.size()));
    EXPECT_EQ(latency_ring_head(), 0u);
}
