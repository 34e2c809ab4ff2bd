// The loader over a RAM buffer of the test's own: the delay-slot rule, validation generations,
// dispatch of registered candidates (native, would-run, blocked, bad entry, self-modification),
// the miss cache's generations, the static-match cache, the range lookup and the JSON writers.
#include "overlay_loader/overlay_loader.h"
#include "overlay_loader/overlay_loader_state.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_mmio.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using fenwarp_test::TempDir;

// The size is a power of two, so kRamSize - 1 = 0x1FFFFF can serve as the RAM mask. The offsets
// the tests write to stay below 0x200000.
constexpr uint32_t kRamSize = 2u << 20;
constexpr uint32_t kNop = 0;
// A jump has a delay slot of its own, which is why the test functions put kNop after it, and why
// it can play the branch inside a delay slot.
constexpr uint32_t kJrRa = 0x03E00008;
// The low 16 bits are the immediate, so kAddiuV0 + 1 is still an addiu to v0, with other bytes to
// hash.
constexpr uint32_t kAddiuV0 = 0x24020001;
constexpr uint32_t kBeq = 0x10000002;
constexpr uint32_t kBeql = 0x50000002;
constexpr uint32_t kRegimmBad = 0x04020002; // REGIMM with rt 2
constexpr uint32_t kCopBranch = 0x45000002; // COP1 with rs 8

// One zero-filled buffer serves the whole process. g_psx_ram keeps a raw pointer into it, so the
// vector must not be resized. What one test writes is still there for the next, hence the separate
// offsets per test.
std::vector<uint8_t>& ram() {
    static std::vector<uint8_t> bytes(kRamSize);
    return bytes;
}

// Stores the words at a RAM offset, not a guest address, and reports every store to the write
// watch. Without that report the validation generations would not move and changed code would
// still pass as unchanged. The offset is not checked against kRamSize.
void put(uint32_t offset, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
        std::memcpy(ram().data() + offset, &w, 4);
        overlay_watch_note_write(offset, 4);
        offset += 4;
    }
}

int g_ran = 0;
void shard_fn(CPUState*) {
    ++g_ran;
}
// Reports the entry it was called with as bad, so a dispatch that did call native code must still
// end as declined.
void shard_bad_entry(CPUState* ctx) {
    psx_native_bad_entry(ctx, 0, ctx->pc);
}
void shard_self_writer(CPUState*) {
    // A store into the running function's own code, as the bus reports it.
    overlay_loader_active_write_check(0x00140004, 4);
}

// Builds a one-range manifest entry whose CRC is hashed from RAM at the time of the call. The code
// must therefore be written before this runs, or the candidate will not match it.
OverlayManifestEntry entry(uint32_t address, uint32_t start, uint32_t len) {
    OverlayManifestEntry e;
    e.address = address;
    e.valid = 1;
    e.nranges = 1;
    e.range_start[0] = start;
    e.range_len[0] = len;
    // The manifest keeps the segment bits while ranges_crc works on RAM offsets: 0x80150000 is
    // hashed from 0x150000.
    uint32_t s = start & kOverlayOffsetMask;
    ranges_crc(&s, &len, 1, &e.crc);
    return e;
}

// The loader's state is process-wide, so candidates and counters pile up from test to test. Tests
// therefore read a counter first and compare the difference, use offsets of their own, and undo
// the switches they flip.
class Loader : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        g_psx_ram = ram().data();
        g_psx_ram_mask = kRamSize - 1;
        if (loader().active) return;
        // The loader is started once per process; its (empty) cache folder is needed only then.
        TempDir dir("ovlloader");
        overlay_loader_init(dir.path().c_str(), "TEST", 0);
    }

    // Registers a function of a few words at `offset` and returns its candidate number.
    int add(uint32_t offset, void (*fn)(CPUState*), int tier = kTierGcc) {
        // The words go in before entry() below hashes them.
        put(offset, {kAddiuV0, kJrRa, kNop});
        // The new candidate is appended, so the size before registering is its number.
        const int before = static_cast<int>(loader().cand.size());
        // An ASSERT cannot be used here, because it returns without a value and this function
        // returns int.
        EXPECT_TRUE(cand_register(offset, fn, entry(0x80000000 | offset, 0x80000000 | offset, 12),
                                  0, tier));
        return before;
    }
    CPUState cpu{};
};

