/*
 * Checks the freeze watchdog from its pure decisions outwards: the verdict on a window of samples,
 * the function count, the dump policy, the sample ring, the JSON texts, and finally ticks and
 * dumps that write real files. The decisions take plain samples and callbacks, so fake movie and
 * profiler functions replace a running guest. The later tests work on process-wide state, such as
 * the guest's function address, the last kind and the dump sequence, so they reset it, put it
 * back, or compare with a value read beforehand.
 */
#include "debug/debug_freeze_dump.h"
#include "debug/debug_freeze_watchdog.h"
#include "host_base/host_frame_count.h"
#include "psx/core/psx_dispatch.h"
#include "psx/gpu/gpu.h"
#include "psx/trace/debug_crash.h"
#include "psx/trace/debug_report_text.h"
#include "psx_guest_calls.h"

#include "support/diag_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// ---- Classification ----

bool movie_active(unsigned) {
    return true;
}
bool movie_idle(unsigned) {
    return false;
}

unsigned s_asked_frames = 0;
bool movie_note(unsigned frames) {
    s_asked_frames = frames;
    return false;
}

// A window whose frame goes from 100 to 100 + frames, with `reentries` blocks over it; `still`
// keeps function, store and interpreter count the same in every sample; `gpu_words` command words
// reach the GPU over it.
std::vector<WedgeWindowSample> window(uint64_t frames, uint64_t reentries, bool still,
                                      uint64_t gpu_words = 0) {
    std::vector<WedgeWindowSample> w(kWedgeWindow);
    for (unsigned i = 0; i < kWedgeWindow; ++i) {
        const bool last = i + 1 == kWedgeWindow;
        // The last sample takes the full count directly, because frames * i / kWedgeWindow stops
        // short of it at the last index. Earlier samples are rounded down; with frames 0 the whole
        // window stays at 100.
        w[i].frame = 100 + (last ? frames : frames * i / kWedgeWindow);
        w[i].exc_reentry_blocks = 5 + (last ? reentries : 0);
        w[i].dirty_insns = still ? 7 : 7 + i;
        w[i].cur_fn = 0x80010000u;
        w[i].store_pc = 0x80020000u;
        // Starts from 3000 rather than 0, so a verdict that looked at the total instead of its
        // growth would take a silent GPU for a drawing one.
        w[i].gpu_words = 3000 + (last ? gpu_words : 0);
    }
    return w;
}

