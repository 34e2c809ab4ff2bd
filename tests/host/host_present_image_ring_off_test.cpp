// The present image ring switched off by its environment switch: nothing is stored or read.
#include "psx/trace/host_present_image_ring.h"

#include <gtest/gtest.h>

#include <vector>

// With the ring refusing images, both kinds of push are made, and then the span, sequence and
// read-out calls have to report an empty ring.
TEST(PresentImageRingOff, SpanIsEmptyAndReadOutsFail) {
    std::vector<uint8_t> px(4 * kPresentImageThumbHeight * 4, 0x80);
    EXPECT_EQ(present_image_ring_accepting(), 0);
    present_image_ring_push(3, px.data(), 4, 16, 0);
    const std::vector<uint32_t> argb(64 * 64, 0xFFFFFFFFu);
    present_image_ring_push_argb(3, argb.data(), 64, 64, 64);
    // Starting at -1 shows that the span call writes the zeros itself, even with nothing to
    // report.
    int32_t oldest = -1, newest = -1;
    int count = -1;
    EXPECT_EQ(present_image_ring_span(&oldest, &newest, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(oldest, 0);
    EXPECT_EQ(newest, 0);
    EXPECT_EQ(present_image_ring_sequence_span(&oldest, &newest), 0);
    uint8_t* rgb = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(present_image_ring_get_rgb(3, &rgb, &w, &h), 0);
    EXPECT_EQ(rgb, nullptr);
}
