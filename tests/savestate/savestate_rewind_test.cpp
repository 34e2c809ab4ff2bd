// The snapshot ring, rewind (run with PSX_REWIND=1 and PSX_REWIND_INTERVAL=1: a snapshot every
// frame) and the two overlay images.
#include "savestate_test_support.h"

#include "host/host_osd.h"
#include "host/host_savestate_notice.h"
#include "psx/core/psx_scheduler.h"
#include "psx/gpu/gpu.h"
#include "savestate/api/boot_state.h"
#include "savestate/api/psx_rewind.h"
#include "savestate/api/savestate_menu.h"
#include "savestate/api/savestate_slots.h"
#include "savestate/overlay_paint.h"
#include "savestate/rbe_snap_ring.h"
#include "savestate/savestate_register.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBios = 0x0BADF00Du;
// Slot file names carry this address in hex, as in state_80010000_slot00.
constexpr uint32_t kEntry = 0x80010000u;
constexpr uint32_t kResumePc = 0x80010100u;
constexpr uint32_t kCounter = 0x1F0000; // the fixture's VBlank counter in RAM

// ---- The ring ----

// A producer writing a 4-byte snapshot holding the tick; fails for tick 99.
int tick_producer(void* calls, uint32_t tick, uint8_t** buffer, size_t* capacity, size_t* length) {
    // The ring hands its user pointer through unchanged; here it points at a call counter.
    ++*static_cast<int*>(calls);
    // Fails before touching the buffer, so the ring gets nothing new to store.
    if (tick == 99) return 0;
    // A buffer that is already large enough is kept, which lets the spare-buffer test recognise it
    // by its address.
    if (*capacity < 4) {
        *buffer = static_cast<uint8_t*>(std::realloc(*buffer, 4));
        *capacity = 4;
    }
    std::memcpy(*buffer, &tick, 4);
    *length = 4;
    return 1;
}

int capture(RbeSnapRing* ring, uint32_t tick) {
    int calls = 0;
    return rbe_snap_ring_capture(ring, tick, tick_producer, &calls);
}

TEST(SnapRing, DepthBounds) {
    // Asking for 0 gives the default of 40, and 1000 is cut to the maximum of 512.
    const struct { uint32_t asked, got; } cases[] = {{0, 40}, {1, 1}, {100, 100}, {1000, 512}};
    for (const auto& c : cases) {
        RbeSnapRing* ring = rbe_snap_ring_create(c.asked);
        EXPECT_EQ(rbe_snap_ring_depth(ring), c.got) << c.asked;
        rbe_snap_ring_destroy(ring);
    }
    // A null ring counts as empty.
    EXPECT_EQ(rbe_snap_ring_count(nullptr), 0u);
}