TEST(OverlayDelaySlots, TheCrcProvesWhatRunsOnlyWhenEveryDelaySlotIsCovered) {
    // This test does not use the fixture, so it has to set the RAM pointers itself to work when
    // run alone.
    g_psx_ram = ram().data();
    g_psx_ram_mask = kRamSize - 1;
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        uint32_t len;
        bool ok;
    } cases[] = {
        {"plain code", {kAddiuV0, kAddiuV0}, 8, true},
        {"branch with its delay slot", {kBeq, kNop}, 8, true},
        {"delay slot outside the range", {kAddiuV0, kBeq}, 8, false},
        {"branch in a delay slot", {kBeq, kJrRa, kNop}, 12, false},
        {"branch-likely", {kBeql, kNop}, 8, false},
        {"REGIMM with another rt", {kRegimmBad, kNop}, 8, false},
        {"coprocessor branch", {kCopBranch, kNop}, 8, false},
        {"length not a multiple of 4", {kAddiuV0, kAddiuV0}, 6, false},
        {"length below 4", {kAddiuV0}, 0, false},
    };
    uint32_t at = 0x100000;
    // The cases lie 0x100 apart, so no word of one can pass for the delay slot of another. In the
    // third case the range is 0x100200 to 0x100207 and the branch sits at 0x100204, so its slot at
    // 0x100208 is not hashed and the code is refused.
    for (const Case& c : cases) {
        for (size_t i = 0; i < c.words.size(); ++i)
            std::memcpy(ram().data() + at + 4 * i, &c.words[i], 4);
        uint32_t start = at, len = c.len;
        EXPECT_EQ(ranges_delay_slots_hashed(&start, &len, 1), c.ok) << c.name;
        at += 0x100;
    }
    // The plain code at 0x100000 passed above with one range; with a count of zero nothing is
    // proven, so the answer is false.
    uint32_t start = 0x100000, len = 8;
    EXPECT_FALSE(ranges_delay_slots_hashed(&start, &len, 0));
    // A second range can cover the delay slot.
    put(0x101000, {kBeq});
    put(0x101004, {kNop});
    // The branch at 0x101000 ends the first range, and its slot at 0x101004 is the whole of the
    // second.
    uint32_t starts[2] = {0x101000, 0x101004}, lens[2] = {4, 4};
    EXPECT_TRUE(ranges_delay_slots_hashed(starts, lens, 2));
}

TEST_F(Loader, ValidationGenerationsRehashOnlyAfterWrites) {
    const int ci = add(0x120000, shard_fn);
    ASSERT_EQ(loader().cand[ci].state, kCandValid);
    // Both counters are read after registration, which may have hashed already.
    const uint64_t rehashes = loader().rehashes, fast = loader().gen_fastpath;
    // Nothing was written since registration, so the generation alone answers and no hash is
    // computed.
    EXPECT_TRUE(cand_validate(ci));
    EXPECT_EQ(loader().rehashes, rehashes);
    EXPECT_EQ(loader().gen_fastpath, fast + 1);

    const uint32_t inval = loader().invalidations, reval = loader().revalidations;
    // One changed word moves the generation; the next validation rehashes, finds another CRC and
    // counts an invalidation.
    put(0x120000, {kAddiuV0 + 1});
    EXPECT_FALSE(cand_validate(ci));
    EXPECT_EQ(loader().invalidations, inval + 1);
    EXPECT_FALSE(cand_validate(ci)); // stale with the same generation: no rehash
    EXPECT_EQ(loader().rehashes, rehashes + 1);
    // The old bytes are back but the generation has moved again, so it takes a second rehash to
    // make the candidate valid once more.
    put(0x120000, {kAddiuV0});
    EXPECT_TRUE(cand_validate(ci));
    EXPECT_EQ(loader().revalidations, reval + 1);

    overlay_loader_resync_validation_after_restore();
    EXPECT_TRUE(cand_validate(ci));
    // Three rehashes since the start: after the changed word, after the word was put back, and
    // after the resync, which forces one although the bytes are the same.
    EXPECT_EQ(loader().rehashes, rehashes + 3);
}

