// The guest TTY capture: the ring, the pending line and the "tty: " echo on standard error.
#include "psx/core/psx_guest_tty.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sends text through the guest's character output one byte at a time, then checks the two results:
// the line echoed on standard error and the ring copied out by a snapshot. The capture is shared
// state behind free functions, so the fixture resets it before each test; otherwise a pending line
// or byte total would carry over.
void feed(const std::string& text) {
    for (char c : text)
        psx_guest_tty_putchar(static_cast<uint8_t>(c));
}

// The string is cut to the returned count, so its size shows how much the ring held. total counts
// the bytes fed, including those the ring has dropped.
std::string snapshot(size_t capacity, uint64_t* total = nullptr) {
    std::vector<char> out(capacity);
    const size_t n = psx_guest_tty_snapshot(out.data(), capacity, total);
    return std::string(out.data(), n);
}

class BootTty : public ::testing::Test {
  protected:
    void SetUp() override { psx_guest_tty_reset(); }
};

TEST_F(BootTty, LineFeedEchoesTheLineAndCarriageReturnStaysInTheRingOnly) {
    testing::internal::CaptureStderr();
    feed("ab\r\ncd");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tty: ab\n");
    uint64_t total = 0;
    EXPECT_EQ(snapshot(100, &total), "ab\r\ncd");
    EXPECT_EQ(total, 6u);
    testing::internal::CaptureStderr();
    feed("\n"); // the pending "cd" is still there
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tty: cd\n");
}

TEST_F(BootTty, A257thCharacterBreaksTheLineAndStartsTheNext) {
    testing::internal::CaptureStderr();
    // The 256 x's alone echo nothing; the y after them forces the line out, and "yz" waits for a
    // line feed.
    feed(std::string(256, 'x') + "yz");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tty: " + std::string(256, 'x') + "\n");
    testing::internal::CaptureStderr();
    feed("\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tty: yz\n");
}

TEST_F(BootTty, SnapshotKeepsTheLast64KiBOldestFirst) {
    testing::internal::CaptureStderr();
    std::string stream;
    // 70000 - 65536 = 4464 bytes are dropped, and 4464 % 23 = 2, so the full window starts with
    // 'c'; a ring that kept the oldest bytes would start with 'a'.
    for (int i = 0; i < 70000; ++i)
        stream += static_cast<char>('a' + i % 23);
    feed(stream);
    testing::internal::GetCapturedStderr();

    struct Case {
        size_t capacity;
        size_t expected;
    };
    for (const Case& c : {Case{100000, 65536}, Case{10, 10}, Case{65536, 65536}}) {
        uint64_t total = 0;
        const std::string got = snapshot(c.capacity, &total);
        EXPECT_EQ(total, 70000u);
        ASSERT_EQ(got.size(), c.expected);
        EXPECT_EQ(got, stream.substr(stream.size() - c.expected)) << c.capacity;
    }
    // A null buffer asks only for the size: the smaller of the capacity and the bytes held.
    EXPECT_EQ(psx_guest_tty_snapshot(nullptr, 123, nullptr), 123u);
    EXPECT_EQ(psx_guest_tty_snapshot(nullptr, 1u << 20, nullptr), 65536u);
}

TEST_F(BootTty, ResetForgetsTheStreamAndThePendingLine) {
    testing::internal::CaptureStderr();
    feed("pending");
    psx_guest_tty_reset();
    // Starts nonzero so that the 0 below must come from the call.
    uint64_t total = 1;
    EXPECT_EQ(psx_guest_tty_snapshot(nullptr, 10, &total), 0u);
    EXPECT_EQ(total, 0u);
    feed("new\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tty: new\n");
}

} // namespace
