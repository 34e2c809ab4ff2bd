// Frame generation's capture and present step, driven with command records as the render
// thread's executor hands them over: which commands are recorded, the notes of one triangle, the
// displayed buffers and the rotation of the four lists, and the present step's bookkeeping and
// list checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "fg_scene.h"
#include "gl/gl_fg.h"
#include "gl/gl_internal.h"
#include "gl/gl_projected.h"

namespace {

// Feeds hand-built command payloads to fg_capture and present records to fg_on_present, then reads
// the results straight out of g_gl_fg_capture and g_gl_fg_tick. Draws go into the list at
// s_fg_cur. Closing that list, through a draw into another buffer, a present or fg_rotate, makes
// it the newer list and the former newer one the older, and the present step judges that pair. All
// of this state is global, so the fixture resets it before each test, and tests that loop over
// cases call SetUp again themselves. The running counters are not reset, which is why they are
// compared as differences from a value read beforehand.
constexpr uint32_t kFixedOne = 65536;

std::vector<uint8_t> bytes_of(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out(words.size() * 4);
    std::memcpy(out.data(), std::data(words), out.size());
    return out;
}

// Hands over the payload alone; opcode and size travel as arguments. The bytes die when this
// returns, so whatever a test later reads from the list's stream is the list's own copy.
void capture(uint16_t op, std::initializer_list<uint32_t> words) {
    const std::vector<uint8_t> b = bytes_of(words);
    fg_capture(op, 0, b.data(), static_cast<uint32_t>(b.size()));
}

// Seven payload words, 28 bytes: three x, y pairs as signed values cast to unsigned, then the
// colour. The colour is the only part besides the opcode that enters the appearance hash.
void flat(int x0, int y0, int x1, int y1, int x2, int y2, uint32_t colour = 0x1F) {
    capture(kRtFlatTriangle, {static_cast<uint32_t>(x0), static_cast<uint32_t>(y0),
                              static_cast<uint32_t>(x1), static_cast<uint32_t>(y1),
                              static_cast<uint32_t>(x2), static_cast<uint32_t>(y2), colour});
}

// Builds the 21 words (84 bytes) of a source note: keys 100 to 102 in words 0 to 2, screen x, y
// pairs in 3 to 8, three-part positions in 9 to 17 with only the third part set (1000, in words
// 11, 14 and 17), and 256 per vertex in 18 to 20. The checks on key, pos and h read these values
// back.
void source_note(const int32_t xs[3], const int32_t ys[3]) {
    std::vector<uint32_t> w(21, 0);
    for (int k = 0; k < 3; ++k) {
        w[k] = 100 + k;
        w[3 + 2 * k] = static_cast<uint32_t>(xs[k]);
        w[4 + 2 * k] = static_cast<uint32_t>(ys[k]);
        w[9 + 3 * k + 2] = 1000;
        w[18 + k] = 256;
    }
    fg_capture(kRtFgSource, 0, reinterpret_cast<const uint8_t*>(w.data()), 84);
}

// A present record: x, y, w, h and two present arguments behind the record's header.
int present(int x, int y, int w, int h, uint16_t op = kRtPresentVram) {
    // Everything outside the six arguments stays zero. The result is fg_on_present's own: 1 when
    // the present was consumed, 0 when it was not.
    uint8_t record[kRtPresentRecordBytes] = {};
    const int32_t args[6] = {x, y, w, h, 0, 0};
    std::memcpy(record + kRtPresentArgsOffset, args, sizeof args);
    return fg_on_present(op, record, sizeof record, 0);
}

// Takes the place of fg_realloc to make every attempt to grow a list fail.
void* refuse(void*, size_t) {
    return nullptr;
}

class FgCapture : public ::testing::Test {
  protected:
    // Also called in the middle of tests to give each case a fresh start. Forgetting the displayed
    // buffers (s_fg_nbuf = 0) means that draws cannot rotate the lists until a test registers a
    // buffer. The two rates give two refreshes per guest frame, and the draw area is inclusive, so
    // 319 and 239 stand for 320x240.
    void SetUp() override {
        g_gl_fg_settings.s_fg_on = 1;
        g_gl_fg_settings.s_fg_force = 1;
        g_gl_fg_settings.s_fg_reproject = 0;
        g_gl_context.s_out_scale = 1;
        g_gl_fg_capture.s_fg_nbuf = 0;
        s_fg_refresh_hz.store(15.0);
        s_fg_guest_hz.store(7.5);
        fg_lists_reset();
        g_gl_draw.s_area_x1 = g_gl_draw.s_area_y1 = 0;
        g_gl_draw.s_area_x2 = 319;
        g_gl_draw.s_area_y2 = 239;
    }
    // The allocator goes back first, so a test that stopped at a failed assertion while refuse was
    // installed does not pass it on to the next one.
    void TearDown() override {
        fg_realloc = saved_;
        g_gl_fg_settings.s_fg_on = g_gl_fg_settings.s_fg_force = 0;
        g_gl_fg_capture.s_fg_nbuf = 0;
        fg_lists_reset();
    }
    // Looks the index up on each call, so after a rotation it names the new recording; a test that
    // needs the closed list must save its index beforehand.
    const FgFrameList& cur() const { return g_gl_fg_capture.s_fg_l[g_gl_fg_capture.s_fg_cur]; }
    // Initialised when the fixture is constructed, before a test body can swap the allocator.
    FgReallocFn saved_ = fg_realloc;
};

TEST_F(FgCapture, RecordsOnlyTheDrawingCommands) {
    const std::vector<int> recorded = {1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 13, 14, 15,
                                       16, 17, 20, 21, 23, 24, 25, 26, 27, 28, 33, 39, 41};
    for (uint16_t op = 1; op <= 42; ++op) {
        // A source note leaves no entry of its own and has a longer payload;
        // SourceNoteIsConsumedAndCounted covers it.
        if (op == kRtFgSource) continue;
        const uint32_t before = cur().count;
        capture(op, {0, 0, 0, 0, 0, 0, 0});
        const bool expected = std::find(recorded.begin(), recorded.end(), op) != recorded.end();
        EXPECT_EQ(cur().count, before + (expected ? 1u : 0u)) << "command " << op;
    }
    // The entries follow each other: 8-byte header, payload padded to 4 bytes.
    uint16_t op = 0;
    uint32_t len = 0;
    // Commands 1 and 2 are both recorded, so entry 1 is command 2. It starts at byte 36, after
    // entry 0's 8-byte header and 28-byte payload, with the opcode at offset 0 and the length at
    // offset 4.
    std::memcpy(&op, cur().stream + cur().offsets[1], sizeof op);
    std::memcpy(&len, cur().stream + cur().offsets[1] + 4, sizeof len);
    EXPECT_EQ(op, 2);
    EXPECT_EQ(len, 28u);
    EXPECT_EQ(cur().offsets[1], 8u + 28u);
}

TEST_F(FgCapture, SourceNoteIsConsumedAndCounted) {
    const uint32_t seen = s_fg_src_seen.load();
    const int32_t xs[3] = {0, 10, 0}, ys[3] = {0, 0, 10};
    source_note(xs, ys);
    EXPECT_EQ(cur().count, 0u);
    EXPECT_EQ(s_fg_src_seen.load(), seen + 1);
}

// Both notes are consumed by the first triangle. The identical second one falls back to its
// integer coordinates (10.0 instead of 10.5) and to key 0.
TEST_F(FgCapture, NotesBelongToOneTriangle) {
    capture(kRtSetPreciseTriangle,
            {1, 10 * kFixedOne + kFixedOne / 2, 0, 20 * kFixedOne, 0, 0, 20 * kFixedOne});
    const int32_t xs[3] = {10, 20, 0}, ys[3] = {0, 0, 20};
    source_note(xs, ys);
    flat(10, 0, 20, 0, 0, 20);
    flat(10, 0, 20, 0, 0, 20);
    ASSERT_EQ(g_gl_fg_capture.s_fg_nraw, 2u);
    EXPECT_FLOAT_EQ(g_gl_fg_capture.s_fg_raw[0].sx[0], 10.5f);
    EXPECT_EQ(g_gl_fg_capture.s_fg_raw[0].key[0], 100u);
    EXPECT_FLOAT_EQ(g_gl_fg_capture.s_fg_raw[0].pos[0][2], 1000.0f);
    EXPECT_FLOAT_EQ(g_gl_fg_capture.s_fg_raw[0].h[2], 256.0f);
    EXPECT_FLOAT_EQ(g_gl_fg_capture.s_fg_raw[1].sx[0], 10.0f);
    EXPECT_EQ(g_gl_fg_capture.s_fg_raw[1].key[0], 0u);
    // Counts entries in the list: the precise note is 0, the first triangle 1 and this one 2. The
    // source note takes no number.
    EXPECT_EQ(g_gl_fg_capture.s_fg_raw[1].command, 2u);
}

TEST_F(FgCapture, SourceTakenWithinOneAndAHalfPixels) {
    struct Case {
        uint32_t x0_fixed; // vertex 0's precise x, 16.16
        uint32_t key;
    };
    // The note puts vertex 0 at x 10. A precise x of 11.5 or 8.5 lies exactly 1.5 away and still
    // takes the key, while 1/65536 beyond 11.5 loses it, so the limit is inclusive on both sides.
    const Case cases[] = {{10 * kFixedOne + 3 * kFixedOne / 2, 100},
                          {10 * kFixedOne + 3 * kFixedOne / 2 + 1, 0},
                          {10 * kFixedOne - 3 * kFixedOne / 2, 100}};
    for (const Case& c : cases) {
        SetUp();
        capture(kRtSetPreciseTriangle, {1, c.x0_fixed, 0, 20 * kFixedOne, 0, 0, 20 * kFixedOne});
        const int32_t xs[3] = {10, 20, 0}, ys[3] = {0, 0, 20};
        source_note(xs, ys);
        flat(10, 0, 20, 0, 0, 20);
        ASSERT_EQ(g_gl_fg_capture.s_fg_nraw, 1u);
        EXPECT_EQ(g_gl_fg_capture.s_fg_raw[0].key[0], c.key) << c.x0_fixed;
    }
}

TEST_F(FgCapture, AppearanceHashLeavesPositionsOut) {
    flat(0, 0, 10, 0, 0, 10, 0x1F);
    flat(50, 50, 60, 50, 50, 60, 0x1F);
    flat(0, 0, 10, 0, 0, 10, 0x3E0);
    ASSERT_EQ(g_gl_fg_capture.s_fg_nraw, 3u);
    // The expected hash runs over the opcode and then the colour. The second triangle, moved by 50
    // pixels, must match it; the third, in another colour, must not.
    const uint32_t words[2] = {kRtFlatTriangle, 0x1F};
    EXPECT_EQ(g_gl_fg_capture.s_fg_raw[0].look, fg_hash(FG_HASH_SEED, words, 2));
    EXPECT_EQ(g_gl_fg_capture.s_fg_raw[1].look, g_gl_fg_capture.s_fg_raw[0].look);
    EXPECT_NE(g_gl_fg_capture.s_fg_raw[2].look, g_gl_fg_capture.s_fg_raw[0].look);
}

// A projected triangle takes its positions from its vertex records and its look from the texture
// coordinates in sixteenths, the opcode and the four words after the vertices.
TEST_F(FgCapture, AProjectedTriangleIsNotedFromItsVertexRecords) {
    ProjectedVertex v[3] = {{10.25, 20.5, 1, 1.5, 2.25, 0, 0, 0},
                            {30.0, 20.5, 1, 3.0, 2.25, 0, 0, 0},
                            {10.25, 40.75, 1, 1.5, 4.0, 0, 0, 0}};
    std::vector<uint8_t> b(kProjectedRecordBytes, 0);
    std::memcpy(b.data(), v, sizeof v);
    // Only the first four of these words belong to the look; 11 and 12 are absent from the
    // expected hash.
    const uint32_t tail[kProjectedRecordWords] = {7, 8, 9, 10, 11, 12};
    std::memcpy(b.data() + sizeof v, tail, sizeof tail);
    fg_capture(kRtProjectedTriangle, 0, b.data(), static_cast<uint32_t>(b.size()));
    ASSERT_EQ(g_gl_fg_capture.s_fg_nraw, 1u);
    EXPECT_FLOAT_EQ(g_gl_fg_capture.s_fg_raw[0].sx[0], 10.25f);
    EXPECT_FLOAT_EQ(g_gl_fg_capture.s_fg_raw[0].sy[2], 40.75f);
    // Each vertex packs u into the low half and v into the high half, in sixteenths: 1.5 gives 24,
    // 2.25 gives 36, 3.0 gives 48 and 4.0 gives 64. Here the opcode follows the coordinates
    // instead of leading.
    const uint32_t words[8] = {
        24u | 36u << 16, 48u | 36u << 16, 24u | 64u << 16, kRtProjectedTriangle, 7, 8, 9, 10};
    EXPECT_EQ(g_gl_fg_capture.s_fg_raw[0].look, fg_hash(FG_HASH_SEED, words, 8));
}

TEST_F(FgCapture, AFailedAllocationDropsTheCommandAndItsNotes) {
    capture(kRtSetPreciseTriangle, {1, 5 * kFixedOne, 0, 0, 0, 0, 0});
    // The stream is full, so the triangle needs it to grow.
    FgFrameList& l = g_gl_fg_capture.s_fg_l[g_gl_fg_capture.s_fg_cur];
    // The fill level is only faked. It has to be put back before the next capture, or that entry
    // would not follow the first one.
    const uint64_t used = l.stream_used;
    l.stream_used = l.stream_cap;
    fg_realloc = refuse;
    flat(0, 0, 10, 0, 0, 10);
    EXPECT_EQ(cur().count, 1u);
    EXPECT_EQ(g_gl_fg_capture.s_fg_nraw, 0u);
    fg_realloc = saved_;
    l.stream_used = used;
    flat(0, 0, 10, 0, 0, 10);
    ASSERT_EQ(g_gl_fg_capture.s_fg_nraw, 1u);
    // The precise note said x 5. Reading 0 shows that the note went away with the dropped triangle
    // instead of sticking to the next one.
    EXPECT_FLOAT_EQ(g_gl_fg_capture.s_fg_raw[0].sx[0], 0.0f);
}

TEST_F(FgCapture, DrawsSelectTheirBufferAndRotate) {
    g_gl_fg_capture.s_fg_buf[0] = {0, 0, 320, 240};
    g_gl_fg_capture.s_fg_buf[1] = {0, 240, 320, 240};
    g_gl_fg_capture.s_fg_nbuf = 2;
    // Saved because the second draw moves s_fg_cur on, and the closed list is checked by this
    // index.
    const int32_t first = g_gl_fg_capture.s_fg_cur;
    flat(0, 0, 10, 0, 0, 10);
    EXPECT_EQ(g_gl_fg_capture.s_fg_cur_buf, 0);
    EXPECT_EQ(cur().count, 1u);
    // A draw into the other buffer closes the list for the first.
    g_gl_draw.s_area_y1 = 240;
    g_gl_draw.s_area_y2 = 479;
    flat(0, 240, 10, 240, 0, 250);
    EXPECT_EQ(g_gl_fg_capture.s_fg_cur_buf, 1);
    EXPECT_EQ(g_gl_fg_capture.s_fg_newer, first);
    EXPECT_EQ(g_gl_fg_capture.s_fg_l[first].valid, 1);
    EXPECT_EQ(g_gl_fg_capture.s_fg_l[first].prims.count, 1u);
    // Maps a command's index in the list to its primitive: command 0 produced primitive 0.
    EXPECT_EQ(g_gl_fg_capture.s_fg_l[first].prim_of[0], 0);
    // The draw that caused the rotation is itself recorded in the new list, not in the closed one.
    EXPECT_EQ(cur().count, 1u);
    // The lowest index neither the newer nor the older list.
    int32_t lowest = 0;
    while (lowest == g_gl_fg_capture.s_fg_newer || lowest == g_gl_fg_capture.s_fg_older)
        ++lowest;
    EXPECT_EQ(g_gl_fg_capture.s_fg_cur, lowest);
}

// While an interval runs its two lists stay in use too; when no list is free the interval is cut
// short and the recording takes the lowest list the last two closed ones leave.
TEST_F(FgCapture, RotationKeepsTheIntervalsListsUntilNoneIsFree) {
    g_gl_fg_capture.s_fg_buf[0] = {0, 0, 320, 240};
    g_gl_fg_capture.s_fg_nbuf = 1;
    g_gl_fg_capture.s_fg_cur_buf = 0;
    g_gl_fg_capture.s_fg_older = 0;
    g_gl_fg_capture.s_fg_newer = 1;
    g_gl_fg_capture.s_fg_cur = 2;
    g_gl_fg_tick.s_fg_pending = 1;
    g_gl_fg_tick.s_fg_pa = 0;
    g_gl_fg_tick.s_fg_pb = 1;
    g_gl_fg_tick.s_fg_n = 1;
    g_gl_fg_tick.s_fg_k = 1;
    const uint64_t flushed = s_fg_flushed.load();
    fg_rotate();
    EXPECT_EQ(g_gl_fg_capture.s_fg_cur, 3);
    EXPECT_EQ(g_gl_fg_tick.s_fg_pending, 1);
    // Names the buffer the second list belongs to, as a draw would have done.
    g_gl_fg_capture.s_fg_cur_buf = 0;
    fg_rotate();
    EXPECT_EQ(g_gl_fg_tick.s_fg_pending, 0);
    EXPECT_EQ(s_fg_flushed.load(), flushed + 1);
    EXPECT_EQ(g_gl_fg_capture.s_fg_cur, 0);
    EXPECT_EQ(g_gl_fg_capture.s_fg_newer, 3);
    EXPECT_EQ(g_gl_fg_capture.s_fg_older, 2);
}

// During an interval the same picture again is dropped (consumed) and the interval goes on; a
// present of another buffer is a flip and cuts the interval short.
TEST_F(FgCapture, PresentsDuringAnInterval) {
    const struct {
        const char* name;
        int y;
        int consumed;
        int pending_after;
        uint64_t flushed;
    } cases[] = {
        {"same buffer again", 0, 1, 1, 0},
        {"another buffer", 240, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        g_gl_fg_settings.s_fg_force = 0;
        // Registers the buffer on display, so that the next present is either a repeat of it or a
        // flip.
        present(0, 0, 320, 240);
        // The interval is set up by hand, with its single step still to come.
        g_gl_fg_tick.s_fg_pending = 1;
        g_gl_fg_tick.s_fg_n = 1;
        g_gl_fg_tick.s_fg_k = 1;
        const uint64_t dups = s_fg_dups.load(), flushed = s_fg_flushed.load();
        EXPECT_EQ(present(0, c.y, 320, 240), c.consumed);
        EXPECT_EQ(g_gl_fg_tick.s_fg_pending, c.pending_after);
        EXPECT_EQ(s_fg_flushed.load(), flushed + c.flushed);
        EXPECT_EQ(s_fg_dups.load(), dups + (c.consumed ? 1u : 0u));
    }
}

// The camera fit of a frame presented through a native-wide surface reaches the wide margins:
// its full-width views are widened by the side offset on both sides; a 4:3 frame's are not.
TEST_F(FgCapture, AWideSourceWidensItsFullWidthViews) {
    // 400 columns are the 320 of the display plus 40 on each side.
    constexpr int32_t kWideW = 400, kWideOff = 40;
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "native-wide" : "4:3");
        SetUp();
        const double shifts[2] = {0.0, -94.0};
        // Read after SetUp, because the indices are those the reset has just assigned.
        const int32_t lists[2] = {g_gl_fg_capture.s_fg_older, g_gl_fg_capture.s_fg_newer};
        for (int i = 0; i < 2; ++i) {
            FgScene scene;
            scene.set_pose({0.0, shifts[i], 0.0, 0.0});
            ASSERT_TRUE(scene.grid(9, 7));
            FgFrameList& l = g_gl_fg_capture.s_fg_l[lists[i]];
            fg_prims_reset(&l.prims);
            for (uint32_t k = 0; k < scene.list()->count; ++k)
                ASSERT_EQ(fg_prims_add(&l.prims, &scene.list()->items[k]), 1);
            // Fills in by hand what closing a list would leave. Both lists get the same rectangle,
            // wide width and scale, since a difference between them would stop the planning before
            // any fit.
            l.valid = 1;
            l.x = l.y = 0;
            l.w = 320;
            l.h = 240;
            l.wide = wide ? 1 : 0;
            l.wide_w = wide ? kWideW : 0;
            l.wide_off = wide ? kWideOff : 0;
            l.scale = 1;
        }
        // Present 32 carries x, y, height and filter; present 31 x, y, width, height and two more.
        uint8_t record[kRtPresentRecordBytes] = {};
        const int32_t args[6] = {0, 0, wide ? 240 : 320, wide ? 0 : 240, 0, 0};
        std::memcpy(record + kRtPresentArgsOffset, args, sizeof args);
        fg_on_present(wide ? kRtPresentWide : kRtPresentVram, record, sizeof record, 0);
        ASSERT_STREQ(s_fg_noplan_why.load(), "");
        ASSERT_GE(s_fg_fit.views, 1u);
        // The area's edges are inclusive: 0 to 319 for 4:3, and -40 to 359, which is 400 columns,
        // for the wide frame.
        EXPECT_EQ(s_fg_fit.view[0].area[0], wide ? -kWideOff : 0);
        EXPECT_EQ(s_fg_fit.view[0].area[2], 319 + (wide ? kWideOff : 0));
    }
}