TEST_F(Loader, CandidatesAreTheRegisteredWordsOfTheWindow) {
    // The function spans three words, but just its entry word counts as a candidate; 0x132004 is
    // inside the code and still answers 0.
    add(0x132000, shard_fn);
    const struct {
        uint32_t physical;
        int want;
    } cases[] = {
        {0x132000, 1},                     // a registered entry
        {0x132002, 0},                     // inside its word, not aligned
        {0x132004, 0},                     // the next word
        {0x132000 + kOverlayRamWindow, 0}, // past the window
    };
    for (const auto& c : cases)
        EXPECT_EQ(overlay_loader_is_candidate(c.physical), c.want) << std::hex << c.physical;
}

TEST_F(Loader, DispatchRunsValidCandidatesAndDeclinesOtherwise) {
    add(0x130000, shard_fn);
    g_ran = 0;
    const uint64_t native = loader().native_dispatches;
    EXPECT_EQ(overlay_loader_is_candidate(0x130000), 1);
    // The candidate was registered by offset 0x130000 and is dispatched by guest address
    // 0x80130000. A result of 1 means the native function ran, 0 that the dispatch was declined.
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0x80130000), 1);
    EXPECT_EQ(g_ran, 1);
    EXPECT_EQ(loader().native_dispatches, native + 1);
    EXPECT_EQ(overlay_loader_native_inprogress(), 0u);

    // With native execution off, a valid candidate is still looked up, but it is counted in
    // would_run instead of being called.
    overlay_loader_set_native_exec(0);
    const uint64_t would = loader().would_run;
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0x80130000), 0);
    EXPECT_EQ(loader().would_run, would + 1);
    // The switch is process-wide; left off, it would make later dispatches decline.
    overlay_loader_set_native_exec(1);

    // The block is entered through the 0xA0000000 segment and stops a dispatch through 0x80000000,
    // so entries are compared without their segment bits.
    EXPECT_GT(overlay_loader_native_block_add(0xA0130000), 0);
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0x80130000), 0);
    EXPECT_GT(overlay_loader_native_block_hits(), 0u);
    overlay_loader_native_block_clear();
    // Still 1: neither the switched-off nor the blocked dispatch called the function.
    EXPECT_EQ(g_ran, 1);

    add(0x131000, shard_bad_entry);
    const uint64_t interp = loader().interp_dispatches;
    // The shard is called but reports a bad entry, so the dispatch returns 0 and is counted as
    // interpreted.
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0x80131000), 0);
    EXPECT_EQ(loader().interp_dispatches, interp + 1);
}

TEST_F(Loader, NativeBlockListHoldsSixtyFourEntries) {
    overlay_loader_native_block_clear();
    // Adding returns the new length of the list, so the i-th address gives i. The addresses run
    // from 4 to 0x100, which makes 0x1000 below a new one that finds the list full.
    for (uint32_t i = 1; i <= 64; ++i)
        EXPECT_EQ(overlay_loader_native_block_add(i * 4), static_cast<int>(i));
    EXPECT_EQ(overlay_loader_native_block_add(4), 64); // already listed
    EXPECT_EQ(overlay_loader_native_block_add(0x1000), -1);
    uint32_t list[2] = {};
    // The return value is the full count even though the buffer has room for two.
    EXPECT_EQ(overlay_loader_native_block_list(list, 2), 64);
    EXPECT_EQ(list[1], 8u);
    overlay_loader_native_block_clear();
}

TEST_F(Loader, AWriteIntoTheRunningFunctionBlacklistsItForGood) {
    const int ci = add(0x140000, shard_self_writer);
    // The running call finishes and reports 1; the blacklist takes effect from the next dispatch.
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0x80140000), 1);
    EXPECT_EQ(loader().cand[ci].state, kCandBlacklisted);
    EXPECT_STREQ(overlay_loader_last_msg(),
                 "blacklist self-mod entry 0x00140000 (write 0x00140004)");
    // The shard only reported a write and RAM still holds the registered bytes, so it is the
    // blacklist that declines here, not a failed CRC.
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0x80140000), 0);
}

