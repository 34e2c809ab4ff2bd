/*
 * Checks platform_zero_pages from two sides: the bytes it leaves behind and the memory it gives
 * back. The tests share one static table, s_guarded, and refill it with kFill before clearing, so
 * neither depends on what the other left there. The first test compares bytes inside and around
 * the cleared range; the second asks the kernel through mincore which pages are still resident.
 */
#include "platform/platform_pages.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kTableBytes = size_t{1} << 20;
constexpr uint8_t kFill = 0xA5;
constexpr size_t kGuard = 64;

// A static table as the rings are, with guard bytes on both sides that a clear must keep.
struct Guarded {
    uint8_t before[kGuard];
    uint8_t table[kTableBytes];
    uint8_t after[kGuard];
};
Guarded s_guarded;

size_t page() {
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

bool all_equal(const uint8_t* p, size_t n, uint8_t value) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != value) return false;
    return true;
}

// Resident pages among the whole pages inside [p, p + n).
size_t resident_pages(const uint8_t* p, size_t n) {
    const auto start = reinterpret_cast<uintptr_t>(p);
    // The start is rounded up and the end down, so a page only partly inside the range is not
    // counted. With 4096-byte pages, start 4100 and n 10000 give first 8192 and last 12288, which
    // is one page.
    const uintptr_t first = (start + page() - 1) & ~(page() - 1);
    const uintptr_t last = (start + n) & ~(page() - 1);
    if (first >= last) return 0;
    std::vector<unsigned char> v((last - first) / page());
    EXPECT_EQ(mincore(reinterpret_cast<void*>(first), last - first, v.data()), 0);
    size_t count = 0;
    for (unsigned char c : v)
        count += c & 1;
    return count;
}

} // namespace

TEST(PlatformPages, ClearsEveryByteOfTheRangeAndNothingOutside) {
    // Ranges starting and ending inside pages, on page boundaries, and shorter than a page.
    struct Case {
        size_t offset, bytes;
    } const cases[] = {
        {0, kTableBytes}, {1, kTableBytes - 3}, {page() - 1, 2}, {17, 100}, {0, 0},
    };
    for (const Case& c : cases) {
        std::memset(&s_guarded, kFill, sizeof s_guarded);
        platform_zero_pages(s_guarded.table + c.offset, c.bytes);
        EXPECT_TRUE(all_equal(s_guarded.before, kGuard, kFill)) << c.offset << "+" << c.bytes;
        EXPECT_TRUE(all_equal(s_guarded.table, c.offset, kFill)) << c.offset << "+" << c.bytes;
        EXPECT_TRUE(all_equal(s_guarded.table + c.offset, c.bytes, 0))
            << c.offset << "+" << c.bytes;
        // What lies behind the cleared range must still hold kFill. For offset 1 and kTableBytes -
        // 3 bytes, rest is 2.
        const size_t rest = kTableBytes - c.offset - c.bytes;
        EXPECT_TRUE(all_equal(s_guarded.table + c.offset + c.bytes, rest, kFill))
            << c.offset << "+" << c.bytes;
        EXPECT_TRUE(all_equal(s_guarded.after, kGuard, kFill)) << c.offset << "+" << c.bytes;
    }
}

TEST(PlatformPages, AClearedTableIsNotResidentAndStaysWritable) {
    std::memset(s_guarded.table, kFill, kTableBytes);
    ASSERT_GT(resident_pages(s_guarded.table, kTableBytes), 0u);
    platform_zero_pages(s_guarded.table, kTableBytes);
    EXPECT_EQ(resident_pages(s_guarded.table, kTableBytes), 0u);
    s_guarded.table[kTableBytes / 2] = 7;
    EXPECT_EQ(s_guarded.table[kTableBytes / 2], 7);
    EXPECT_EQ(s_guarded.table[kTableBytes / 2 + 1], 0);
    // The single write brings back one page; the other whole pages of the table stay unbacked.
    EXPECT_EQ(resident_pages(s_guarded.table, kTableBytes), 1u);
}