TEST(FreezeClassify, KindsOfWindows) {
    const struct {
        const char* what;
        uint64_t frames;
        uint64_t reentries;
        bool still;
        // -1 means unknown and does not excuse a still window. Up to eight functions still pass
        // for a loop; the ninth rules a spin out.
        int distinct;
        bool (*movie)(unsigned);
        int kind;
        // Rows that leave this out describe a silent GPU. One word over the window is enough to
        // turn a spin verdict into none.
        uint64_t gpu_words = 0;
    } rows[] = {
        {"no frame advanced", 0, 0, false, -1, movie_idle, kWedgeHardFreeze},
        {"exactly 20,000 re-entries a frame", 10, 200000, false, -1, movie_idle, kWedgeNone},
        {"20,001 a frame", 10, 200010, false, -1, movie_idle, kWedgeReentryStorm},
        {"integer division keeps 20,000", 10, 200009, false, -1, movie_idle, kWedgeNone},
        {"nine frames", 9, 0, false, -1, movie_idle, kWedgeSlowFrames},
        {"nine frames of a still guest that draws", 9, 0, true, -1, movie_idle, kWedgeSlowFrames,
         500},
        {"ten frames", 10, 0, false, -1, movie_idle, kWedgeNone},
        {"a still window, diversity unknown", 60, 0, true, -1, movie_idle, kWedgeSpinFreeze},
        {"a still window through eight functions", 60, 0, true, 8, movie_idle, kWedgeSpinFreeze},
        {"a still window through nine functions", 60, 0, true, 9, movie_idle, kWedgeNone},
        {"a still window during a movie", 60, 0, true, -1, movie_active, kWedgeNone},
        // A guest that waits for VBlank in one loop is found there at every tick, but it leaves
        // the loop to draw each frame: the GPU hears from it.
        {"a still window while the guest draws", 60, 0, true, -1, movie_idle, kWedgeNone, 1},
        {"a still window through eight functions while the guest draws", 60, 0, true, 8, movie_idle,
         kWedgeNone, 4000},
        {"a moving window", 60, 0, false, -1, movie_idle, kWedgeNone},
    };
    for (const auto& r : rows) {
        const auto w = window(r.frames, r.reentries, r.still, r.gpu_words);
        EXPECT_EQ(freeze_wedge_classify(w.data(), kWedgeWindow, r.distinct, r.movie), r.kind)
            << r.what;
    }
    // A frame counter that went backwards is no progress either; re-entries that went down count 0.
    auto back = window(10, 0, false);
    // The first sample is at 100, so an unsigned 50 - 100 would wrap to a huge number and pass for
    // fast progress. The re-entry count below drops from 5 to 0 and would wrap into a storm in the
    // same way.
    back.back().frame = 50;
    EXPECT_EQ(freeze_wedge_classify(back.data(), kWedgeWindow, -1, movie_idle), kWedgeHardFreeze);
    auto fewer = window(10, 0, false);
    fewer.back().exc_reentry_blocks = 0;
    EXPECT_EQ(freeze_wedge_classify(fewer.data(), kWedgeWindow, -1, movie_idle), kWedgeNone);
    // The decoder is asked about the window's frames plus one.
    const auto still = window(60, 0, true);
    // A still, silent window is used because its verdict depends on the movie answer, so the query
    // has to be made. Its frames run from 100 to 160, hence 60 + 1 = 61.
    freeze_wedge_classify(still.data(), kWedgeWindow, -1, movie_note);
    EXPECT_EQ(s_asked_frames, 61u);
}

TEST(FreezeClassify, KindNames) {
    // The numbers are spelled out, which also pins the values that dump files carry as wedge_kind.
    // Numbers on either side of 1 to 5 get a printable name, not a null pointer.
    const std::pair<uint32_t, const char*> names[] = {
        {1, "hard_freeze"}, {2, "reentry_storm"}, {3, "slow_frames"}, {4, "fatal"},
        {5, "spin_freeze"}, {0, "unknown"},       {6, "unknown"},
    };
    for (const auto& [kind, name] : names)
        EXPECT_STREQ(freeze_wedge_kind_name(kind), name);
}

// ---- Function diversity over a fake profiler ----

struct FakeSample {
    uint32_t fn;
    int in_exception;
};
std::vector<FakeSample> s_profile;
int s_profile_reads = 0;

// Plays the profiler, with the index in s_profile as the sequence number. A number past the end
// answers false, as a sample that is no longer held would, and leaves the outputs untouched.
// Refused reads are counted too, so s_profile_reads shows how far a walk went.
bool fake_sample(uint64_t seq, uint32_t* fn, int* in_exception) {
    ++s_profile_reads;
    if (seq >= s_profile.size()) return false;
    *fn = s_profile[seq].fn;
    *in_exception = s_profile[seq].in_exception;
    return true;
}