TEST(SnapRing, ReplacementEvictionAndDrops) {
    RbeSnapRing* ring = rbe_snap_ring_create(2);
    // An empty ring reports tick 0, so the value alone does not tell it from a snapshot of tick 0.
    EXPECT_EQ(rbe_snap_ring_oldest_tick(ring), 0u);
    // The third capture finds both places taken and evicts tick 1, the oldest.
    for (uint32_t tick : {1u, 2u, 3u})
        ASSERT_EQ(capture(ring, tick), 1);
    EXPECT_FALSE(rbe_snap_ring_has(ring, 1));
    EXPECT_TRUE(rbe_snap_ring_has(ring, 2) && rbe_snap_ring_has(ring, 3));
    ASSERT_EQ(capture(ring, 3), 1);
    EXPECT_EQ(rbe_snap_ring_count(ring), 2u) << "the same tick is replaced in place";
    size_t length = 0;
    const uint8_t* data = rbe_snap_ring_peek(ring, 3, &length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, 4u);
    // A miss also clears the length, which still held 4 from the peek before.
    EXPECT_EQ(rbe_snap_ring_peek(ring, 7, &length), nullptr);
    EXPECT_EQ(length, 0u);

    // The ring is full at this point, so evicting before the producer had succeeded would lose
    // tick 2.
    EXPECT_EQ(capture(ring, 99), 0) << "a failing producer";
    EXPECT_TRUE(rbe_snap_ring_has(ring, 2) && rbe_snap_ring_has(ring, 3));
    EXPECT_EQ(rbe_snap_ring_oldest_tick(ring), 2u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(ring), 3u);
    rbe_snap_ring_destroy(ring);

    ring = rbe_snap_ring_create(10);
    for (uint32_t tick = 1; tick <= 8; ++tick)
        capture(ring, tick);
    const uint32_t next = ring->next;
    // Drops 6, 7 and 8; tick 5 itself stays.
    EXPECT_EQ(rbe_snap_ring_drop_after(ring, 5), 3u);
    EXPECT_EQ(rbe_snap_ring_count(ring), 5u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(ring), 5u);
    // Dropping snapshots leaves the ring's write position where it was.
    EXPECT_EQ(ring->next, next);
    EXPECT_EQ(rbe_snap_ring_drop_tick(ring, 5), 1);
    // The tick is already gone, so nothing is dropped and the result is 0.
    EXPECT_EQ(rbe_snap_ring_drop_tick(ring, 5), 0);
    rbe_snap_ring_clear(ring);
    EXPECT_EQ(rbe_snap_ring_count(ring), 0u);
    rbe_snap_ring_destroy(ring);
}

TEST(SnapRing, SteadyCapturesReuseTheSpareBuffers) {
    RbeSnapRing* ring = rbe_snap_ring_create(2);
    capture(ring, 1);
    capture(ring, 2);
    capture(ring, 3); // displaces tick 1, whose buffer becomes the spare
    // Noted now, because the next capture takes the spare and puts the buffer of tick 2 in its
    // place.
    const uint8_t* spare = ring->spare.data;
    ASSERT_NE(spare, nullptr);
    capture(ring, 4);
    EXPECT_EQ(rbe_snap_ring_peek(ring, 4, nullptr), spare);
    rbe_snap_ring_destroy(ring);
}

TEST(SnapRing, StoreSaveAndLoad) {
    RbeSnapRing* ring = rbe_snap_ring_create(4);
    // Allocated with malloc to match the producers' realloc, and not freed here because the ring
    // keeps it. The bytes stay unset, as only the length is looked at.
    auto* data = static_cast<uint8_t*>(std::malloc(3));
    EXPECT_EQ(rbe_snap_ring_store(ring, 5, data, 3), 1);
    // Reports success but delivers no data. The save below returns 0, so an empty snapshot does
    // not count as stored.
    const RbeSnapSaveProducer none{[](void*, uint32_t, uint8_t** out, size_t* n) {
                                       *out = nullptr;
                                       *n = 0;
                                       return 1;
                                   },
                                   nullptr};
    EXPECT_EQ(rbe_snap_ring_save(ring, 6, none), 0);
    const RbeSnapLoadConsumer length{
        [](void*, uint32_t, const uint8_t*, size_t n) { return static_cast<int>(n); }, nullptr};
    // The load passes on the consumer's own result, here the length 3. The missing tick 6 gives 0.
    EXPECT_EQ(rbe_snap_ring_load(ring, 5, length), 3);
    EXPECT_EQ(rbe_snap_ring_load(ring, 6, length), 0);
    rbe_snap_ring_destroy(ring);
}

// ---- Rewind ----

std::vector<std::string> s_osd;

// Drives rewind as a frame loop would: psx_rewind_note_frame counts a frame and psx_rewind_poll
// captures at the safe point. Toggle opens the strip, move or nav_held selects, and accept queues
// a load that the next poll carries out. This state is global, so every test configures it anew
// and shuts it down.
class Rewind : public ::testing::Test {
  protected:
    void SetUp() override {
        // The notices reach the host frame's OSD.
        savestate_register(host_savestate_frontend());
        savestate_test::boot_console(&cpu);
        cpu.pc = kResumePc;
        psx_rewind_set_title_blocked(0);
        psx_rewind_configure(kBios, kEntry);
        // The list is at file scope and still holds the texts of the test before.
        s_osd.clear();
        host_osd_set_push_observer([](const char* text, int) { s_osd.emplace_back(text); });
    }
    void TearDown() override {
        // Detached before the shutdown, so that nothing pushed from there reaches s_osd.
        host_osd_set_push_observer(nullptr);
        psx_rewind_shutdown();
    }

