// Call-site statistics of the batch draws: the probing table on its own, and which site the
// back end's operations count against which batch.
#include <gtest/gtest.h>

#include <vector>

#include "gl/gl_batch_sites.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gl_test_support.h"

namespace {

// Exercises the call-site counts at two levels: a BatchSiteTable filled by hand, then the running
// renderer, where an operation forces out a batch queued just before. The renderer tests work on
// differences: they queue a primitive, read a counter, run one operation and read again, so
// earlier totals do not matter. The case tables start the renderer anew for each entry and put
// changed drawing state back only after the checks.
constexpr int kTexturedKind = 0, kUntexturedKind = 1;
// 15-bit texture page at (0, 0); the rectangles are drawn outside it, so drawing them never
// makes the batch sample its own output.
constexpr int kPage15 = 2 << 7;

// Parallel vectors: counts[i] belongs to sites[i], in the order in which list() wrote them.
struct Listed {
    std::vector<int> sites;
    std::vector<uint64_t> counts;
};

Listed list_table(const BatchSiteTable& t) {
    Listed l{std::vector<int>(BatchSiteTable::kSlots),
             std::vector<uint64_t>(BatchSiteTable::kSlots)};
    // list() writes through raw pointers, so both vectors already have room for a full table and
    // are cut to the n entries returned afterwards.
    const int n = t.list(l.sites.data(), l.counts.data(), BatchSiteTable::kSlots);
    l.sites.resize(static_cast<size_t>(n));
    l.counts.resize(static_cast<size_t>(n));
    return l;
}

TEST(BatchSiteTable, CountsPerSiteInSlotOrder) {
    BatchSiteTable t;
    t.note(5);
    t.note(3);
    t.note(5);
    // 133 probes from slot 5: taken, so it lands in slot 6.
    t.note(133);
    const Listed l = list_table(t);
    // The order is by slot, not by first note: the sites sit in slots 3, 5 and 6, although 5 was
    // noted before 3.
    EXPECT_EQ(l.sites, (std::vector<int>{3, 5, 133}));
    EXPECT_EQ(l.counts, (std::vector<uint64_t>{1, 2, 1}));
}

TEST(BatchSiteTable, ProbingWrapsAtTheLastSlot) {
    BatchSiteTable t;
    t.note(127);
    t.note(255); // slot 127 taken: wraps to slot 0
    const Listed l = list_table(t);
    // Site 255 was noted second but sits in slot 0, so it is listed ahead of 127.
    EXPECT_EQ(l.sites, (std::vector<int>{255, 127}));
}

TEST(BatchSiteTable, AFullTableDropsNewSitesAndKeepsCounting) {
    BatchSiteTable t;
    // Consecutive sites start probing at different slots, so this fills the table without a
    // collision; the last site, 128, wraps to slot 0.
    for (int site = 1; site <= BatchSiteTable::kSlots; ++site)
        t.note(site);
    // With no free slot left, the probe has to end by itself and leave the existing entries alone.
    t.note(BatchSiteTable::kSlots + 1);
    t.note(1);
    const Listed l = list_table(t);
    ASSERT_EQ(l.sites.size(), static_cast<size_t>(BatchSiteTable::kSlots));
    for (int site : l.sites)
        EXPECT_NE(site, BatchSiteTable::kSlots + 1);
    // In a full table the list index equals the slot number, which is why index 1 can be read
    // directly. The count is 2: once from the loop, once from the note after the dropped site.
    EXPECT_EQ(l.counts[1], 2u) << "site 1 sits in slot 1";
}

TEST(BatchSiteTable, ListStopsAtTheCapacity) {
    BatchSiteTable t;
    t.note(1);
    t.note(2);
    t.note(3);
    int sites[2] = {};
    uint64_t counts[2] = {};
    // The return value is the number of entries written, not the number in the table, so the third
    // site goes unreported.
    EXPECT_EQ(t.list(sites, counts, 2), 2);
    EXPECT_EQ(sites[0], 1);
    EXPECT_EQ(sites[1], 2);
}

// Count of one site in the textured or untextured table. A site that is not listed reads as 0, so
// a difference can be taken before its first count. The buffers hold a full table, so the listing
// is never cut short.
uint64_t site_count(int kind, int site) {
    int sites[BatchSiteTable::kSlots];
    uint64_t counts[BatchSiteTable::kSlots];
    const int n = gl_renderer_batch_sites(kind, sites, counts, BatchSiteTable::kSlots);
    for (int i = 0; i < n; ++i)
        if (sites[i] == site) return counts[i];
    return 0;
}

void flat_rect() {
    GL_BACKEND.draw_flat_rect(0, 0, 4, 4, 0x001F);
}

void textured_rect() {
    GL_BACKEND.draw_textured_rect(600, 300, 4, 1, 0, 0, 0, 0, kPage15);
}

// One operation and the count it must cause. The kind is that of the batch already pending, not of
// what the operation itself draws: a textured rectangle that follows an untextured one counts in
// the untextured table.
struct SiteCase {
    const char* name;
    void (*pending)(); // leaves a batch pending, or nothing
    void (*flush)();   // the operation that draws it
    int kind;
    int site;
    uint64_t added;
};

TEST(GlBatchSites, EachOperationCountsItsOwnSiteForThePendingBatch) {
    const SiteCase cases[] = {
        {"mask change draws untextured", flat_rect, [] { GL_BACKEND.set_mask_bits(1, 0); },
         kUntexturedKind, kSiteMaskBits, 1},
        {"fill draws textured", textured_rect, [] { GL_BACKEND.fill_rect(0, 0, 16, 16, 0x7FFF); },
         kTexturedKind, kSiteFill, 1},
        {"fill with nothing pending counts nothing", [] {},
         [] { GL_BACKEND.fill_rect(0, 0, 16, 16, 0x7FFF); }, kUntexturedKind, kSiteFill, 0},
        {"textured after untextured", flat_rect, textured_rect, kUntexturedKind, kSiteFlatBeforeTex,
         1},
        {"untextured after textured", textured_rect, flat_rect, kTexturedKind, kSiteTexBeforeFlat,
         1},
        {"untextured of another class", flat_rect,
         [] {
             // The second rectangle is needed here: the case is about an untextured primitive
             // meeting a pending one with different blending.
             GL_BACKEND.set_semi_transparency(1, 1);
             flat_rect();
         },
         kUntexturedKind, kSiteFlatState, 1},
        {"copy draws untextured", flat_rect, [] { GL_BACKEND.copy_rect(0, 0, 64, 0, 8, 8); },
         kUntexturedKind, kSiteCopy, 1},
        {"drawing-area change", textured_rect, [] { GL_BACKEND.set_draw_area(0, 0, 100, 100); },
         kTexturedKind, kSiteDrawArea, 1},
        {"peek", flat_rect,
         [] {
             uint16_t w = 0;
             gl_renderer_fbo_peek(0, 0, 1, 1, &w);
         },
         kUntexturedKind, kSitePeek, 1},
        // Batches queued under the old sampling and blending are drawn before either changes.
        {"texture level of detail", textured_rect, [] { gl_renderer_set_texture_lod(1, 4); },
         kTexturedKind, kSiteTextureLod, 1},
        {"accurate blending", flat_rect, [] { gl_renderer_set_accurate_blending(0); },
         kUntexturedKind, kSiteAccurateBlend, 1},
    };
    for (const SiteCase& c : cases) {
        ASSERT_TRUE(gl_test_start(1, false));
        c.pending();
        // The kinds are 0 and 1, so this gives the other table, in which the same site must not
        // move.
        const int other = 1 - c.kind;
        // Read after pending() has run, so that anything queueing the primitive may count is left
        // out of the difference.
        const uint64_t before = site_count(c.kind, c.site),
                       other_before = site_count(other, c.site);
        c.flush();
        EXPECT_EQ(site_count(c.kind, c.site) - before, c.added) << c.name;
        EXPECT_EQ(site_count(other, c.site), other_before) << c.name << ": the other batch";
        // These calls can draw a pending batch and count a site themselves, as the cases above
        // show, so they have to follow the checks.
        GL_BACKEND.set_semi_transparency(0, 0);
        GL_BACKEND.set_mask_bits(0, 0);
        gl_renderer_set_texture_lod(0, 1);
        gl_renderer_set_accurate_blending(1);
    }
}

// What follows a pending textured rectangle, and how many textured draws and which break reason
// that must add.
struct BreakCase {
    const char* name;
    void (*next)(); // after one pending textured rectangle
    int reason;     // the GlBatchBreak counted, -1 none
    uint64_t draws; // textured batch draws it caused
};

TEST(GlBatchDiag, CountsDrawsAndWhyABatchWasDrawnEarly) {
    // 8192 / 6 rounds down to 1365 rectangles, which take 8190 records; the two left over cannot
    // hold another.
    constexpr int kRectsPerBatch = 8192 / 6; // six records per rectangle
    const BreakCase cases[] = {
        {"same state joins the batch", textured_rect, -1, 0},
        {"another class",
         [] {
             GL_BACKEND.set_semi_transparency(1, 2);
             textured_rect();
         },
         kGlBreakClass, 1},
        {"a full batch",
         [] {
             // With the rectangle already pending this makes 1366, one more than fits, so exactly
             // one batch is drawn for being full and the last rectangle waits in the next.
             for (int i = 0; i < kRectsPerBatch; ++i)
                 textured_rect();
         },
         kGlBreakFull, 1},
        {"an untextured primitive is not a break", flat_rect, -1, 1},
    };
    for (const BreakCase& c : cases) {
        ASSERT_TRUE(gl_test_start(1, false));
        textured_rect();
        // Element 0 is the number of textured batch draws; element 1 + r counts the breaks for
        // reason r.
        uint64_t before[1 + kGlBreakReasons], after[1 + kGlBreakReasons];
        EXPECT_EQ(gl_renderer_batch_diag(before), before[0]);
        c.next();
        gl_renderer_batch_diag(after);
        EXPECT_EQ(after[0] - before[0], c.draws) << c.name;
        // All reasons are compared, so a case with reason -1 requires that none of them moved,
        // even where a batch was drawn.
        for (int r = 0; r < kGlBreakReasons; ++r)
            EXPECT_EQ(after[1 + r] - before[1 + r], r == c.reason ? 1u : 0u) << c.name << " " << r;
        GL_BACKEND.set_semi_transparency(0, 0);
    }
}

// The frame's counters grow with textured batch draws and native-wide work until a present
// takes them; the next frame starts from 0.
TEST(GlFrameCounters, CountTheFramesWorkUntilTaken) {
    ASSERT_TRUE(gl_test_start(1, false));
    GlFrameCounters c;
    // Takes and discards whatever had been counted so far, so that the exact values below cover
    // only this test's work.
    gl_renderer_take_frame_counters(&c);
    textured_rect();
    textured_rect();
    uint16_t w = 0;
    // Draws the first two rectangles, which share one batch. The third, queued afterwards with
    // other blending, makes the second batch expected below.
    gl_renderer_fbo_peek(0, 0, 1, 1, &w);
    GL_BACKEND.set_semi_transparency(1, 2);
    textured_rect();
    GL_BACKEND.set_semi_transparency(0, 0);
    GL_BACKEND.wide_configure(426, 53);
    GL_BACKEND.wide_set_target(0);
    GL_BACKEND.wide_clear(0, 0, 8, 0);
    gl_renderer_take_frame_counters(&c);
    EXPECT_EQ(c.batches, 2u);
    EXPECT_EQ(c.wide_cfgs, 1u);
    EXPECT_EQ(c.wide_sets, 1u);
    EXPECT_EQ(c.wide_clears, 1u);
    EXPECT_EQ(c.fbo_creates, 1u);
    // Durations vary from run to run, so they are only required to be above zero; once taken, the
    // time is exactly 0 again.
    EXPECT_GT(c.flush_ms, 0.0);
    EXPECT_GT(c.wide_ms, 0.0);
    gl_renderer_take_frame_counters(&c);
    EXPECT_EQ(c.batches, 0u);
    EXPECT_EQ(c.wide_sets, 0u);
    EXPECT_EQ(c.flush_ms, 0.0);
    // Native-wide drawing is switched off again so that it does not carry over into later tests.
    GL_BACKEND.wide_disable_target();
    GL_BACKEND.wide_configure(0, 0);
}

TEST(GlBatchSites, RefusesMissingOutputs) {
    int site = 0;
    uint64_t count = 0;
    // Each call spoils just one argument, so every refusal is tested separately; 0 means that no
    // entries were written.
    EXPECT_EQ(gl_renderer_batch_sites(kTexturedKind, nullptr, &count, 1), 0);
    EXPECT_EQ(gl_renderer_batch_sites(kTexturedKind, &site, nullptr, 1), 0);
    EXPECT_EQ(gl_renderer_batch_sites(kTexturedKind, &site, &count, 0), 0);
}

} // namespace