TEST(FreezeDiversity, CountsDistinctFunctionsOutsideTheHandler) {
    s_profile.clear();
    for (uint32_t i = 0; i < 20; ++i)
        s_profile.push_back({0x80010000u + 4 * (i % 3), 0});
    EXPECT_EQ(freeze_window_fn_diversity(0, 20, 0, fake_sample), 3);
    // Samples inside the handler are skipped; all skipped is "unknown".
    for (auto& s : s_profile)
        s.in_exception = 1;
    EXPECT_EQ(freeze_window_fn_diversity(0, 20, 0, fake_sample), -1);
    // Nine distinct functions end the walk at once.
    s_profile.clear();
    for (uint32_t i = 0; i < 40; ++i)
        s_profile.push_back({0x80010000u + 4 * i, 0});
    s_profile_reads = 0;
    // Eight is the most a spin allows, so the ninth function settles the verdict and the other 31
    // samples need not be read.
    EXPECT_EQ(freeze_window_fn_diversity(0, 40, 0, fake_sample), 9);
    EXPECT_EQ(s_profile_reads, 9);
    // The walk starts at the oldest sample still held and stops before `to`.
    s_profile_reads = 0;
    // The range asks for 0 to 9 but the oldest sample held is 6, so samples 6, 7, 8 and 9 are
    // read, each with its own function.
    EXPECT_EQ(freeze_window_fn_diversity(0, 10, 6, fake_sample), 4);
    EXPECT_EQ(s_profile_reads, 4);
    EXPECT_EQ(freeze_window_fn_diversity(10, 10, 0, fake_sample), -1);
    // Samples no longer held are not usable.
    EXPECT_EQ(freeze_window_fn_diversity(100, 110, 0, fake_sample), -1);
}

// ---- Dump policy ----

TEST(FreezePolicy, OneDumpPerGroupAndEpisodes) {
    // A zeroed policy is a valid start. Hard freezes form one group; re-entry storms, slow frames
    // and spins form the other. freeze_dump_policy_observe answers 1 when a dump is wanted, and
    // the caller must then report how it went, since that result decides whether the group is
    // finished.
    FreezeDumpPolicy p{};
    // (kind, fatal, wanted dump, dump written) per tick.
    const struct {
        int kind;
        int fatal;
        int want;
        int written;
    } ticks[] = {
        {0, 0, 0, 0}, {3, 0, 1, 1}, // slow frames open an episode and dump the other group
        {3, 0, 0, 0},               // the same episode asks nothing more
        {5, 0, 0, 0}, {1, 0, 1, 1}, // a hard freeze inside it still dumps its own group
        {1, 0, 0, 0},
    };
    for (const auto& t : ticks) {
        EXPECT_EQ(freeze_dump_policy_observe(&p, t.kind, t.fatal), t.want) << t.kind;
        if (t.want) freeze_dump_policy_record_result(&p, t.written);
    }
    EXPECT_EQ(p.dumps_written, 2u);
    EXPECT_EQ(p.episode_active, 1u);
    // Nineteen clear ticks keep the episode; the twentieth closes it.
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(freeze_dump_policy_observe(&p, 0, 0), 0);
    EXPECT_EQ(p.episode_active, 1u);
    EXPECT_EQ(p.clear_streak, 19u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 0, 0), 0);
    EXPECT_EQ(p.episode_active, 0u);
    // Closing also clears the streak, so the next episode needs twenty clear ticks of its own.
    EXPECT_EQ(p.clear_streak, 0u);
    // A second hard freeze and a second slow phase are suppressed.
    EXPECT_EQ(freeze_dump_policy_observe(&p, 1, 0), 0);
    EXPECT_EQ(p.events_suppressed, 1u);
    for (int i = 0; i < 20; ++i)
        freeze_dump_policy_observe(&p, 0, 0);
    // A re-entry storm finds its group already used by the slow-frames dump above, because the
    // kinds of a group share one dump.
    EXPECT_EQ(freeze_dump_policy_observe(&p, 2, 0), 0);
    EXPECT_EQ(p.events_suppressed, 2u);
    EXPECT_EQ(p.dumps_written, 2u);
}