    // Frames 1..n: the counter in RAM holds the frame, then the safe point captures it.
    void run_frames(int n) {
        for (int i = 0; i < n; ++i) {
            psx_rewind_note_frame();
            // Written before the poll, so the snapshot of frame n holds n. One byte is enough, as
            // no test here runs past frame 255.
            memory_get_ram_ptr()[kCounter] = static_cast<uint8_t>(++frame);
            psx_rewind_poll(&cpu, static_cast<int32_t>(kResumePc));
        }
    }

    CPUState cpu{};
    int frame = 0;
};

TEST_F(Rewind, CapturesEveryFrameAtTheConfiguredInterval) {
    EXPECT_EQ(psx_rewind_enabled(), 1);
    run_frames(10);
    EXPECT_EQ(psx_rewind_snap_count(), 10);
    // Thumbnails run from oldest to newest, so index 9 of ten is the latest frame.
    EXPECT_EQ(psx_rewind_view().thumbs[9].tick, 10u);
}

TEST_F(Rewind, OpeningWithoutSnapshotsOffersNothing) {
    EXPECT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(s_osd.back(), "Rewind (no snaps yet)");
    // The strip opens even when empty, but there is nothing to load.
    EXPECT_EQ(psx_rewind_accept(), 0);
    // At an interval of one frame this pair would add a snapshot if the strip were closed.
    psx_rewind_note_frame();
    psx_rewind_poll(&cpu, static_cast<int32_t>(kResumePc));
    EXPECT_EQ(psx_rewind_snap_count(), 0) << "no frames are counted while open";
}

TEST_F(Rewind, HeldDirectionRepeatsAfter280ThenEvery70Ms) {
    run_frames(10);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(s_osd.back(), "Rewind");
    EXPECT_EQ(psx_rewind_view().selected, 9);
    psx_rewind_nav_held(1, 0, 0, 0, 1000); // the opening key is still held: released first
    psx_rewind_nav_held(0, 0, 0, 0, 1000);
    // The press at 1000 moves at once, from 9 to 8. The first repeat comes 280 ms later, at 1280
    // and not at 1279; after that one follows every 70 ms, at 1350 and 1420.
    const struct {
        unsigned ms;
        int selected;
    } steps[] = {{1000, 8}, {1279, 8}, {1280, 7}, {1349, 7}, {1350, 6}, {1420, 5}};
    for (const auto& s : steps) {
        psx_rewind_nav_held(1, 0, 0, 0, s.ms);
        EXPECT_EQ(psx_rewind_view().selected, s.selected) << s.ms;
    }
    // The release ends the repeat, so the other direction acts on its first call and steps from 5
    // to 6, towards the newer snapshots.
    psx_rewind_nav_held(0, 0, 0, 0, 1500);
    psx_rewind_nav_held(0, 1, 0, 0, 1500);
    EXPECT_EQ(psx_rewind_view().selected, 6);
    // A move past the oldest snapshot stops at index 0.
    psx_rewind_move(-100);
    EXPECT_EQ(psx_rewind_view().selected, 0);
}

