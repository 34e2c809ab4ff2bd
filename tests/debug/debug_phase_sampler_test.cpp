#include "debug/debug_phase_sampler.h"
#include "debug_test_serve.h"

#include "psx/core/psx_dirty_ram.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using nlohmann::json;

class PhaseSampler : public ::testing::Test {
  protected:
    void SetUp() override { phase_sampler_reset_for_test(); }
    void TearDown() override { phase_sampler_reset_for_test(); }

    static json profile(const std::string& args, uint64_t now) {
        debug_reply_buffer_init();
        debug_reply_clear();
        debug_reply_set_open(true);
        phase_profile_reply(1, ("{\"cmd\":\"phase_profile\",\"id\":1" + args + "}").c_str(), now);
        debug_reply_set_open(false);
        return json::parse(std::string(debug_reply_data(), debug_reply_length()));
    }
};

TEST_F(PhaseSampler, ProfileAddsTheWholeSecondsBeforeTheCurrentOne) {
    // Seconds 100 and 101 hold samples; 102 is the current second and is left out.
    const struct {
        uint64_t second;
        int32_t phase;
        bool exc;
        int times;
    } notes[] = {
        {100, PSX_EXEC_PHASE_INTERPRETING, false, 3}, {100, PSX_EXEC_PHASE_GPU_PORT, true, 2},
        {101, PSX_EXEC_PHASE_NESTED_CALL, false, 4},  {101, PSX_EXEC_PHASE_COMPILED, false, 1},
        {101, PSX_EXEC_PHASE_OVERLAY_SHARD, true, 2}, {102, PSX_EXEC_PHASE_INTERPRETING, false, 5},
    };
    for (const auto& n : notes)
        for (int i = 0; i < n.times; ++i)
            phase_sampler_note(n.second, n.phase, n.exc, 0x80010000, 0x80020000);
    const json all = profile(",\"window\":100", 102);
    EXPECT_EQ(all["window_s"], 62);
    EXPECT_EQ(all["samples"], 12);
    EXPECT_EQ(all["interp_samples"], 3);
    EXPECT_EQ(all["gpu_samples"], 2);
    EXPECT_EQ(all["static_samples"], 4);
    EXPECT_EQ(all["native_samples"], 2);
    EXPECT_EQ(all["other_samples"], 1);
    EXPECT_EQ(all["exc_samples"], 4);
    EXPECT_DOUBLE_EQ(all["interp_share"], 0.25);
    EXPECT_EQ(all["samples_total"], 17);
    EXPECT_EQ(all["interp_total"], 8);
    // One second back holds only second 101; a window of 0 is read as 1.
    EXPECT_EQ(profile(",\"window\":0", 102)["samples"], 7);
    EXPECT_EQ(profile("", 102)["window_s"], 10);
    // A bucket reclaimed by a later second no longer counts for the one it held.
    phase_sampler_note(164, PSX_EXEC_PHASE_INTERPRETING, false, 0, 0); // 164 % 64 == 100 % 64
    EXPECT_EQ(profile(",\"window\":62", 102)["samples"], 7);
    const json none = profile("", 5000);
    EXPECT_EQ(none["samples"], 0);
    EXPECT_EQ(none["interp_share"], 0.0);
}

TEST_F(PhaseSampler, HotTablesPickTheirSetAndRankByCount) {
    for (int i = 0; i < 3; ++i)
        phase_sampler_note(1, PSX_EXEC_PHASE_NESTED_CALL, false, 0, 0x80030000);
    phase_sampler_note(1, PSX_EXEC_PHASE_NESTED_CALL, false, 0, 0x80040000);
    phase_sampler_note(1, PSX_EXEC_PHASE_NESTED_CALL, false, 0, 0); // not counted in the table
    for (const char* set : {"static", "sx", "s"}) {
        const json hot = json::parse(debug_test_serve(
            std::string("{\"cmd\":\"phase_hot\",\"id\":2,\"top\":100,\"set\":\"") + set + "\"}"));
        EXPECT_EQ(hot["set"], "static") << set;
        EXPECT_EQ(hot["phase_samples_total"], 5);
        ASSERT_EQ(hot["top"].size(), 2u);
        EXPECT_EQ(hot["top"][0]["addr"], "0x80030000");
        EXPECT_EQ(hot["top"][0]["samples"], 3);
        EXPECT_DOUBLE_EQ(hot["top"][0]["share"], 0.6);
        EXPECT_EQ(hot["top"][1]["addr"], "0x80040000");
    }
    const json one =
        json::parse(debug_test_serve("{\"cmd\":\"phase_hot\",\"set\":\"s\",\"top\":0}"));
    EXPECT_EQ(one["top"].size(), 1u);
    EXPECT_EQ(debug_test_serve("{\"cmd\":\"phase_hot\",\"id\":3}"),
              "{\"id\":3,\"ok\":true,\"set\":\"native\",\"phase_samples_total\":0,"
              "\"hash_drops\":0,\"top\":[]}\n");
    EXPECT_EQ(json::parse(debug_test_serve("{\"cmd\":\"phase_hot\",\"set\":\"x\"}"))["set"],
              "native");
}

TEST(PhotAddTo, CountsProbesAndDrops) {
    static std::atomic<uint32_t> addrs[kPhotSlots];
    static std::atomic<uint64_t> counts[kPhotSlots];
    std::atomic<uint64_t> drops{0};
    for (uint32_t i = 0; i < kPhotSlots; ++i) {
        addrs[i] = 0;
        counts[i] = 0;
    }
    phot_add_to(addrs, counts, &drops, 0);
    // Addresses 4 x 4096 apart share a home slot: the first 16 fill its probe run, the 17th is
    // dropped, and a repeat of the first is counted where it sits.
    constexpr uint32_t kStride = 4 * kPhotSlots;
    for (uint32_t i = 0; i <= kPhotProbe; ++i)
        phot_add_to(addrs, counts, &drops, 0x1000 + i * kStride);
    phot_add_to(addrs, counts, &drops, 0x1000);
    const uint32_t home = (0x1000 / 4) * 2481 % kPhotSlots;
    EXPECT_EQ(addrs[home].load(), 0x1000u);
    EXPECT_EQ(counts[home].load(), 2u);
    EXPECT_EQ(addrs[(home + kPhotProbe - 1) % kPhotSlots].load(), 0x1000 + 15 * kStride);
    EXPECT_EQ(drops.load(), 1u);
    uint32_t used = 0;
    for (uint32_t i = 0; i < kPhotSlots; ++i)
        used += addrs[i] != 0;
    EXPECT_EQ(used, kPhotProbe);
}

} // namespace