TEST(FreezePolicy, AClearTickInsideTheStreakRestartsIt) {
    FreezeDumpPolicy p{};
    ASSERT_EQ(freeze_dump_policy_observe(&p, 3, 0), 1);
    freeze_dump_policy_record_result(&p, 1);
    // Ten clear ticks here and nineteen below make 29, more than the twenty that close an episode.
    // It stays open because the detection in between sets the streak back to 0.
    for (int i = 0; i < 10; ++i)
        freeze_dump_policy_observe(&p, 0, 0);
    freeze_dump_policy_observe(&p, 3, 0);
    EXPECT_EQ(p.clear_streak, 0u);
    for (int i = 0; i < 19; ++i)
        freeze_dump_policy_observe(&p, 0, 0);
    EXPECT_EQ(p.episode_active, 1u);
}

TEST(FreezePolicy, ThreeFailedDumpsCloseTheGroup) {
    FreezeDumpPolicy p{};
    // A failed write does not use up the group's dump, but the tries are bounded: without a limit,
    // a folder that cannot be written would lead to another attempt on each new detection.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_EQ(freeze_dump_policy_observe(&p, 1, 0), 1) << attempt;
        freeze_dump_policy_record_result(&p, 0);
        // A failure closes the episode, so the next detection tries again.
        EXPECT_EQ(p.episode_active, 0u);
        EXPECT_EQ(p.pending_group, 0u);
    }
    EXPECT_EQ(p.dumps_failed, 3u);
    EXPECT_EQ(p.failures_hard, 3u);
    EXPECT_EQ(p.done_hard, 1u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 1, 0), 0);
    EXPECT_EQ(p.events_suppressed, 1u);
    // The other group is untouched.
    EXPECT_EQ(p.done_other, 0u);
    for (int i = 0; i < 20; ++i)
        freeze_dump_policy_observe(&p, 0, 0);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 5, 0), 1);
}

// A fatal stop writes through freeze_heartbeat_fatal_dump, so the policy asks for nothing whether
// it arrives as the flag or as kind 4. Kind 9 is not a known kind, and both functions accept a
// null policy.
TEST(FreezePolicy, FatalUnknownAndMissingAskNothing) {
    FreezeDumpPolicy p{};
    EXPECT_EQ(freeze_dump_policy_observe(&p, 1, 1), 0);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 4, 0), 0);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 9, 0), 0);
    EXPECT_EQ(freeze_dump_policy_observe(nullptr, 1, 0), 0);
    EXPECT_EQ(p.episode_active, 0u);
    freeze_dump_policy_record_result(&p, 1); // nothing pending: nothing counted
    freeze_dump_policy_record_result(nullptr, 1);
    EXPECT_EQ(p.dumps_written, 0u);
}

// ---- The sample ring ----

HeartbeatSample sample_of_frame(uint64_t frame) {
    // The extremes, -1 and all bits set, would not survive a field that loses its sign or is cut
    // to a smaller width on its way through the ring.
    HeartbeatSample s{};
    s.frame = frame;
    s.wall = -1;
    s.cur_fn = 0xFFFFFFFFu;
    s.t1_irq_fired = ~uint64_t{0};
    return s;
}

TEST(HeartbeatRingOrder, ListsTheNewestSamplesOldestFirstAlsoAfterAPause) {
    static HeartbeatRing ring;
    static HeartbeatSample out[kHeartbeatRingSize];
    for (uint64_t f = 0; f < 5; ++f)
        ring.push(sample_of_frame(f));
    ASSERT_EQ(ring.list(out), 5u);
    EXPECT_EQ(out[0].frame, 0u);
    EXPECT_EQ(out[4].frame, 4u);
    // After 70 pushes into 64 slots, frames 0 to 5 are overwritten, so the list runs from 6 to 69.
    for (uint64_t f = 5; f < 70; ++f)
        ring.push(sample_of_frame(f));
    ASSERT_EQ(ring.list(out), kHeartbeatRingSize);
    EXPECT_EQ(out[0].frame, 6u);
    EXPECT_EQ(out[63].frame, 69u);
    // Every field comes back as it went in.
    EXPECT_EQ(out[63].wall, -1);
    EXPECT_EQ(out[63].cur_fn, 0xFFFFFFFFu);
    EXPECT_EQ(out[63].t1_irq_fired, ~uint64_t{0});
    // A pause forgets the samples while the head moves on: only those taken since are listed.
    ring.reset_count();
    EXPECT_EQ(ring.list(out), 0u);
    for (uint64_t f = 100; f < 103; ++f)
        ring.push(sample_of_frame(f));
    ASSERT_EQ(ring.list(out), 3u);
    EXPECT_EQ(out[0].frame, 100u);
    EXPECT_EQ(out[2].frame, 102u);
}