TEST_F(Rewind, LoadingTheThirdNewestOfTenKeepsEight) {
    run_frames(10);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    // The strip opens on index 9, tick 10; two steps back select index 7, tick 8.
    psx_rewind_move(-2);
    ASSERT_EQ(psx_rewind_accept(), 1);
    EXPECT_EQ(psx_rewind_is_open(), 0);
    // Accepting closes the strip and queues the load. The poll performs it and, as with a loaded
    // slot, leaves by exception.
    EXPECT_THROW(psx_rewind_poll(&cpu, static_cast<int32_t>(kResumePc)), PsxSchedulerEscape);
    EXPECT_EQ(memory_get_ram_ptr()[kCounter], 8);
    // Ticks 9 and 10 lie after the loaded moment and are discarded; tick 8 itself is kept.
    EXPECT_EQ(psx_rewind_snap_count(), 8);
    EXPECT_EQ(psx_rewind_view().thumbs[7].tick, 8u);
    EXPECT_EQ(s_osd.back(), "Rewind loaded");
    // The fixture's own counter goes on to 11 while the new snapshot gets tick 9, so ticks come
    // from the rewind state and not from the fixture.
    run_frames(1);
    EXPECT_EQ(psx_rewind_snap_count(), 9);
    EXPECT_EQ(psx_rewind_view().thumbs[8].tick, 9u) << "capturing resumes from the loaded tick";
}

TEST_F(Rewind, TitleBlockClosesAndRefuses) {
    run_frames(2);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    psx_rewind_set_title_blocked(1);
    EXPECT_EQ(psx_rewind_is_open(), 0);
    EXPECT_EQ(psx_rewind_toggle(), 0);
    EXPECT_EQ(s_osd.back(), "Rewind is off in this mode");
    // While blocked, frames add nothing, yet the two older snapshots survive until they are
    // discarded explicitly.
    run_frames(3);
    EXPECT_EQ(psx_rewind_snap_count(), 2);
    psx_rewind_set_title_blocked(0);
    // Returns how many snapshots were dropped.
    EXPECT_EQ(psx_rewind_discard_history(), 2);
    EXPECT_EQ(psx_rewind_snap_count(), 0);
}

TEST_F(Rewind, SlideEasesInOverItsAnimation) {
    ASSERT_EQ(psx_rewind_toggle(), 1);
    // The first tick after opening starts the animation clock, so the slide is still 0 at 500. 90
    // ms later it is already at 0.75, since the movement is fast first and slows towards the end;
    // by 700 it has finished.
    psx_rewind_present_tick(500);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.0f);
    psx_rewind_present_tick(590);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.75f);
    psx_rewind_present_tick(700);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 1.0f);
    EXPECT_EQ(psx_rewind_needs_present(), 1);
    uint32_t* pixels = nullptr;
    int w = 0, h = 0;
    // The panel has its full size even though this test has captured no snapshots.
    EXPECT_EQ(psx_rewind_overlay_image(&pixels, &w, &h), 1);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 176);
    psx_rewind_cancel();
    // Closing is animated as well: the tick at 800 starts it, and by 1000 the strip is gone and
    // the image is refused with a null pointer.
    psx_rewind_present_tick(800);
    psx_rewind_present_tick(1000);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.0f);
    EXPECT_EQ(psx_rewind_overlay_image(&pixels, &w, &h), 0);
    EXPECT_EQ(pixels, nullptr);
}

TEST_F(Rewind, StripCentresTheNewestAndCutsTheOldestAtTheLeft) {
    run_frames(10);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    psx_rewind_present_tick(10);
    // 290 ms after the first tick the opening slide is over, so the columns and rows below are
    // final positions.
    psx_rewind_present_tick(300);
    uint32_t* pixels = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(psx_rewind_overlay_image(&pixels, &w, &h), 1);
    // A 120-pixel thumbnail centred in 640 starts at (640 - 120) / 2 = 260 and ends at column 379,
    // so columns 258 and 380 fall on the frame around it.
    EXPECT_EQ(pixels[60 * w + 258], 0xFFFFD24Du) << "the highlight frame left of x = 260";
    EXPECT_EQ(pixels[60 * w + 380], 0xFFFFD24Du) << "and right of the 120-pixel thumbnail";
    EXPECT_EQ(pixels[170 * w + 2], 0xE0101218u);
    // The ninth-newest sits at 260 - 106 * 3 = -58: cut, with its right part inside.
    EXPECT_EQ(pixels[60 * w + 38], 0xFF3A3A3Au) << "the frame right of a cut thumbnail";
}

