// The launch timing ring and the named counters.
#include "mods/api/mod_counters.h"
#include "mods/mod_launch_timing.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace FenwarpV4;

namespace {

// The buffer has room for a full ring and is then cut to the number of entries the snapshot
// returned.
std::vector<HostLaunchTimingEntry> entries(HostLaunchTimingRing& ring) {
    std::vector<HostLaunchTimingEntry> out(kLaunchTimingRingSlots);
    out.resize(
        host_launch_timing_snapshot(out.data(), kLaunchTimingRingSlots, nullptr, nullptr, ring));
    return out;
}

// A ring holds 256 entries, so 300 scopes overwrite the first 44 and leave the sequence numbers 45
// to 300.
TEST(LaunchTiming, SnapshotKeepsTheNewestAndCountsTheOverwritten) {
    struct Case {
        uint32_t capacity;
        uint32_t count;
        uint64_t first_seq;
    };
    HostLaunchTimingRing ring;
    // The loop body is one declaration, so each turn opens and closes a scope and records one
    // entry.
    for (int i = 0; i < 300; ++i)
        HostLaunchTimingScope scope(kLaunchCommit, {}, {}, ring);
    // The capacity picks the newest entries: 10 gives 291 to 300, and 1,000 gives all 256 from 45
    // on. The totals do not depend on it, even at 0.
    for (const Case c : {Case{10, 10, 291}, Case{0, 0, 0}, Case{1000, 256, 45}}) {
        // The extra element keeps the pointer non-null at capacity 0, so that case stays apart
        // from the null buffer tested below.
        std::vector<HostLaunchTimingEntry> out(c.capacity + 1);
        uint64_t total = 0;
        uint64_t overwritten = 0;
        const uint32_t n =
            host_launch_timing_snapshot(out.data(), c.capacity, &total, &overwritten, ring);
        EXPECT_EQ(n, c.count) << c.capacity;
        EXPECT_EQ(total, 300u);
        EXPECT_EQ(overwritten, 44u);
        if (n > 0) {
            EXPECT_EQ(out[0].seq, c.first_seq);
            EXPECT_EQ(out[n - 1].seq, 300u) << "oldest first, newest last";
        }
    }
    uint64_t total = 0;
    EXPECT_EQ(host_launch_timing_snapshot(nullptr, 10, &total, nullptr, ring), 0u);
    EXPECT_EQ(total, 300u);
}

// Fixes the numbers as well as the names: 15 is the last known stage, and 16 is the first that
// gives "unknown".
TEST(LaunchTiming, StageNames) {
    EXPECT_STREQ(host_launch_timing_stage_name(0), "provider_commit");
    EXPECT_STREQ(host_launch_timing_stage_name(10), "build_disc_index");
    EXPECT_STREQ(host_launch_timing_stage_name(15), "provider_netplay_commit");
    EXPECT_STREQ(host_launch_timing_stage_name(16), "unknown");
    EXPECT_STREQ(host_launch_timing_stage_name(0xFFFFFFFF), "unknown");
}

TEST(LaunchTiming, LabelsAreCutAt63Bytes) {
    struct Case {
        size_t package;
        size_t feature;
        uint8_t truncated;
    };
    // 63 bytes just fit and 64 lose one. Both labels share one flag, so the overlong feature sets
    // it although its package is empty.
    for (const Case c : {Case{63, 0, 0}, Case{64, 0, 1}, Case{0, 200, 1}, Case{10, 10, 0}}) {
        HostLaunchTimingRing ring;
        {
            HostLaunchTimingScope scope(kLaunchPluginCallback, std::string(c.package, 'p'),
                                        std::string(c.feature, 'f'), ring);
            scope.mark_ok();
        }
        const auto out = entries(ring);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(std::string(out[0].package), std::string(std::min<size_t>(c.package, 63), 'p'));
        EXPECT_EQ(std::string(out[0].feature), std::string(std::min<size_t>(c.feature, 63), 'f'));
        EXPECT_EQ(out[0].labels_truncated, c.truncated) << c.package << "/" << c.feature;
        EXPECT_EQ(out[0].ok, 1u);
        EXPECT_EQ(out[0].stage, kLaunchPluginCallback);
    }
}

// The parent is the innermost scope still open on the same thread and in the same ring; without
// one the parent id is 0.
TEST(LaunchTiming, NestedScopesNameTheirParentInTheSameRingOnly) {
    HostLaunchTimingRing ring;
    HostLaunchTimingRing other;
    {
        HostLaunchTimingScope outer(kLaunchRuntimeCommit, {}, {}, ring);
        {
            HostLaunchTimingScope inner(kLaunchCommit, {}, {}, ring);
            HostLaunchTimingScope elsewhere(kLaunchResolve, {}, {}, other);
            // Runs while outer and inner are open on the main thread, and is joined before they
            // close, so its entry comes first and must not take either as its parent.
            std::thread([&] {
                HostLaunchTimingScope threaded(kLaunchDiscHash, {}, {}, ring);
            }).join();
        }
        HostLaunchTimingScope sibling(kLaunchSaveState, {}, {}, ring);
    }
    const auto out = entries(ring);
    ASSERT_EQ(out.size(), 4u);
    // Completion order: the thread's scope, inner, sibling, outer.
    EXPECT_EQ(out[0].stage, kLaunchDiscHash);
    EXPECT_EQ(out[0].parent_id, 0u) << "another thread";
    EXPECT_EQ(out[1].stage, kLaunchCommit);
    EXPECT_EQ(out[1].parent_id, 1u);
    EXPECT_EQ(out[2].stage, kLaunchSaveState);
    EXPECT_EQ(out[2].parent_id, 1u) << "the closed inner scope is no longer current";
    // Ids are given out when a scope opens, entries are written when it closes. The outer scope
    // therefore has id 1 but stands last.
    EXPECT_EQ(out[3].scope_id, 1u);
    EXPECT_EQ(out[3].parent_id, 0u);
    EXPECT_EQ(entries(other)[0].parent_id, 0u) << "a scope of another ring is no parent";
    EXPECT_EQ(out[3].ok, 0u) << "not marked";
}

TEST(ModCounters, NamesBeyond128GoToTheOverflow) {
    // The counters belong to the process, so values from other tests have to go first.
    mod_counters_reset();
    psx_mod_counter_add("b", 2);
    psx_mod_counter_add("a", 1);
    psx_mod_counter_add("b", 3);
    // A null or empty name is dropped altogether: these amounts appear neither in the snapshot nor
    // in the overflow, which ends at exactly 7.
    psx_mod_counter_add(nullptr, 9);
    psx_mod_counter_add("", 9);
    auto counters = mod_counters_snapshot();
    ASSERT_EQ(counters.size(), 2u);
    // The snapshot is sorted by name, since "b" was added first. Its value is 2 + 3 = 5.
    EXPECT_EQ(counters[0].name, "a");
    EXPECT_EQ(counters[1].value, 5u);
    // Starts from the two names in use and adds 126 more, n2 to n127, which fills the table.
    for (size_t i = counters.size(); i < kModCounterCapacity; ++i)
        psx_mod_counter_add(("n" + std::to_string(i)).c_str(), 1);
    // The overflow adds up amounts, not names: this one call accounts for the whole 7.
    psx_mod_counter_add("one.too.many", 7);
    psx_mod_counter_add("b", 1);
    counters = mod_counters_snapshot();
    EXPECT_EQ(counters.size(), kModCounterCapacity);
    EXPECT_EQ(mod_counters_overflow(), 7u);
    EXPECT_EQ(counters[1].value, 6u) << "existing names still count";
}

} // namespace