// ---- Texts ----

TEST(HeartbeatText, FormatsAsJsonWithItsKeysInOrder) {
    static char text[65536];
    const size_t n = freeze_heartbeat_format(text, sizeof text);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::strlen(text), n);
    // ordered_json keeps the keys in text order, while plain json would sort them and hide a
    // changed order.
    const nlohmann::ordered_json h = nlohmann::ordered_json::parse(std::string(text, n));
    std::vector<std::string> keys;
    for (auto it = h.begin(); it != h.end(); ++it)
        keys.push_back(it.key());
    // The first 63 keys, at indices 0 to 62, are followed by four sections. A new key changes this
    // count and may shift the indices below.
    ASSERT_EQ(keys.size(), 67u);
    EXPECT_EQ(keys.front(), "backend");
    EXPECT_EQ(keys[62], "fatal");
    EXPECT_EQ(std::vector<std::string>(keys.begin() + 63, keys.end()),
              (std::vector<std::string>{"ring", "cpu", "scratchpad", "ram_peeks"}));
    EXPECT_TRUE(h["fatal"].is_null());
    EXPECT_EQ(h["automatic_freeze_dump_limit"], 2);
    EXPECT_EQ(h["cpu"]["gpr"].size(), 32u);
    EXPECT_EQ(h["ram_peeks"]["jal_target"]["len"], 0);
    // A buffer too small for the text writes nothing.
    EXPECT_EQ(freeze_heartbeat_format(text, 200), 0u);
}

TEST(HeartbeatText, TheFatalReasonIsEscapedAndCut) {
    static char text[65536];
    std::string reason = "bad \"quote\" \\ and\ttab\n";
    reason += std::string(500, 'x');
    const char* before = g_psx_fatal_reason;
    // The global borrows the string's buffer, so it is put back before `reason` is destroyed;
    // otherwise a later heartbeat would read freed memory.
    g_psx_fatal_reason = reason.c_str();
    const size_t n = freeze_heartbeat_format(text, sizeof text);
    g_psx_fatal_reason = before;
    const json h = json::parse(std::string(text, n));
    const std::string fatal = h["fatal"];
    EXPECT_EQ(fatal.rfind("bad \"quote\" \\ and tab ", 0), 0u) << fatal;
    // At most 383 bytes of escaped output.
    EXPECT_LE(fatal.size() + 3, 383u);
    // The parsed text is three bytes shorter than the escaped one, for two quotes and one
    // backslash, hence the + 3 above. The lower bound shows that a long reason is cut near the
    // limit, not dropped.
    EXPECT_GT(fatal.size(), 300u);
}

TEST(HeartbeatText, CpuTextNeedsRoomAndStaysTerminated) {
    char small[63];
    std::memset(small, 'z', sizeof small);
    // Too little room gives 0 but still terminates the buffer. With 100 bytes the text is cut
    // instead, and the result is the length stored, not the length the whole text would have had.
    EXPECT_EQ(hb_format_cpu_scratchpad(small, sizeof small), 0u);
    EXPECT_EQ(small[0], '\0');
    static char cut[100];
    const size_t n = hb_format_cpu_scratchpad(cut, sizeof cut);
    EXPECT_LT(n, sizeof cut);
    EXPECT_EQ(std::strlen(cut), n);
    static char whole[6144];
    const size_t all = hb_format_cpu_scratchpad(whole, sizeof whole);
    const json cpu = json::parse("{" + std::string(whole, all) + "}");
    EXPECT_EQ(cpu["cpu"]["pc"], "0x00000000");
    EXPECT_EQ(cpu["ram_peeks"].size(), 4u);
}