TEST_F(FgCapture, APartialListClosesInvalid) {
    g_gl_fg_capture.s_fg_buf[0] = {0, 0, 320, 240};
    g_gl_fg_capture.s_fg_nbuf = 1;
    g_gl_fg_capture.s_fg_cur_buf = 0;
    g_gl_fg_capture.s_fg_partial = 1;
    flat(0, 0, 10, 0, 0, 10);
    fg_rotate();
    EXPECT_EQ(g_gl_fg_capture.s_fg_l[g_gl_fg_capture.s_fg_newer].valid, 0);
    // The mark covers one list only; closing clears it, so the next recording starts unmarked.
    EXPECT_EQ(g_gl_fg_capture.s_fg_partial, 0);
}

TEST_F(FgCapture, AFifthBufferDropsTheOldest) {
    for (int i = 0; i < 4; ++i)
        present(0, i * 100, 320, 100);
    g_gl_fg_capture.s_fg_cur_buf = 2;
    present(512, 0, 320, 240);
    EXPECT_EQ(g_gl_fg_capture.s_fg_nbuf, 4);
    // The remaining buffers move down one slot: y 100, 200 and 300 go to slots 0 to 2, and the new
    // one takes slot 3.
    EXPECT_EQ(g_gl_fg_capture.s_fg_buf[0].y, 100);
    EXPECT_EQ(g_gl_fg_capture.s_fg_buf[3].x, 512);
    // The move makes old indices wrong: slot 2 held y 200 and now holds y 300, so the selection is
    // dropped rather than kept.
    EXPECT_EQ(g_gl_fg_capture.s_fg_cur_buf, -1);
}

