// The latency ring on a scripted clock (microsecond ticks).
#include "host/host_latency.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Every time these tests see comes from this variable: frame() moves it to each stamp, and the
// ring reads it through fake_clock. Neither it nor the ring is put back between tests, so each
// test starts its frames later than the current value and reads the head instead of assuming frame
// 0.
uint64_t g_now = 1'000'000;
uint64_t fake_clock() {
    return g_now;
}

class LatencyRing : public testing::Test {
  protected:
    // A million ticks per second makes one tick one microsecond, so offsets given to frame()
    // appear unscaled in the texts.
    void SetUp() override { latency_ring_set_clock(fake_clock, 1'000'000); }
    void TearDown() override { latency_ring_set_clock(nullptr, 0); }

    // Opens a frame at `input` with the given offsets (0: not stamped).
    static void frame(uint64_t input, uint64_t paced, uint64_t swap_begin, uint64_t swap_end) {
        // The clock is left at the last stamp taken, so a caller that adds to g_now opens its next
        // frame after this one. For example frame(base, 0, 400, 500) skips mark 1 and takes mark 2
        // at base + 400 and mark 3 at base + 500.
        g_now = input;
        latency_ring_frame_begin();
        const uint64_t stamps[3] = {paced, swap_begin, swap_end};
        for (int mark = 1; mark <= 3; ++mark) {
            if (stamps[mark - 1] == 0) continue;
            g_now = input + stamps[mark - 1];
            latency_ring_mark(mark);
        }
    }
    static std::string summary(int window) {
        std::vector<char> buf(4096);
        latency_ring_summary_json(buf.data(), static_cast<int>(buf.size()), window);
        return buf.data();
    }
    static std::string metric(const std::string& text, const char* name) {
        // A metric's object has no nested braces, so the first closing brace ends it. A missing
        // name gives an empty string, which fails the comparison instead of throwing.
        const size_t at = text.find(std::string("\"") + name + "\":{");
        return at == std::string::npos ? "" : text.substr(at, text.find('}', at) - at + 1);
    }
};

TEST_F(LatencyRing, PercentilesOfTwentyValuesAndOfOne) {
    // Twenty frames whose input-to-swap spans are 1..20 µs in scrambled order.
    const int order[20] = {7, 3, 19, 1, 12, 20, 5, 15, 9, 2, 18, 11, 4, 16, 8, 14, 6, 17, 10, 13};
    uint64_t t = g_now + 1'000'000;
    // A period needs the input time of the frame before. This extra frame lies outside the window
    // of 20 but lets all 20 frames in it have a period.
    frame(t, 0, 0, 0); // the previous frame of the window's first
    t += 1000;
    for (int v : order) {
        frame(t, 0, static_cast<uint64_t>(v), 0);
        t += 1000;
    }
    const std::string text = summary(20);
    // The values sum to 210, so the mean is 10.5. In sorted order the median is the upper of the
    // two middle values, 11, and the 95th percentile is the last, 20.
    EXPECT_EQ(metric(text, "input_to_swap"),
              "\"input_to_swap\":{\"mean_us\":10.5,\"min_us\":1.0,\"max_us\":20.0,\"p50_us\":11.0,"
              "\"p95_us\":20.0,\"n\":20}");
    EXPECT_EQ(metric(text, "frame_period"),
              "\"frame_period\":{\"mean_us\":1000.0,\"min_us\":1000.0,\"max_us\":1000.0,\"p50_us\":"
              "1000.0,\"p95_us\":1000.0,\"n\":20}");
    // A window of one frame: every statistic is that frame's value.
    frame(t, 250, 0, 0);
    EXPECT_EQ(metric(summary(1), "input_to_paced"),
              "\"input_to_paced\":{\"mean_us\":250.0,\"min_us\":250.0,\"max_us\":250.0,\"p50_us\":"
              "250.0,\"p95_us\":250.0,\"n\":1}");
}