TEST(HeartbeatText, RingEntriesStopWholeWhenTheBufferIsFull) {
    HeartbeatSample two[2] = {sample_of_frame(1), sample_of_frame(2)};
    // The size matters: it must hold one entry but not two, so a shorter entry format would call
    // for a smaller buffer.
    char text[400];
    ReportText r(text, sizeof text);
    freeze_heartbeat_ring_text(r, two, 2);
    // One entry fits, the second does not: the text holds only whole entries.
    const std::string got(r.data(), r.length());
    EXPECT_NE(got.find("\"frame\":1"), std::string::npos);
    EXPECT_EQ(got.find("\"frame\":2"), std::string::npos);
    EXPECT_EQ(got.back(), '\n');
}

TEST(FreezeDumpName, FormatsAndRefuses) {
    char text[128];
    ReportText r(text, sizeof text);
    ASSERT_TRUE(freeze_dump_format_path(r, "psx-runtime", 1700000000, 3));
    EXPECT_STREQ(text, "psx_freeze_dump_psx-runtime_1700000000_3.json");
    ReportText none(text, sizeof text);
    EXPECT_FALSE(freeze_dump_format_path(none, nullptr, 1, 0));
    // The full name takes 45 characters plus the terminator, so 40 bytes cannot hold it. The text
    // is left empty, because a shortened name could still pass for a real one.
    char tiny[40];
    ReportText cut(tiny, sizeof tiny);
    EXPECT_FALSE(freeze_dump_format_path(cut, "psx-runtime", 1700000000, 0));
    EXPECT_EQ(cut.length(), 0u);
}

TEST(HeartbeatFile, ALinkPlantedUnderTheNamesIsReplacedNotWrittenThrough) {
    fenwarp_test::DiagFolder diag;
    fenwarp_test::TempDir elsewhere("target");
    fenwarp_test::write_file(elsewhere / "victim", "keep");
    fs::create_symlink(elsewhere / "victim", diag / "psx_freeze_heartbeat.json");
    // The heartbeat is written under the .tmp name and then renamed. A rename replaces the link
    // itself, so the file it points to keeps its text.
    freeze_watchdog_tick();
    EXPECT_EQ(fenwarp_test::read_file(elsewhere / "victim"), "keep");
    EXPECT_FALSE(fs::is_symlink(diag / "psx_freeze_heartbeat.json"));
    const json h = json::parse(fenwarp_test::read_file(diag / "psx_freeze_heartbeat.json"));
    EXPECT_EQ(h["backend"], "psx-runtime");
    EXPECT_FALSE(fs::exists(diag / "psx_freeze_heartbeat.json.tmp"));
    // A link under the temporary name is never followed: that tick writes nothing.
    fs::remove(diag / "psx_freeze_heartbeat.json");
    fs::create_symlink(elsewhere / "victim", diag / "psx_freeze_heartbeat.json.tmp");
    freeze_watchdog_tick();
    EXPECT_EQ(fenwarp_test::read_file(elsewhere / "victim"), "keep");
    EXPECT_FALSE(fs::exists(diag / "psx_freeze_heartbeat.json"));
}

// ---- The tick on the live counters ----

std::vector<json> dumps_in(const fenwarp_test::DiagFolder& diag) {
    std::vector<json> found;
    // The folder also receives the heartbeat, so names are matched from their first character.
    // Directory order is unspecified, so callers cannot tell dumps apart by position.
    for (const auto& entry : fs::directory_iterator(diag / ""))
        if (entry.path().filename().string().rfind("psx_freeze_dump_", 0) == 0)
            found.push_back(json::parse(fenwarp_test::read_file(entry.path())));
    return found;
}