TEST_F(FgCapture, DuplicatesAndFlipsCountVblanks) {
    const uint64_t dups = s_fg_dups.load(), flips = s_fg_flips.load();
    EXPECT_EQ(present(0, 0, 320, 240), 0);
    EXPECT_EQ(s_fg_flip_vb.load(), 1);
    // 30 fps at 60 Hz: every second present shows the same buffer.
    for (int i = 1; i <= 4; ++i) {
        // A repeat outside an interval is counted as a duplicate but not consumed.
        EXPECT_EQ(present(0, 0, 320, 240), 0);
        present(0, 240, 320, 240);
        present(0, 240, 320, 240);
        present(0, 0, 320, 240);
    }
    EXPECT_EQ(s_fg_flip_vb.load(), 2);
    // Each round holds two repeats and two flips, so four rounds give 8 duplicates and 8 flips;
    // the very first present is the ninth flip.
    EXPECT_EQ(s_fg_dups.load(), dups + 8);
    EXPECT_EQ(s_fg_flips.load(), flips + 9);
    for (int i = 0; i < 5; ++i)
        present(0, 0, 320, 240);
    present(0, 240, 320, 240);
    // Six presents passed since the last flip, five repeats and the flip itself, yet the count
    // reads 4: it is capped.
    EXPECT_EQ(s_fg_flip_vb.load(), 4);
}