TEST_F(Loader, GenerationWrapClearsTheMissCache) {
    // A slot stamped in an early generation would look current again once the counter came round
    // to the same number, so the wrap has to empty the table.
    loader().miss[1] = MissSlot{4, 1, 1, 1};
    loader().watch_gen = 0xFFFFFFFFu;
    overlay_loader_note_code_write();
    // 0xFFFFFFFF + 1 is 0 in 32 bits; the counter goes on to 1, leaving 0 unused.
    EXPECT_EQ(loader().watch_gen, 1u);
    EXPECT_EQ(loader().miss[1].address, 0u);
    loader().miss[1] = MissSlot{4, 1, 1, 1};
    // The loader's own generation wraps by the same rule, so the slot filled again above must
    // vanish here too.
    loader().loader_gen = 0xFFFFFFFFu;
    overlay_loader_clear_lazy_miss();
    EXPECT_EQ(loader().loader_gen, 1u);
    EXPECT_EQ(loader().miss[1].address, 0u);
}

TEST_F(Loader, RangeLookupPrefersTheHigherTierAndCachesItsAnswer) {
    put(0x150000, {kAddiuV0, kAddiuV0, kAddiuV0, kJrRa, kNop});
    const auto e = entry(0x80150000, 0x80150000, 20);
    // The lower tier is registered first, for the same bytes, so the lookup has to compare tiers
    // and cannot just take the first match.
    ASSERT_TRUE(cand_register(0x150000, shard_fn, e, 0, kTierTcc));
    const int gcc = static_cast<int>(loader().cand.size());
    ASSERT_TRUE(cand_register(0x150000, shard_fn, e, 0, kTierGcc));
    // The range covers 0x150000 to 0x150013, so 0x150008 is an address in the middle of the
    // function and not its entry.
    EXPECT_EQ(overlay_find_by_range(kOverlaySegKseg0, 0x150008), gcc);
    EXPECT_EQ(overlay_find_by_range(kOverlaySegKseg0, 0x150008), gcc); // from the cache
    EXPECT_EQ(overlay_find_by_range(kOverlaySegKseg1, 0x150008), -1);  // other segment
    EXPECT_EQ(overlay_find_by_range(kOverlaySegKseg0, 0x800000), -1);
    // The word asked for is not the one written, but the CRC covers the whole range. The cached
    // answer must be dropped as well.
    put(0x150004, {kNop});
    EXPECT_EQ(overlay_find_by_range(kOverlaySegKseg0, 0x150008), -1); // no longer matches
}

TEST_F(Loader, StaticMatchCacheAnswersFromItsWayUntilAPageIsWritten) {
    put(0x160000, {kAddiuV0, kJrRa, kNop});
    static const PsxCodeRange table[] = {{0x80160000, 12}};
    uint32_t s = 0x160000, l = 12, crc = 0;
    ranges_crc(&s, &l, 1, &crc);
    // The statistics run for the whole process, so the values before the two checks are the base
    // for the comparison.
    uint64_t rehashes = 0, misses = 0, fast = 0;
    overlay_loader_static_match_stats(&rehashes, &misses, &fast);
    EXPECT_EQ(psx_overlay_static_code_matches(table, 1, crc), 1);
    EXPECT_EQ(psx_overlay_static_code_matches(table, 1, crc), 1);
    uint64_t r2 = 0, m2 = 0, f2 = 0;
    overlay_loader_static_match_stats(&r2, &m2, &f2);
    // Of the two equal checks the first computes the CRC and the second is answered from the
    // cache: one rehash, one fast answer.
    EXPECT_EQ(r2, rehashes + 1);
    EXPECT_EQ(f2, fast + 1);
    int fresh = 0;
    // 0x160004 is the second word of the 12 checked bytes; the lookup finds the check whose range
    // contains the address, not just one that starts there.
    EXPECT_EQ(psx_overlay_resident_crc_at(0x160004, &fresh), crc);
    EXPECT_EQ(fresh, 1);
    put(0x160000, {kNop});
    EXPECT_EQ(psx_overlay_static_code_matches(table, 1, crc), 0);
    // No ranges at all, and below a range of length 0, are no match: a check that covers no bytes
    // proves nothing.
    EXPECT_EQ(psx_overlay_static_code_matches(table, 0, crc), 0);
    static const PsxCodeRange empty[] = {{0x80160000, 0}};
    EXPECT_EQ(psx_overlay_static_code_matches(empty, 1, crc), 0);
}

