// The triangle records: list growth and its failure, the hash, and the record formed from the
// recorder's note.
#include "fg_fit_fixture.h"
#include "gl/framegen/fg_framegen.h"

#include <gtest/gtest.h>

namespace {

using fg_test::FailingAllocations;

// Only the command is set, so a record can be told from its neighbours by that number after the
// list has moved or grown.
FgPrim numbered(uint32_t n) {
    FgPrim p{};
    p.command = n;
    return p;
}

// The first append allocates room for 1024 records at once. The capacity is checked on each
// append, so a growth before the list is full would fail here.
TEST(FgPrimList, GrowsFromAThousandAndTwentyFourAndDoubles) {
    FgPrimList list{};
    for (uint32_t i = 0; i < 1024; ++i) {
        const FgPrim p = numbered(i);
        ASSERT_EQ(fg_prims_add(&list, &p), 1);
        ASSERT_EQ(list.capacity, 1024u);
    }
    // Record 1025 is the first that does not fit, so this append doubles the capacity. The loop
    // below then shows that the earlier records kept their values and order.
    const FgPrim last = numbered(1024);
    ASSERT_EQ(fg_prims_add(&list, &last), 1);
    EXPECT_EQ(list.count, 1025u);
    EXPECT_EQ(list.capacity, 2048u);
    for (uint32_t i = 0; i < list.count; ++i)
        ASSERT_EQ(list.items[i].command, i);

    // Reset keeps the storage for the next frame.
    FgPrim* storage = list.items;
    fg_prims_reset(&list);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.capacity, 2048u);
    // With the count back at 0 this record goes into slot 0, and the unchanged pointer shows that
    // no new block was taken.
    ASSERT_EQ(fg_prims_add(&list, &last), 1);
    EXPECT_EQ(list.items, storage);

    fg_prims_free(&list);
    EXPECT_EQ(list.items, nullptr);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.capacity, 0u);
}

TEST(FgPrimList, AnAppendThatCannotGrowLeavesTheList) {
    FgPrimList list{};
    {
        // The refusing allocator lasts only for this block. Its destructor restores the real one,
        // which the appends below need.
        FailingAllocations failing;
        const FgPrim p = numbered(7);
        EXPECT_EQ(fg_prims_add(&list, &p), 0);
        EXPECT_EQ(list.items, nullptr);
        EXPECT_EQ(list.count, 0u);
    }
    for (uint32_t i = 0; i < 1024; ++i) {
        const FgPrim p = numbered(i);
        ASSERT_EQ(fg_prims_add(&list, &p), 1);
    }
    {
        // The list is exactly full here, so the next append has to grow. After the refusal the
        // list still owns its old block, which the final free releases.
        FailingAllocations failing;
        const FgPrim p = numbered(99999);
        EXPECT_EQ(fg_prims_add(&list, &p), 0);
        EXPECT_EQ(list.count, 1024u);
        EXPECT_EQ(list.capacity, 1024u);
        EXPECT_EQ(list.items[1023].command, 1023u);
    }
    fg_prims_free(&list);
}

TEST(FgPrimHash, IsFnv1aOverLittleEndianWords) {
    // Stored in little-endian order this word is the bytes 61 62 63 64, the text "abcd".
    const uint32_t abcd = 0x64636261u;
    EXPECT_EQ(fg_hash(FG_HASH_SEED, &abcd, 1), 0xce3479bdu);
    // A count of zero or less returns the seed unchanged, and with a count of 0 the pointer may be
    // null.
    EXPECT_EQ(fg_hash(0x12345678u, &abcd, 0), 0x12345678u);
    EXPECT_EQ(fg_hash(0x12345678u, &abcd, -3), 0x12345678u);
    EXPECT_EQ(fg_hash(0x12345678u, nullptr, 0), 0x12345678u);
    // Two words hash as their eight bytes in a row: "abcdefgh".
    const uint32_t two[2] = {0x64636261u, 0x68676665u};
    EXPECT_EQ(fg_hash(FG_HASH_SEED, two, 2), 0x76daaa8du);
}