TEST_F(FgCapture, ListChecksSayWhyNoFrameIsPlanned) {
    struct Case {
        const char* name;
        int wide_w_older, scale_older;
        // Width of the second display buffer; the first is always 320 wide.
        int w2;
        const char* why;
    };
    const Case cases[] = {
        {"usable", 0, 1, 320, ""},
        {"display size", 0, 1, 256, "display size changed 320x240@0,0 -> 256x240@0,240"},
        {"wide width", 426, 1, 320, "wide width changed"},
        {"no scale", 0, 0, 320, "no scale"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        g_gl_fg_capture.s_fg_buf[0] = {0, 0, 320, 240};
        g_gl_fg_capture.s_fg_buf[1] = {0, 240, c.w2, 240};
        g_gl_fg_capture.s_fg_nbuf = 2;
        flat(0, 0, 10, 0, 0, 10);
        EXPECT_EQ(present(0, 0, 320, 240), 0);
        // Only one list has been closed so far, so there is no pair yet.
        EXPECT_STREQ(s_fg_noplan_why.load(), "older list invalid");
        // This list is the newer one now, but the next present closes another and makes it the
        // older, which is why the case fields are called older.
        g_gl_fg_capture.s_fg_l[g_gl_fg_capture.s_fg_newer].wide_w = c.wide_w_older;
        g_gl_fg_capture.s_fg_l[g_gl_fg_capture.s_fg_newer].scale = c.scale_older;
        g_gl_draw.s_area_y1 = 240;
        g_gl_draw.s_area_y2 = 479;
        flat(0, 240, 10, 240, 0, 250);
        // A usable pair starts the forced interval, which consumes the present.
        EXPECT_EQ(present(0, 240, c.w2, 240), c.why[0] == '\0' ? 1 : 0);
        EXPECT_STREQ(s_fg_noplan_why.load(), c.why);
        EXPECT_EQ(g_gl_fg_tick.s_fg_pending, c.why[0] == '\0' ? 1 : 0);
    }
}

TEST_F(FgCapture, ABrokenHistoryInvalidatesTheClosedLists) {
    g_gl_fg_capture.s_fg_buf[0] = {0, 0, 320, 240};
    g_gl_fg_capture.s_fg_nbuf = 1;
    flat(0, 0, 10, 0, 0, 10);
    present(0, 0, 320, 240);
    // Makes sure there is a valid list to invalidate; otherwise the loop below would prove
    // nothing.
    ASSERT_EQ(g_gl_fg_capture.s_fg_l[g_gl_fg_capture.s_fg_newer].valid, 1);
    g_gl_fg_capture.s_fg_broken = 1;
    present(0, 240, 320, 240);
    EXPECT_EQ(g_gl_fg_capture.s_fg_broken, 0);
    // The recording under way also spans the break, so it is marked to close invalid as well.
    EXPECT_EQ(g_gl_fg_capture.s_fg_partial, 1);
    for (int32_t i = 0; i < kFgLists; ++i) {
        if (i != g_gl_fg_capture.s_fg_cur) {
            EXPECT_EQ(g_gl_fg_capture.s_fg_l[i].valid, 0) << i;
        }
    }
}

} // namespace