// The resident-code lookup of the dispatch diagnostics finds a check among many (each filled way
// is looked at), tells a check whose pages were written since as stale, and after a restore
// emptied the cache answers with the last CRC computed, stale.
TEST_F(Loader, ResidentCodeLookupFindsEveryCheckUntilTheCacheIsEmptied) {
    // 24 checks of 0x100 bytes each take 0x180000 to 0x1817FF. The first word differs from check
    // to check, so an answer taken from the wrong one would show as another CRC.
    constexpr uint32_t kChecks = 24;
    constexpr uint32_t kBase = 0x180000;
    constexpr uint32_t kSpan = 0x100;
    static PsxCodeRange tables[kChecks];
    uint32_t crcs[kChecks];
    for (uint32_t i = 0; i < kChecks; ++i)
        put(kBase + i * kSpan, {kAddiuV0 + i, kJrRa, kNop}); // all written before any check
    for (uint32_t i = 0; i < kChecks; ++i) {
        const uint32_t at = kBase + i * kSpan;
        tables[i] = PsxCodeRange{0x80000000u | at, 12};
        uint32_t s = at, l = 12;
        crcs[i] = 0;
        ranges_crc(&s, &l, 1, &crcs[i]);
        ASSERT_EQ(psx_overlay_static_code_matches(&tables[i], 1, crcs[i]), 1) << i;
    }
    for (uint32_t i = 0; i < kChecks; ++i) {
        int fresh = 0;
        // The lookup asks for the second word, so the range has to be searched and not just the
        // start address.
        EXPECT_EQ(psx_overlay_resident_crc_at(kBase + i * kSpan + 4, &fresh), crcs[i]) << i;
        EXPECT_EQ(fresh, 1) << i;
    }
    // Check 5 covers 0x180500 to 0x18050B. The lookup goes on giving the CRC that was matched, not
    // one of the new bytes, and marks it as stale.
    put(kBase + 5 * kSpan, {kNop});
    int fresh = 1;
    EXPECT_EQ(psx_overlay_resident_crc_at(kBase + 5 * kSpan + 4, &fresh), crcs[5]);
    EXPECT_EQ(fresh, 0) << "written since its check";
    overlay_loader_resync_validation_after_restore();
    // Set to 1 first, so that a 0 afterwards must have been written by the call.
    fresh = 1;
    EXPECT_EQ(psx_overlay_resident_crc_at(kBase + 4, &fresh), loader().last_crc);
    EXPECT_EQ(fresh, 0) << "an emptied cache";
    // The code of check 0 was not changed, so checking it again succeeds and fills the emptied
    // cache.
    EXPECT_EQ(psx_overlay_static_code_matches(&tables[0], 1, crcs[0]), 1);
    EXPECT_EQ(psx_overlay_resident_crc_at(kBase + 4, &fresh), crcs[0]);
    EXPECT_EQ(fresh, 1) << "checked again";
}

TEST_F(Loader, JsonWritersTruncateAndReportTheWholeLength) {
    add(0x170000, shard_fn);
    char small[100];
    const size_t whole = overlay_loader_dump_candidates(small, sizeof(small));
    // 100 bytes have no room for a whole record, so the writer leaves records out and still closes
    // the list. The length returned here is that of the text written, 2.
    EXPECT_STREQ(small, "[]");
    EXPECT_EQ(whole, 2u);
    std::vector<char> big(1 << 20);
    EXPECT_GT(overlay_loader_dump_candidates(big.data(), big.size()), 100u);
    overlay_loader_dump_candidates_at(0x170000, big.data(), big.size());
    const std::string at(big.data());
    // rfind with position 0 is a prefix test: it yields 0 if the text starts with the pattern and
    // npos otherwise.
    EXPECT_EQ(at.rfind("[{\"index\":", 0), 0u) << at;
    EXPECT_NE(at.find("\"seg\":\"0x80000000\""), std::string::npos) << at;
    EXPECT_NE(at.find("\"device_touch\":0}]"), std::string::npos) << at;
    overlay_loader_dump_shadow_detail(big.data(), big.size());
    // This holds as long as no capture is left in the shadow state, which is why the test that
    // fills it resets it at its end.
    EXPECT_EQ(std::string(big.data()).rfind("{\"captured\":0,", 0), 0u);
    EXPECT_NE(std::string(big.data()).find("\"regs\":[]"), std::string::npos);
    char tiny[4];
    const size_t ring = overlay_loader_dump_native_ring(tiny, sizeof(tiny));
    // The ring writer cuts its text: three characters and the terminator fill the four bytes,
    // while the return value tells the longer length.
    EXPECT_EQ(std::strlen(tiny), 3u);
    EXPECT_GT(ring, 3u);
}