// Positions, keys and depths differ per vertex, so a swapped index shows up: pos[2][1] is 2 * 3 +
// 1 = 7.
FgRawPrim note(uint32_t look, int32_t l, int32_t t, int32_t r, int32_t b) {
    FgRawPrim raw{};
    raw.command = 5;
    raw.look = look;
    raw.area[0] = l;
    raw.area[1] = t;
    raw.area[2] = r;
    raw.area[3] = b;
    for (int v = 0; v < 3; ++v) {
        raw.key[v] = 100 + v;
        raw.sx[v] = 520.5f + v;
        raw.sy[v] = 250.25f + v;
        raw.h[v] = 256;
        raw.depth[v] = 10.0f * (v + 1);
        for (int c = 0; c < 3; ++c)
            raw.pos[v][c] = static_cast<float>(v * 3 + c);
    }
    return raw;
}

TEST(FgPrimFormation, RelativeToTheDisplayedRectangle) {
    const uint32_t look = 0xabcdef01u;
    FgRawPrim raw = note(look, 512, 240, 831, 479);
    raw.depth[1] = 0.99f;
    raw.depth[2] = 1.0f;
    FgPrim p;
    fg_prim_form(&raw, 512, 240, &p);
    // The area less the origin (512, 240) gives these words, with 831 - 512 = 319 as an inclusive
    // right edge. View and identity hash the same words; the view starts from the common seed, the
    // identity from the look.
    const uint32_t words[4] = {0, 0, 319, 239};
    EXPECT_EQ(p.command, 5u);
    EXPECT_EQ(p.view, fg_hash(FG_HASH_SEED, words, 4));
    EXPECT_EQ(p.identity, fg_hash(look, words, 4));
    EXPECT_EQ(p.area[2], 319.0f);
    // 520.5 - 512 = 8.5, and for the last vertex's y, 252.25 - 240 = 12.25.
    EXPECT_EQ(p.sx[0], 8.5f);
    EXPECT_EQ(p.sy[2], 12.25f);
    EXPECT_EQ(p.key[1], 101u);
    EXPECT_EQ(p.pos[2][1], 7.0f);
    EXPECT_EQ(p.h[0], 256.0f);
    EXPECT_EQ(p.depth[0], 10.0f);
    EXPECT_EQ(p.depth[1], 0.0f); // below 1.0: no depth
    EXPECT_EQ(p.depth[2], 1.0f);

    // An area left of the origin is negative relative to it.
    const FgRawPrim left = note(look, 500, 240, 831, 479);
    fg_prim_form(&left, 512, 240, &p);
    EXPECT_EQ(p.area[0], -12.0f);
}

TEST(FgPrimFormation, SameLookInTwoAreasIsTwoViews) {
    const uint32_t look = 0x1111u;
    const FgRawPrim top = note(look, 0, 0, 319, 119);
    const FgRawPrim bottom = note(look, 0, 120, 319, 239);
    EXPECT_EQ(top.look, bottom.look);
    FgPrim a, b;
    fg_prim_form(&top, 0, 0, &a);
    fg_prim_form(&bottom, 0, 0, &b);
    EXPECT_NE(a.view, b.view);
    EXPECT_NE(a.identity, b.identity);
    // The same area relative to a moved display is the same view and identity.
    const FgRawPrim moved = note(look, 320, 0, 639, 119);
    // Less its origin of 320 the area is again 0, 0, 319, 119, the same words as the top one.
    fg_prim_form(&moved, 320, 0, &b);
    EXPECT_EQ(a.view, b.view);
    EXPECT_EQ(a.identity, b.identity);
}

TEST(FgPrimFormation, AnAreaMissingTheRectangleMakesNoRecord) {
    struct Case {
        int32_t l, t, r, b;
        int overlaps;
    } const cases[] = {
        {0, 0, 319, 239, 1},     {100, 100, 100, 100, 1}, {0, 0, 99, 239, 0},
        {420, 0, 500, 239, 0},   {419, 0, 500, 239, 1},   {100, 0, 419, 49, 0},
        {100, 290, 419, 300, 0}, {100, 289, 419, 300, 1}, {100, 50, 100, 50, 1},
    };
    // Displayed rectangle: x 100, y 50, 320 × 240.
    for (const Case& c : cases) {
        // Both rectangles include their last pixel: the display spans columns 100 to 419 and rows
        // 50 to 289. An area ending at column 99 or starting at 420 misses it, while one starting
        // at 419 shares a single column.
        const FgRawPrim raw = note(1, c.l, c.t, c.r, c.b);
        EXPECT_EQ(fg_raw_overlaps(&raw, 100, 50, 320, 240), c.overlaps)
            << c.l << "," << c.t << "," << c.r << "," << c.b;
    }
}

} // namespace
