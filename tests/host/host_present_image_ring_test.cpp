// The present image ring's thumbnails and the GPU timeline: the diagnostics a debugging client
// reads to look back at what was shown.
#include "psx/trace/host_gpu_timeline.h"
#include "psx/trace/host_present_image_ring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Images pushed into the ring are read back as RGB blocks that the caller must release with free,
// which is what this deleter is for. The ring and the GPU timeline live for the whole process and
// are not emptied between tests, so the checks work from the sequence number or total found at the
// start, or from tags of their own. A test that freezes either one unfreezes it again, since a
// frozen one drops what it is given.
struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using RgbBlock = std::unique_ptr<uint8_t, FreeDeleter>;

// A solid RGBA thumbnail of `width` x 120.
std::vector<uint8_t> solid_rgba(int width, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> px(static_cast<size_t>(width) * kPresentImageThumbHeight * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = 0x5A;
    }
    return px;
}

int32_t newest_sequence() {
    return present_image_ring_sequence_span(nullptr, nullptr);
}

void push_solid(int32_t tag, int width = 4) {
    const auto px = solid_rgba(width, 0, 0, 0);
    present_image_ring_push(tag, px.data(), width, width * 4, 0);
}

} // namespace

// The width is w x 120 / h, kept between 1 and 720: 640 x 480 gives 160, 1 x 480 would be 0.25 and
// gives 1, 10000 x 100 would be 12000 and gives 720. A zero or negative side gives 0.
TEST(PresentImageRing, ThumbnailWidthKeepsTheAspectAt120Rows) {
    struct Case {
        int w, h, expected;
    } const cases[] = {
        {640, 480, 160}, {1, 480, 1}, {10000, 100, 720}, {0, 480, 0},
        {640, 0, 0},     {-5, 10, 0}, {320, 240, 160},   {1, 1, 120},
    };
    for (const Case& c : cases)
        EXPECT_EQ(present_image_ring_thumb_w(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

TEST(PresentImageRing, PushStoresRgb565AndReadsBackTheTopBits) {
    const int32_t tag = 0x7100001;
    // Five, six and five bits survive and the lost ones read back as zeros: 0xFF becomes 0xF8,
    // 0x84 stays, 0x0F becomes 0x08.
    std::vector<uint8_t> px = solid_rgba(2, 0xFF, 0x84, 0x0F);
    // Bottom-up: the last source row becomes output row 0.
    px[(kPresentImageThumbHeight - 1) * 2 * 4] = 0x08;
    present_image_ring_push(tag, px.data(), 2, 2 * 4, 1);
    uint8_t* raw = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(present_image_ring_get_rgb(tag, &raw, &w, &h), 1);
    const RgbBlock rgb(raw);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, kPresentImageThumbHeight);
    EXPECT_EQ(rgb.get()[0], 0x08);
    EXPECT_EQ(rgb.get()[1], 0x84);
    EXPECT_EQ(rgb.get()[2], 0x08);
    EXPECT_EQ(rgb.get()[3], 0xF8);
}

TEST(PresentImageRing, ArgbPushIsABoxAverage) {
    const int32_t tag = 0x7100002;
    // 480 x 240 gives a 240-wide thumbnail: each output pixel averages a 2 x 2 box.
    const int sw = 480, sh = 240;
    std::vector<uint32_t> img(static_cast<size_t>(sw) * sh, 0xFF000000u);
    img[0] = 0xFF0000FCu; // blue 0xFC
    img[1] = 0xFF000000u;
    img[sw] = 0xFF000004u;     // blue 0x04
    img[sw + 1] = 0xFF00F800u; // green 0xF8
    // The last argument counts pixels per row, where present_image_ring_push takes bytes.
    present_image_ring_push_argb(tag, img.data(), sw, sh, sw);
    uint8_t* raw = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(present_image_ring_get_rgb(tag, &raw, &w, &h), 1);
    const RgbBlock rgb(raw);
    EXPECT_EQ(w, 240);
    EXPECT_EQ(rgb.get()[0], 0);
    EXPECT_EQ(rgb.get()[1], 0x3C); // 0xF8 / 4 = 0x3E, kept to 6 bits
    EXPECT_EQ(rgb.get()[2], 0x40); // (0xFC + 0x04) / 4 = 0x40
}

TEST(PresentImageRing, BadPushesAndFrozenPushesAreIgnored) {
    const int32_t before = newest_sequence();
    const auto px = solid_rgba(kPresentImageThumbMaxWidth + 1, 1, 2, 3);
    present_image_ring_push(1, px.data(), 0, 0, 0);
    // One column above the limit of 720, with a matching row size, so the width alone is what gets
    // it refused.
    present_image_ring_push(1, px.data(), kPresentImageThumbMaxWidth + 1, 4 * 721, 0);
    present_image_ring_push(1, nullptr, 4, 16, 0);
    present_image_ring_push_argb(1, nullptr, 4, 4, 4);
    const uint32_t argb[4] = {};
    present_image_ring_push_argb(1, argb, 0, 4, 4);
    present_image_ring_set_frozen(1);
    EXPECT_EQ(present_image_ring_frozen(), 1);
    EXPECT_EQ(present_image_ring_accepting(), 0);
    push_solid(1);
    present_image_ring_push_argb(1, argb, 2, 2, 2);
    present_image_ring_set_frozen(0);
    EXPECT_EQ(newest_sequence(), before);
    EXPECT_EQ(present_image_ring_accepting(), 1);
}

TEST(PresentImageRing, The601stPushReusesSlotZeroAndLowerSlotsWinATagLookup) {
    // Bring the ring to the point where the next push lands in slot 0.
    while (newest_sequence() % kPresentImageRingCapacity != 0)
        push_solid(0x7200000);
    const int32_t base = newest_sequence();
    const int32_t first_tag = 0x7200001, shared_tag = 0x7200002;
    push_solid(first_tag); // slot 0
    // These tags start at shared_tag + 1, so shared_tag itself belongs only to the two pushes
    // after the loop.
    for (int i = 1; i < kPresentImageRingCapacity; ++i)
        push_solid(shared_tag + i);
    push_solid(shared_tag, 3); // slot 0 again
    push_solid(shared_tag, 5); // slot 1: the newer push, but a higher slot
    int32_t oldest = 0, newest = 0;
    // One push, 599 more and another two make 602. The last two replaced base + 1 and base + 2,
    // which leaves base + 3 as the oldest.
    EXPECT_EQ(present_image_ring_sequence_span(&oldest, &newest), base + 602);
    EXPECT_EQ(oldest, base + 3);
    uint8_t* raw = nullptr;
    int w = 0, h = 0;
    int32_t tag = 0;
    EXPECT_EQ(present_image_ring_get_rgb(first_tag, &raw, &w, &h), 0);
    EXPECT_EQ(present_image_ring_get_sequence_rgb(base + 1, &raw, &w, &h, &tag), 0);
    ASSERT_EQ(present_image_ring_get_sequence_rgb(base + 601, &raw, &w, &h, &tag), 1);
    std::free(raw);
    EXPECT_EQ(tag, shared_tag);
    EXPECT_EQ(w, 3);
    // Slot 0 wins the lookup, so the width is 3 from push base + 601, not 5 from the newer base +
    // 602.
    ASSERT_EQ(present_image_ring_get_rgb(shared_tag, &raw, &w, &h), 1);
    std::free(raw);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(present_image_ring_get_rgb(shared_tag, nullptr, &w, &h), 0);
    int count = 0;
    EXPECT_EQ(present_image_ring_span(nullptr, nullptr, &count), kPresentImageRingCapacity);
    EXPECT_EQ(count, kPresentImageRingCapacity);
}

TEST(PresentImageRing, SpanComparesTagsUnsigned) {
    while (newest_sequence() % kPresentImageRingCapacity != 0)
        push_solid(5);
    // With the push of -1 after the loop this makes 600, so no tag from an earlier test is left in
    // the ring.
    for (int i = 0; i < kPresentImageRingCapacity - 1; ++i)
        push_solid(5);
    push_solid(-1);
    int32_t oldest = 0, newest = 0;
    int count = 0;
    EXPECT_EQ(present_image_ring_span(&oldest, &newest, &count), kPresentImageRingCapacity);
    EXPECT_EQ(oldest, 5);
    // As an unsigned number -1 is 0xFFFFFFFF, the largest tag; compared as signed it would be the
    // oldest.
    EXPECT_EQ(newest, -1);
}

TEST(GpuTimeline, RecordsStampedEventsUntilFrozen) {
    // The total is also the index the next event gets, so this index can be read after the note,
    // and the one after it cannot.
    const uint64_t before = gpu_timeline_total();
    gpu_timeline_note(kGpuTimelineFill, 0x00100020, 0x00080010);
    GpuTimelineEvent e{};
    ASSERT_EQ(gpu_timeline_get(before, &e), 1);
    EXPECT_EQ(e.kind, kGpuTimelineFill);
    EXPECT_EQ(e.a, 0x00100020);
    EXPECT_EQ(e.b, 0x00080010);
    EXPECT_EQ(gpu_timeline_get(before + 1, &e), 0);
    gpu_timeline_set_frozen(1);
    EXPECT_EQ(gpu_timeline_frozen(), 1);
    gpu_timeline_note(kGpuTimelineVblank, 1, 0);
    gpu_timeline_set_frozen(0);
    EXPECT_EQ(gpu_timeline_total(), before + 1);
}

TEST(GpuTimeline, HoldsTheLast32768Events) {
    // The loop runs 32,769 times, one more than the capacity, so at least one event has dropped
    // out however many were there before.
    for (uint64_t i = 0; i <= kGpuTimelineCapacity; ++i)
        gpu_timeline_note(kGpuTimelineVblank, static_cast<int32_t>(i & 1), 0);
    const uint64_t total = gpu_timeline_total();
    GpuTimelineEvent e{};
    EXPECT_EQ(gpu_timeline_get(total - kGpuTimelineCapacity - 1, &e), 0);
    // With total as the next index, total - 32768 is the oldest event still held.
    EXPECT_EQ(gpu_timeline_get(total - kGpuTimelineCapacity, &e), 1);
    EXPECT_EQ(gpu_timeline_get(total - 1, nullptr), 0);
}

TEST(GpuTimeline, KindNames) {
    struct Case {
        uint8_t kind;
        const char* name;
    } const cases[] = {
        {0, "?"},      {1, "vblank"},  {2, "disp_start"},   {3, "draw_area"},    {4, "ll_start"},
        {5, "ll_end"}, {6, "present"}, {7, "present_skip"}, {8, "disp_capture"}, {9, "fill"},
        {10, "?"},     {255, "?"},
    };
    // The unary plus prints the kind as a number instead of a character.
    for (const Case& c : cases)
        EXPECT_STREQ(gpu_timeline_kind_name(c.kind), c.name) << +c.kind;
}