TEST_F(Loader, NestingProbeAndHotTable) {
    overlay_loader_set_native_nesting(3, 0x1234);
    int depth = 0;
    uint32_t address = 0;
    overlay_loader_native_nesting(&depth, &address);
    EXPECT_EQ(depth, 3);
    overlay_loader_set_native_nesting(65, 0x5678); // too deep: only the address is applied
    overlay_loader_native_nesting(&depth, &address);
    EXPECT_EQ(depth, 3);
    EXPECT_EQ(address, 0x5678u);
    overlay_loader_set_native_nesting(0, 0);

    // The first call drops whatever earlier dispatches left in the table, so the second must find
    // it empty.
    overlay_loader_take_hot_native(nullptr, nullptr);
    EXPECT_EQ(overlay_loader_take_hot_native(nullptr, nullptr), 0);

    overlay_loader_cps_probe_set(0x80190000);
    // The count starts at 7 to show that setting a probe clears it. The null pointers stand for
    // results the caller does not want.
    uint32_t probed = 0, count = 7;
    int outcome = 0;
    overlay_loader_cps_probe_get(&probed, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 &outcome);
    // The probe keeps the address without its segment: 0x80190000 becomes 0x190000.
    EXPECT_EQ(probed, 0x190000u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(outcome, -1);
    overlay_loader_cps_probe_set(0);
}

int g_flushes = 0;
void count_flush() {
    ++g_flushes;
}

// A shadow comparison in progress, as the dispatcher leaves it while the native replay of
// candidate ci runs: native execution off, interrupt checks suppressed, the MMIO watch on.
void enter_shadow(int ci, uint64_t epoch) {
    LoaderState& s = loader();
    ShadowState& sh = s.shadow;
    sh.active = true;
    sh.replay_native = true;
    sh.candidate = ci;
    sh.epoch = epoch;
    // From here to call_bail are the saved values that a repair puts back. They differ from the
    // live ones set below, so a missing restore is visible.
    sh.native_exec = true;
    sh.irq_suppress = false;
    sh.mmio_watch = 0;
    sh.call_bail = 0;
    sh.phase = 0;
    s.native_exec = false;
    s.irq_suppress = true;
    g_mmio.g_shadow_mmio_watch = 1;
    // A pass count other than 0 and a cleared device flag let a test see that the repair changes
    // both.
    s.cand[ci].diff_passes = 7;
    s.cand[ci].device_touch = false;
}

TEST_F(Loader, AnEscapeOutOfAShadowPutsBackWhatItSwitchedOff) {
    const int ci = add(0x1A0000, shard_fn);
    LoaderState& s = loader();
    const uint64_t escapes = s.shadow.escapes, native = s.shadow.escapes_native;

    // A catcher inside the shadow (a newer epoch) leaves it running; the pending flush runs.
    enter_shadow(ci, 5);
    g_flushes = 0;
    g_overlay_flush_pending_cycles = count_flush;
    // Epoch 6 is newer than the shadow's 5, so the escape was caught inside it and the shadow goes
    // on.
    overlay_loader_shadow_escape_fixup(6);
    EXPECT_EQ(g_flushes, 1);
    // The flush hook is used once: it is cleared when it has run, so the second fix-up does not
    // call it again.
    EXPECT_EQ(g_overlay_flush_pending_cycles, nullptr);
    EXPECT_EQ(psx_overlay_shadow_diff_active(), 1);

    // A catcher outside it repairs: everything back as before the shadow, the candidate kept
    // away from native execution.
    overlay_loader_shadow_escape_fixup(5);
    EXPECT_EQ(psx_overlay_shadow_diff_active(), 0);
    EXPECT_EQ(overlay_loader_get_native_exec(), 1);
    EXPECT_FALSE(s.irq_suppress);
    EXPECT_EQ(g_mmio.g_shadow_mmio_watch, 0);
    EXPECT_EQ(s.shadow.candidate, -1);
    EXPECT_TRUE(s.cand[ci].device_touch);
    EXPECT_EQ(s.cand[ci].diff_passes, 0);
    EXPECT_EQ(s.shadow.escapes, escapes + 1);
    // Escapes during the native replay have a counter of their own beside the total.
    EXPECT_EQ(s.shadow.escapes_native, native + 1);
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0x801A0000), 0); // device-touched: interpreted

    // The scheduler's fix-up repairs whatever the epoch.
    enter_shadow(ci, 9);
    overlay_loader_shadow_scheduler_escape_fixup();
    EXPECT_EQ(psx_overlay_shadow_diff_active(), 0);
    EXPECT_EQ(s.shadow.escapes, escapes + 2);
    EXPECT_EQ(overlay_loader_get_native_exec(), 1);
}