// Interval 15 while a video plays (a 24-bit display) captures every 4 frames, the video interval;
// without the video every 15.
TEST_F(Rewind, VideoShortensTheIntervalToFourFrames) {
    // GP1 command 0x08 sets the display mode, and bit 4 of its value selects the 24-bit colour
    // depth.
    constexpr uint32_t kDisplayMode = 0x08000000u, kDepth24 = 0x10u;
    constexpr uint32_t kTestInterval = 1; // the binary's PSX_REWIND_INTERVAL
    const struct {
        bool video;
        uint32_t gap;
    } cases[] = {{false, 15}, {true, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.video ? "video" : "no video");
        psx_rewind_set_interval(15);
        // Configuring again starts an empty history; otherwise the second pass would also count
        // the four snapshots of the first.
        psx_rewind_configure(kBios, kEntry);
        gpu_write_gp1(kDisplayMode | (c.video ? kDepth24 : 0));
        // The first frame is captured, then one every gap frames. Without video that is 46 frames
        // with captures at 1, 16, 31 and 46; with video it is 13 frames with captures at 1, 5, 9
        // and 13.
        run_frames(static_cast<int>(c.gap) * 3 + 1);
        const RewindView view = psx_rewind_view();
        ASSERT_EQ(psx_rewind_snap_count(), 4);
        for (int i = 1; i < 4; ++i)
            EXPECT_EQ(view.thumbs[i].tick - view.thumbs[i - 1].tick, c.gap) << i;
    }
    // The display mode and the interval are global and SetUp restores neither, so the other tests
    // need them put back here.
    gpu_write_gp1(kDisplayMode);
    psx_rewind_set_interval(kTestInterval);
}

// ---- The save-state menu ----

class Menu : public ::testing::Test {
  protected:
    void SetUp() override {
        // A new directory for each test keeps thumbnails and state files from one test out of the
        // next.
        savestate_configure(dir.path().c_str(), kBios, kEntry, "openbios", 0);
        psx_savestate_menu_set_unavailable(nullptr);
    }
    void TearDown() override { psx_savestate_menu_set_state(0, 0); }

    // Opens the menu on the slot and returns the menu's own pixels. A later call may compose into
    // the same buffer, so a test that compares two pictures has to copy the first.
    const uint32_t* image(int slot) {
        psx_savestate_menu_set_state(1, slot);
        uint32_t* pixels = nullptr;
        int w = 0, h = 0;
        EXPECT_EQ(psx_savestate_menu_overlay_image(&pixels, &w, &h), 1);
        EXPECT_EQ(w, kSavestateMenuW);
        EXPECT_EQ(h, kSavestateMenuH);
        return pixels;
    }

    fenwarp_test::TempDir dir{"savestate-menu"};
};

TEST_F(Menu, SelectionRowFollowsTheSlot) {
    constexpr uint32_t kSelected = 0xFF2B2830u, kOther = 0xFF191D27u;
    // The expected rows agree with slot / 4: 5 / 4 = 1 and 11 / 4 = 2.
    const struct {
        int slot;
        int row;
    } cases[] = {{0, 0}, {5, 1}, {11, 2}};
    for (const auto& c : cases) {
        const uint32_t* p = image(c.slot);
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(p[(61 + 114 * row) * kSavestateMenuW + 100],
                      row == c.row ? kSelected : kOther)
                << "slot " << c.slot << " row " << row;
    }
    // The slot is limited to 0 through 11, and the call returns the slot it really selected.
    EXPECT_EQ(psx_savestate_menu_set_state(1, 40), 11);
    EXPECT_EQ(psx_savestate_menu_set_state(1, -3), 0);
}