TEST_F(LatencyRing, UnstampedMarksAreLeftOutAndDumpedAsMinusOne) {
    // The head is the number the next frame will get, so the two frames below are head and head +
    // 1.
    const uint64_t head = latency_ring_head();
    const uint64_t base = g_now + 5'000'000;
    frame(base, 0, 400, 500);        // never paced
    frame(base + 10'000, 100, 0, 0); // never swapped
    char buf[1024];
    latency_ring_dump_json(buf, sizeof buf, 2);
    // Times count from the input of the oldest dumped frame: the second frame opens at 10000 and
    // is paced 100 later, at 10100.
    const std::string want =
        "[{\"f\":" + std::to_string(head) +
        ",\"input\":0.0,\"paced\":-1.0,\"swap_begin\":400.0,\"swap_end\":500.0},{\"f\":" +
        std::to_string(head + 1) +
        ",\"input\":10000.0,\"paced\":10100.0,\"swap_begin\":-1.0,\"swap_end\":-1.0}]";
    EXPECT_EQ(std::string(buf), want);
    const std::string text = summary(2);
    // A span counts only when both of its ends were stamped: only the second frame was paced, and
    // only the first has both swap marks.
    EXPECT_NE(metric(text, "input_to_paced").find("\"n\":1}"), std::string::npos) << text;
    EXPECT_NE(metric(text, "swap_block").find("\"n\":1}"), std::string::npos) << text;
}

TEST_F(LatencyRing, OtherMarksAndTheRestampTouchOnlyTheNewestRecord) {
    frame(g_now + 1'000'000, 0, 0, 0);
    g_now += 30;
    latency_ring_mark(0);
    latency_ring_mark(4);
    // The restamp moves the input 30 ticks on. The swap mark 20 ticks later then reads 20.0;
    // without the restamp it would read 50.0.
    latency_ring_restamp_input();
    g_now += 20;
    latency_ring_mark(2);
    char buf[256];
    latency_ring_dump_json(buf, sizeof buf, 1);
    EXPECT_NE(std::string(buf).find("\"input\":0.0,\"paced\":-1.0,\"swap_begin\":20.0,"),
              std::string::npos)
        << buf;
}

TEST_F(LatencyRing, AWindowBeyondTheRingSkipsReusedSlots) {
    // Ten frames more than the ring holds, so every slot has been reused whatever the earlier
    // tests left.
    for (uint64_t i = 0; i < kLatencyRingCapacity + 10; ++i)
        frame(g_now + 100, 0, 0, 0);
    const uint64_t head = latency_ring_head();
    std::vector<char> buf(1 << 20);
    latency_ring_dump_json(buf.data(), static_cast<int>(buf.size()), 5000);
    const std::string text = buf.data();
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // oldest frame still held comes first.
    EXPECT_EQ(text.rfind("[{\"f\":" + std::to_string(head - kLatencyRingCapacity) + ",", 0), 0u)
        << text.substr(0, 40);
    size_t records = 0;
    for (size_t at = text.find("{\"f\""); at != std::string::npos; at = text.find("{\"f\"", at + 1))
        ++records;
    EXPECT_EQ(records, kLatencyRingCapacity);
    // The oldest frame held has lost its predecessor, so it adds no period.
    EXPECT_NE(metric(summary(5000), "frame_period").find("\"n\":4095}"), std::string::npos);
}

TEST_F(LatencyRing, BoundedTextsAreCutButMeasuredWhole) {
    for (int i = 0; i < 40; ++i)
        frame(g_now + 16'000, 2'000, 3'000, 3'500);
    std::vector<char> whole(8192);
    const int full = latency_ring_summary_json(whole.data(), static_cast<int>(whole.size()), 40);
    EXPECT_EQ(full, static_cast<int>(std::strlen(whole.data())));
    // A null buffer of size 0 only measures the text.
    EXPECT_EQ(latency_ring_summary_json(nullptr, 0, 40), full);
    char small[50];
    // The answer stays the full length although only 49 characters and the terminator fit.
    EXPECT_EQ(latency_ring_summary_json(small, sizeof small, 40), full);
    EXPECT_EQ(std::strlen(small), sizeof small - 1);
    EXPECT_EQ(std::string(whole.data()).substr(0, sizeof small - 1), small);

    // A dump into a short buffer still closes its array.
    char dump[400];
    // Unlike the summary, the dump answers with the length it really wrote.
    const int needed = latency_ring_dump_json(dump, sizeof dump, 40);
    const std::string text = dump;
    EXPECT_EQ(text.back(), ']');
    EXPECT_EQ(needed, static_cast<int>(text.size()));
    EXPECT_LT(text.size(), sizeof dump);
}

TEST_F(LatencyRing, TheBackendLabelKeepsFifteenCharacters) {
    latency_ring_set_backend("abcdefghijklmnopqrst");
    // A null label leaves the earlier one in place.
    latency_ring_set_backend(nullptr);
    latency_ring_set_present_mode(-1);
    EXPECT_EQ(summary(1).rfind("{\"backend\":\"abcdefghijklmno\",\"present_mode\":-1,", 0), 0u);
    // The label and the mode outlive the test, so plain values are put back.
    latency_ring_set_backend("software");
    latency_ring_set_present_mode(0);
}

} // namespace