TEST_F(Loader, OnlyANativeReplayRefusesAThreadSwitch) {
    const int ci = add(0x1B0000, shard_fn);
    // With no shadow in progress there is nothing to protect, and the switch is allowed.
    EXPECT_EQ(overlay_loader_shadow_native_thread_switch_bail(), 0);
    enter_shadow(ci, 1);
    loader().shadow.replay_native = false; // the interpreted run may switch
    EXPECT_EQ(overlay_loader_shadow_native_thread_switch_bail(), 0);
    loader().shadow.replay_native = true;
    g_dispatch.g_psx_call_bail = 0;
    EXPECT_EQ(overlay_loader_shadow_native_thread_switch_bail(), 1);
    // Refusing also raises the live bail word, which was set to 0 just above.
    EXPECT_EQ(g_dispatch.g_psx_call_bail, 1);
    EXPECT_TRUE(loader().shadow.sched_bail);
    // This also ends the shadow and turns native execution back on for the tests that follow.
    overlay_loader_shadow_scheduler_escape_fixup();
    EXPECT_EQ(g_dispatch.g_psx_call_bail, 0); // the saved word is back
}

TEST_F(Loader, ShadowWritersListRecordsAndDifferingRegisters) {
    ShadowState& sh = loader().shadow;
    DivergenceRecord r;
    r.seq = 3;
    r.address = 0x1C0000;
    r.kind = 2;
    r.index = 2;
    r.reg = 2;
    sh.records.push_back(r);
    sh.captured = true;
    sh.detail_address = 0x1C0000;
    // Register 2 is the one that differs, 4 against 3. The other registers are equal, so the
    // detail dump must list v0 alone.
    sh.detail_native[2] = 4;
    sh.detail_interp[2] = 3;
    std::vector<char> big(1 << 16);
    overlay_loader_dump_shadow(big.data(), big.size());
    const std::string dump(big.data());
    EXPECT_NE(dump.find("\"records\":[{\"seq\":3,\"addr\":\"0x001C0000\",\"kind\":2,\"index\":2,"
                        "\"reg\":2,"),
              std::string::npos)
        << dump;
    // Less than a record's margin left after the summary: no record, the list still closed.
    const size_t summary = dump.find("\"records\":[") + std::strlen("\"records\":[");
    // Room for the summary and 100 bytes more.
    std::vector<char> tight(summary + 100);
    overlay_loader_dump_shadow(tight.data(), tight.size());
    EXPECT_EQ(std::string(tight.data()).substr(summary), "]}");
    overlay_loader_dump_shadow_detail(big.data(), big.size());
    EXPECT_EQ(std::string(big.data()),
              "{\"captured\":1,\"addr\":\"0x001C0000\",\"regs\":[{\"r\":2,\"name\":\"v0\","
              "\"native\":\"0x00000004\",\"interp\":\"0x00000003\"}],\"hi\":{\"native\":"
              "\"0x00000000\",\"interp\":\"0x00000000\"},\"lo\":{\"native\":\"0x00000000\","
              "\"interp\":\"0x00000000\"}}");
    uint64_t calls = 0, divergences = 0;
    uint32_t detail = 0;
    overlay_loader_get_shadow_summary(&calls, &divergences, &detail);
    EXPECT_EQ(detail, 0x1C0000u);
    // The shadow state is shared by the process; a capture left here would show up in other dumps.
    sh = ShadowState{};
}