TEST(FreezeWatchdogTick, AGuestWaitingInOneLoopIsASpinOnlyOnceItStopsDrawing) {
    fenwarp_test::DiagFolder diag;
    freeze_dump_reset_for_test();
    const uint32_t fn = g_dispatch.g_debug_current_func_addr, store = g_debug_last_store_pc;
    // Every tick finds the guest at the same place while a paced rate of frames goes by.
    g_dispatch.g_debug_current_func_addr = 0x80010000u;
    g_debug_last_store_pc = 0x80020000u;
    constexpr uint64_t kFramesPerTick = 6;
    const auto run = [](bool drawing) {
        // Runs for two windows' worth of ticks, so samples from the previous phase have left the
        // window before the run ends.
        for (unsigned tick = 0; tick < 2 * kWedgeWindow; ++tick) {
            s_frame_count += kFramesPerTick;
            if (drawing) gpu_write_gp0(0); // a no-op command
            freeze_watchdog_tick();
        }
    };
    const uint32_t written = freeze_watchdog_policy().dumps_written;
    // The drawing phase comes first: a spin dump uses up its group, after which a wrong verdict
    // while drawing could no longer raise dumps_written.
    run(true);
    EXPECT_EQ(freeze_watchdog_policy().dumps_written, written);
    EXPECT_TRUE(dumps_in(diag).empty());
    run(false);
    EXPECT_EQ(freeze_watchdog_policy().dumps_written, written + 1);
    const std::vector<json> found = dumps_in(diag);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["wedge_kind_name"], "spin_freeze");
    g_dispatch.g_debug_current_func_addr = fn;
    g_debug_last_store_pc = store;
    freeze_watchdog_set_last_kind(kWedgeNone);
}

// ---- Dump files ----

class FreezeDumpFiles : public ::testing::Test {
  protected:
    // Restarts the sequence numbers, so the file names in these tests start at 0 whatever ran
    // before.
    void SetUp() override { freeze_dump_reset_for_test(); }
    void TearDown() override { freeze_dump_reset_for_test(); }

    // The wall time is part of the file name, so a fixed one makes names predictable: wall 1000
    // and sequence 0 give psx_freeze_dump_psx-runtime_1000_0.json.
    static FreezeDumpValues values(int64_t wall) {
        FreezeDumpValues v = freeze_dump_values_now(wall);
        v.wall = wall;
        return v;
    }
    json read(const char* name) const { return json::parse(fenwarp_test::read_file(diag_ / name)); }

    fenwarp_test::DiagFolder diag_;
};

TEST_F(FreezeDumpFiles, SequenceNumbersAdvanceWithEveryAttempt) {
    ASSERT_TRUE(freeze_dump_write(values(1000), kWedgeSlowFrames));
    ASSERT_TRUE(freeze_dump_write(values(1000), kWedgeHardFreeze));
    EXPECT_TRUE(fs::exists(diag_ / "psx_freeze_dump_psx-runtime_1000_0.json"));
    EXPECT_TRUE(fs::exists(diag_ / "psx_freeze_dump_psx-runtime_1000_1.json"));
    // A name that exists (an earlier run's dump) is never overwritten: the next number is taken.
    freeze_dump_reset_for_test();
    ASSERT_TRUE(freeze_dump_write(values(1000), kWedgeSpinFreeze));
    // After the reset the sequence begins at 0 again and finds 0 and 1 taken, so the spin dump
    // lands on 2 while file 0 keeps its slow-frames kind.
    EXPECT_EQ(read("psx_freeze_dump_psx-runtime_1000_0.json")["wedge_kind"], 3);
    EXPECT_EQ(read("psx_freeze_dump_psx-runtime_1000_2.json")["wedge_kind"], 5);
}