TEST_F(Menu, ClosedMenuHasNoImage) {
    psx_savestate_menu_set_state(0, 3);
    // Starting from values other than null and zero shows that a refusal writes the outputs
    // instead of leaving them alone.
    uint32_t* pixels = reinterpret_cast<uint32_t*>(1);
    int w = 1, h = 1;
    EXPECT_EQ(psx_savestate_menu_overlay_image(&pixels, &w, &h), 0);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(w + h, 0);
    EXPECT_EQ(psx_savestate_menu_needs_present(), 0);
}

TEST_F(Menu, ComposesOnlyWhenSomethingShownChanged) {
    // Both calls have to return the same buffer for the two iterators to form a range. That holds
    // because the second call has nothing new to compose.
    const std::vector<uint32_t> before(image(0), image(0) + kSavestateMenuW * kSavestateMenuH);
    // A thumbnail appearing on disk is not read until the slots are marked changed.
    std::vector<uint32_t> thumb(3 + kSavestateThumbW * kSavestateThumbH, 0xFF00FF00u);
    // A thumbnail file is three 32-bit words, magic, width and height, followed by the pixels.
    // Here every pixel is the same opaque green, so a single sample is enough to recognise it.
    thumb[0] = kSavestateThumbMagic;
    thumb[1] = kSavestateThumbW;
    thumb[2] = kSavestateThumbH;
    // The path is built from the configured values: the name given to savestate_configure as
    // directory, then the entry address in hex and the slot in two digits.
    fenwarp_test::write_bytes(
        dir / "openbios" / "state_80010000_slot00.thumb",
        std::vector<uint8_t>(reinterpret_cast<uint8_t*>(thumb.data()),
                             reinterpret_cast<uint8_t*>(thumb.data() + thumb.size())));
    const uint32_t* cached = image(0);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), cached));
    psx_savestate_menu_note_slots_changed();
    EXPECT_EQ(image(0)[100 * kSavestateMenuW + 200], 0xFF00FF00u);
}

TEST_F(Menu, ReasonTextIsDrawnInCapitalsWithUnknownCharactersAsQuestionMarks) {
    psx_savestate_menu_set_unavailable("ABC ??");
    const std::vector<uint32_t> upper(image(0), image(0) + kSavestateMenuW * kSavestateMenuH);
    psx_savestate_menu_set_unavailable("abc \xC3\xA9");
    int open = 0, slot = -1, unavailable = 0;
    psx_savestate_menu_get_state(&open, &slot, &unavailable);
    // Setting a reason leaves the menu open.
    EXPECT_EQ(open, 1);
    EXPECT_EQ(unavailable, 1);
    EXPECT_TRUE(std::equal(upper.begin(), upper.end(), image(0)));
    EXPECT_GT(
        std::count(image(0) + 428 * kSavestateMenuW, image(0) + 436 * kSavestateMenuW, 0xFF707887u),
        0)
        << "LOAD and SAVE are greyed";
}