// The warm thread's wait, replaced: it notes the deadline and holds the thread until released.
std::atomic<int64_t> g_warm_deadline_ms{0};
std::atomic<bool> g_warm_waiting{false};
std::atomic<bool> g_warm_release{false};
// The deadline is stored before the waiting flag is raised, so a test that has seen the flag reads
// the right deadline. The wait itself does not depend on the time, which spares the test the five
// seconds.
void held_wait(std::chrono::steady_clock::time_point until) {
    g_warm_deadline_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(until.time_since_epoch()).count();
    g_warm_waiting = true;
    while (!g_warm_release)
        std::this_thread::yield();
}

// Uses the same clock and the same rounding as held_wait, so the two values can be compared
// directly.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TEST_F(Loader, ImageWarmWaitsFiveSecondsThenMapsWhatIsStillQueued) {
    LoaderState& s = loader();
    // The records are appended behind whatever the index holds, so they are numbered from first
    // and can be cut off again at the end.
    const size_t first = s.index.size();
    auto record = [&](uint32_t region, int functions, const std::string& path) {
        CacheRecord r;
        r.region = region;
        r.manifest_count = functions;
        r.path = path;
        s.index.push_back(r);
    };
    record(0x00010000, 2, "libm.so.6");                  // mapped
    record(0x00010000, 1, "/nonexistent/00010000_0.so"); // fails
    record(0x00010000, 1, "libm.so.6");                  // cancelled while the thread waits
    record(0x00010000, 9, "libm.so.6");                  // too many functions: never queued
    record(0x00020000, 1, "libm.so.6");                  // another region: never queued
    const uint32_t loaded = g_overlay_image_warm_loaded;
    const int32_t pending = g_overlay_image_warm_pending;
    g_warm_waiting = false;
    g_warm_release = false;
    // The wait must be replaced before the thread starts, or the thread would use the normal one.
    warm_set_wait(held_wait);
    const int64_t before = now_ms();
    warm_start();
    const int64_t after = now_ms();
    // Three of the five records are queued; the one with nine functions and the one of the other
    // region are left out.
    EXPECT_EQ(g_overlay_image_warm_pending, pending + 3);
    while (!g_warm_waiting)
        std::this_thread::yield();
    // The deadline was computed between the two clock readings, so it lies between before + 5000
    // and after + 5000.
    EXPECT_GE(g_warm_deadline_ms, before + 5000);
    EXPECT_LE(g_warm_deadline_ms, after + 5000);
    EXPECT_EQ(g_overlay_image_warm_loaded, loaded); // nothing before the wait ends
    // first + 2 is the third record. It is cancelled while the thread is held, before any library
    // is mapped.
    warm_cancel(static_cast<int>(first + 2));
    g_warm_release = true;
    // The count falls back for failed and cancelled records too, so reaching the old value means
    // the thread has dealt with the queue. The index must not shrink before that.
    while (g_overlay_image_warm_pending != pending)
        std::this_thread::yield();
    // One of three was mapped: the second path does not exist and the third was cancelled.
    EXPECT_EQ(g_overlay_image_warm_loaded, loaded + 1);
    warm_release_loaded(static_cast<int>(first));
    warm_set_wait(nullptr);
    s.index.resize(first);
}

TEST_F(Loader, FingerprintFileWithoutTheLogIsAnEmptyArray) {
    TempDir dir("ovlfp");
    const std::string path = (dir / "fp.json").string();
    // The return value is 0 and a file is still written, so a reader finds valid JSON.
    EXPECT_EQ(overlay_loader_write_fp_file(path.c_str()), 0);
    EXPECT_EQ(fenwarp_test::read_file(path), "[]\n");
    // The folder does not exist, so the file cannot be created and the result is -1.
    EXPECT_EQ(overlay_loader_write_fp_file((dir / "missing" / "fp.json").c_str()), -1);
}

} // namespace