TEST_F(FreezeDumpFiles, AFailedOpenStillTakesItsNumber) {
    diag_file_set_folder((diag_ / "missing").c_str());
    EXPECT_FALSE(freeze_dump_write(values(7), kWedgeHardFreeze));
    diag_file_set_folder((diag_ / "").c_str());
    ASSERT_TRUE(freeze_dump_write(values(7), kWedgeHardFreeze));
    // The failed attempt used number 0 and stopped there instead of trying further names, so the
    // next dump is number 1 and the gap remains visible.
    EXPECT_TRUE(fs::exists(diag_ / "psx_freeze_dump_psx-runtime_7_1.json"));
    EXPECT_FALSE(fs::exists(diag_ / "psx_freeze_dump_psx-runtime_7_0.json"));
}

TEST_F(FreezeDumpFiles, SixteenTakenNamesGiveUp) {
    // SetUp restarted the sequence, so these sixteen names are exactly the ones the writer tries.
    // It then gives up and leaves the old files as they are.
    for (unsigned i = 0; i < 16; ++i)
        fenwarp_test::write_file(
            diag_ / ("psx_freeze_dump_psx-runtime_9_" + std::to_string(i) + ".json"), "old");
    EXPECT_FALSE(freeze_dump_write(values(9), kWedgeHardFreeze));
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(fenwarp_test::read_file(
                      diag_ / ("psx_freeze_dump_psx-runtime_9_" + std::to_string(i) + ".json")),
                  "old");
}

TEST_F(FreezeDumpFiles, StackSectionsByKind) {
    // Written on a thread that is not the main one, with no main thread registered: every stack
    // sample is empty, but the shape follows the kind.
    const struct {
        uint32_t kind;
        const char* name;
        // Storms, slow frames and spins list eight samples even when each is empty; the remaining
        // kinds list none.
        size_t samples;
    } rows[] = {
        {kWedgeHardFreeze, "hard_freeze", 0}, {kWedgeReentryStorm, "reentry_storm", 8},
        {kWedgeSlowFrames, "slow_frames", 8}, {kWedgeFatal, "fatal", 0},
        {kWedgeSpinFreeze, "spin_freeze", 8}, {9, "unknown", 0},
    };
    // Mirrors the writer's own sequence, which starts at 0 after SetUp and rises by one with each
    // dump.
    unsigned sequence = 0;
    for (const auto& r : rows) {
        ASSERT_TRUE(freeze_dump_write(values(11), r.kind)) << r.name;
        const json d = read(
            ("psx_freeze_dump_psx-runtime_11_" + std::to_string(sequence++) + ".json").c_str());
        EXPECT_EQ(d["wedge_kind"], r.kind);
        EXPECT_EQ(d["wedge_kind_name"], r.name);
        EXPECT_EQ(d["main_stack"], json::array());
        EXPECT_EQ(d["main_stack_samples"].size(), r.samples) << r.name;
        EXPECT_EQ(d["frame_history"], json::array());
        EXPECT_EQ(d["dirty_block"], json::array());
        EXPECT_EQ(d["caps"]["frames"], 3600);
        EXPECT_EQ(d["cpu"]["gpr"].size(), 32u);
    }
}

TEST_F(FreezeDumpFiles, TheFatalDumpIsWrittenOnce) {
    freeze_heartbeat_fatal_dump("first");
    freeze_heartbeat_fatal_dump("second");
    // Counts whatever lies in the folder, so a leftover temporary file or a second dump would both
    // fail the test.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(diag_ / "")) {
        ++files;
        const json d = json::parse(fenwarp_test::read_file(entry.path()));
        EXPECT_EQ(d["wedge_kind"], 4);
        EXPECT_EQ(d["main_stack_samples"], json::array());
    }
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(freeze_watchdog_last_kind(), static_cast<uint32_t>(kWedgeFatal));
    freeze_watchdog_set_last_kind(kWedgeNone);
}

} // namespace