// The overlay text is the public-domain font8x8 basic set: rows from the top, bit 0 leftmost.
TEST(OverlayFont, GlyphsAreTheFont8x8BasicSet) {
    // Each row is a bit mask read from the lowest bit. The first row of "A", 0x0C, has bits 2 and
    // 3 set and so inks columns 2 and 3.
    const struct {
        const char* text;
        uint8_t rows[kOverlayGlyph];
    } cases[] = {
        {"A", {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00}},
        {"a", {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00}}, // drawn as a capital
        {"0", {0x3E, 0x63, 0x73, 0x7B, 0x6F, 0x67, 0x3E, 0x00}},
        {"S", {0x1E, 0x33, 0x07, 0x0E, 0x38, 0x33, 0x1E, 0x00}},
        {"Z", {0x7F, 0x63, 0x31, 0x18, 0x4C, 0x66, 0x7F, 0x00}},
        {"/", {0x60, 0x30, 0x18, 0x0C, 0x06, 0x03, 0x01, 0x00}},
        {"?", {0x1E, 0x33, 0x30, 0x18, 0x0C, 0x00, 0x0C, 0x00}},
        {"~", {0x1E, 0x33, 0x30, 0x18, 0x0C, 0x00, 0x0C, 0x00}}, // beyond "Z": a question mark
        {" ", {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    constexpr uint32_t kInk = 0xFFFFFFFFu;
    for (const auto& c : cases) {
        for (int scale : {1, 2}) {
            const int size = kOverlayGlyph * scale;
            // The panel is exactly one glyph in size and starts at 0, so the comparison also shows
            // that pixels without ink are left untouched.
            std::vector<uint32_t> pixels(size_t(size) * size, 0);
            overlay_draw_text(OverlayPanel{pixels.data(), size, size}, 0, 0, c.text, kInk, scale);
            std::vector<uint32_t> expected(pixels.size(), 0);
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    if ((c.rows[y / scale] >> (x / scale)) & 1)
                        expected[size_t(y) * size + x] = kInk;
            EXPECT_EQ(pixels, expected) << c.text << " scale " << scale;
        }
    }
}

// A slot without a thumbnail shows the empty picture with "NEW" and, when its state file exists,
// the file's date; a slot with neither says "NEW SLOT".
TEST_F(Menu, SlotWithoutThumbnailShowsItsFileDate) {
    constexpr int kDateX = 306, kDateY = 100, kNewX = 197, kNewY = 104;
    constexpr uint32_t kSelectedBox = 0xFF2B2830u, kEmptyFill = 0xFF242A35u;
    constexpr uint32_t kWhite = 0xFFFFFFFFu, kGreyed = 0xFF707887u;
    constexpr time_t kWhen = 1700000000; // mid-November 2023
    char path[512];
    ASSERT_EQ(savestate_slot_path(0, path, sizeof path), 1);
    // The pass without a state file has to come first, because the second one creates the file in
    // the same directory.
    for (bool blob : {false, true}) {
        SCOPED_TRACE(blob ? "state file" : "no state file");
        std::string text = "NEW SLOT";
        if (blob) {
            fenwarp_test::write_file(path, "state");
            namespace fs = std::filesystem;
            // File times use a clock of their own, so the system time is converted before it is
            // set.
            const auto since = std::chrono::system_clock::from_time_t(kWhen);
            fs::last_write_time(path, fs::file_time_type::clock::from_sys(since));
            struct tm local {};
            // The expected date is formatted in local time, so the test holds in any time zone.
            localtime_r(&kWhen, &local);
            char date[32];
            std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
            text = date;
        }
        // The menu keeps what it has read about the slots. Without this call the second pass would
        // still show "NEW SLOT".
        psx_savestate_menu_note_slots_changed();
        const uint32_t* p = image(0);
        // What the text alone paints on the selected box.
        const int w = static_cast<int>(text.size()) * kOverlayGlyph;
        // Filled with the selected box's colour first, so the whole text rectangle can be
        // compared, background included. "NEW SLOT" is 8 * 8 = 64 pixels wide and a 16-character
        // date 128.
        std::vector<uint32_t> expected(size_t(w) * kOverlayGlyph, kSelectedBox);
        overlay_draw_text(OverlayPanel{expected.data(), w, kOverlayGlyph}, 0, 0, text.c_str(),
                          kWhite, 1);
        for (int y = 0; y < kOverlayGlyph; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(p[(kDateY + y) * kSavestateMenuW + kDateX + x], expected[y * w + x])
                    << text << " at " << x << "," << y;
        EXPECT_EQ(p[70 * kSavestateMenuW + 160], kEmptyFill) << "the empty picture";
        // Looks for greyed ink on two lines, 104 and 106, over three glyphs or 24 pixels; one hit
        // on either is enough.
        EXPECT_GT(std::count(p + kNewY * kSavestateMenuW + kNewX,
                             p + kNewY * kSavestateMenuW + kNewX + 3 * kOverlayGlyph, kGreyed) +
                      std::count(p + (kNewY + 2) * kSavestateMenuW + kNewX,
                                 p + (kNewY + 2) * kSavestateMenuW + kNewX + 3 * kOverlayGlyph,
                                 kGreyed),
                  0)
            << "NEW on the empty picture";
    }
}

} // namespace
