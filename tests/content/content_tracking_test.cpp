// Upload tracking and draw matching of a pack over a test-owned VRAM image.
#include "content/content_fixtures.h"
#include "content/texpack_match.h"
#include "content/texpack_pack.h"
#include "content/texpack_tracking.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using fenwarp_test::TempDir;
using fenwarp_test::write_file;
using namespace content_test;
namespace fs = std::filesystem;

namespace {

// Lets unique_ptr end the pack through the library's own function. unique_ptr does not call its
// deleter for a null pointer, so a failed open needs no extra check.
struct PackCloser {
    void operator()(TexPack* pack) const { texpack_destroy(pack); }
};
using PackPtr = std::unique_ptr<TexPack, PackCloser>;

// Each test gets its own folder and its own zeroed VRAM image. The helpers turn tracking state and
// match results into short strings, so that a single comparison checks order, position and size
// together.
class Tracking : public ::testing::Test {
  protected:
    // The files are written before texpack_create because that call scans them. Repeated calls in
    // one test share the folder, so a later pack also sees the images and config.yaml written for
    // an earlier one.
    PackPtr open(const std::string& yaml = "", const std::vector<std::string>& names = {}) {
        for (const std::string& name : names)
            write_file(dir_ / "replacements" / name, "x");
        if (!yaml.empty()) write_file(dir_ / "config.yaml", yaml);
        TexPack* pack = nullptr;
        // An EXPECT is used because gtest's ASSERT macros return without a value and do not
        // compile in a function that returns something.
        EXPECT_EQ(texpack_create(dir_.path().string().c_str(), &pack, nullptr, 0), 1);
        return PackPtr(pack);
    }
    // VRAM is filled first since tracking takes its contents from the image it is handed. The
    // default word 0 also wipes whatever the rectangle held before.
    int upload(TexPack* pack, unsigned x, unsigned y, unsigned w, unsigned h, uint16_t word = 0) {
        fill(x, y, w, h, word);
        return texpack_track_upload(pack, x, y, w, h, vram_.data(), vram_.size());
    }
    // Rows are 1024 words apart and nothing is checked or wrapped: a column past 1023 lands at the
    // start of the next row. The rectangle must end inside vram_.
    void fill(unsigned x, unsigned y, unsigned w, unsigned h, uint16_t word) {
        for (unsigned r = 0; r < h; ++r)
            for (unsigned c = 0; c < w; ++c)
                vram_[(y + r) * 1024 + x + c] = word;
    }
    // Asks for the count with a null buffer, then fetches that many. The text keeps the order of
    // the list, and each group is x, y, width, height and how often the piece has been cut, as in
    // "(0,8,64,16,2)".
    std::string uploads(const TexPack* pack) {
        std::vector<TexPackUploadInfo> list(texpack_list_uploads(pack, nullptr, 0));
        texpack_list_uploads(pack, list.data(), list.size());
        std::string out;
        for (const TexPackUploadInfo& u : list)
            out += "(" + std::to_string(u.x) + "," + std::to_string(u.y) + "," +
                   std::to_string(u.width) + "," + std::to_string(u.height) + "," +
                   std::to_string(u.splits) + ")";
        return out;
    }
    HdTextureDrawQuery query(uint8_t mode, uint8_t u0, uint8_t u1, uint8_t v0, uint8_t v1,
                             uint16_t page_x = 0, uint16_t clut_x = 0, uint16_t clut_y = 0) {
        // Bounds are inclusive, so 0 to 63 spans 64 texels. Mode 0 is used with the P4 names in
        // these tests and mode 2 with C16. The query points into vram_ and copies nothing: later
        // fills are visible through it, and it must not outlive the fixture.
        HdTextureDrawQuery q;
        q.page_x = page_x;
        q.mode = mode;
        q.u_min = u0;
        q.u_max = u1;
        q.v_min = v0;
        q.v_max = v1;
        q.clut_x = clut_x;
        q.clut_y = clut_y;
        q.vram = vram_.data();
        q.vram_words = vram_.size();
        return q;
    }
    // "entry:u,v wxh" per part, or the result code when it is not 1.
    std::string match(TexPack* pack, const HdTextureDrawQuery& q, int semi = 0) {
        TexPackMatch parts[kTexPackMaxParts];
        size_t count = 0;
        // 1 means parts were found, 0 none, 2 an ambiguous name and -1 a call that could not be
        // answered. Entry ids in the text start at 1.
        const int r = texpack_match_parts(pack, &q, semi, parts, kTexPackMaxParts, &count);
        if (r != 1) return "result " + std::to_string(r);
        std::string out;
        for (size_t i = 0; i < count; ++i)
            out += (i ? " " : "") + std::to_string(parts[i].entry_id) + ":" +
                   std::to_string(parts[i].part_u) + "," + std::to_string(parts[i].part_v) + " " +
                   std::to_string(parts[i].part_width) + "x" + std::to_string(parts[i].part_height);
        return out;
    }
    // Uses the library's own hash, so a test can build a file name that is bound to match the
    // words now in vram_.
    uint64_t hash_of(unsigned x, unsigned y, unsigned w, unsigned h) {
        return texpack_hash_rect(vram_.data(), vram_.size(), static_cast<uint16_t>(x),
                                 static_cast<uint16_t>(y), static_cast<uint16_t>(w),
                                 static_cast<uint16_t>(h));
    }

    TempDir dir_{"tracking"};
    // Written with parentheses because braces would be taken as a list of two elements instead of
    // a size and a fill value.
    std::vector<uint16_t> vram_ = std::vector<uint16_t>(kTexPackVramWords, 0);
};

// The name carries the hash of 64 x 64 zero words, so a plain upload() of that size matches it
// without any setup.
constexpr const char* kZero64 = "texupload-C16-620797930AB0991A-64x64-0-0-64x64.png";

// A write inside an upload leaves up to four pieces around the hole, each with a split count one
// above its parent. A piece that would pass the limit is dropped.
TEST_F(Tracking, OverwritesCutUploadsIntoPiecesUpToTheSplitLimit) {
    PackPtr pack = open("MaxVRAMWriteSplits: 2\n", {kZero64});
    ASSERT_EQ(upload(pack.get(), 0, 0, 64, 64), 1);
    EXPECT_EQ(match(pack.get(), query(2, 0, 63, 0, 63)), "1:0,0 64x64");
    ASSERT_EQ(upload(pack.get(), 24, 24, 16, 16), 1);
    // The 16 x 16 hole at (24,24) leaves rows 0-23 and 40-63 at full width, then 24 columns to its
    // left and 24 to its right. The new upload goes to the end.
    EXPECT_EQ(uploads(pack.get()),
              "(0,0,64,24,1)(0,40,64,24,1)(0,24,24,16,1)(40,24,24,16,1)(24,24,16,16,0)");
    // The pieces still match under the name of the whole 64 x 64 upload, although its full
    // contents are no longer in VRAM. The hole itself gives no part, as no file names its
    // contents. Parts come by row, then by column.
    EXPECT_EQ(match(pack.get(), query(2, 0, 63, 0, 63)),
              "1:0,0 64x24 1:0,24 24x16 1:40,24 24x16 1:0,40 64x24");
    // A second cut of a piece, then a third that drops the splits-2 piece.
    texpack_invalidate(pack.get(), 0, 0, 8, 8);
    // The corner write cuts (0,0,64,24) into a lower and a right piece only, because nothing
    // remains above or to the left. Both take the place of their parent in the list.
    EXPECT_EQ(uploads(pack.get()), "(0,8,64,16,2)(8,0,56,8,2)(0,40,64,24,1)(0,24,24,16,1)"
                                   "(40,24,24,16,1)(24,24,16,16,0)");
    // One word is enough: the piece at (0,8) already has 2 splits, a cut would make 3, so all 64 x
    // 16 words are dropped. The other piece with 2 splits is not touched and stays.
    texpack_invalidate(pack.get(), 0, 8, 1, 1);
    EXPECT_EQ(uploads(pack.get()),
              "(8,0,56,8,2)(0,40,64,24,1)(0,24,24,16,1)(40,24,24,16,1)(24,24,16,16,0)");
}

// Without a setting the limit is 0, so even a first cut is too many and the large upload
// disappears together with its replacement.
TEST_F(Tracking, DefaultSplitsDropAnOverwrittenUploadWhole) {
    PackPtr pack = open("", {kZero64});
    upload(pack.get(), 0, 0, 64, 64);
    upload(pack.get(), 24, 24, 16, 16);
    EXPECT_EQ(uploads(pack.get()), "(24,24,16,16,0)");
    EXPECT_EQ(match(pack.get(), query(2, 0, 63, 0, 63)), "result 0");
    // The same upload twice leaves one.
    upload(pack.get(), 24, 24, 16, 16);
    EXPECT_EQ(uploads(pack.get()), "(24,24,16,16,0)");
}

// Strips stacked directly below each other are joined into one upload. The setting of 8 fits the
// height of the incoming strip and does not cap the result, which grows to 24.
TEST_F(Tracking, CoalescingJoinsUntouchedNeighbours) {
    PackPtr pack = open("MaxVRAMWriteCoalesceHeight: 8\n");
    for (unsigned y : {0u, 8u, 16u})
        upload(pack.get(), 0, y, 64, 8);
    EXPECT_EQ(uploads(pack.get()), "(0,0,64,24,0)");
    // The pack has no images at all, so a draw counts as a touch even if nothing matches. From
    // then on the upload is closed, and the next strip starts its own.
    match(pack.get(), query(2, 0, 63, 0, 23)); // a draw touches it
    upload(pack.get(), 0, 24, 64, 8);
    EXPECT_EQ(uploads(pack.get()), "(0,0,64,24,0)(0,24,64,8,0)");
}

// Invalidation wraps around the right edge, whereas an upload that reaches past it is refused.
TEST_F(Tracking, InvalidationWrapsAndOversizedWritesReset) {
    PackPtr pack = open("MaxVRAMWriteSplits: 4\n");
    upload(pack.get(), 0, 0, 32, 4);
    upload(pack.get(), 992, 100, 32, 4);
    // The revision stands still when an invalidation meets no upload and rises when one is
    // changed.
    const uint64_t revision = texpack_revision(pack.get());
    texpack_invalidate(pack.get(), 500, 300, 4, 4); // meets nothing
    EXPECT_EQ(texpack_revision(pack.get()), revision);
    texpack_invalidate(pack.get(), 1000, 0, 48, 2); // columns 1000-1023 and 0-23
    // The wrapped columns 0-23 cut the first upload in rows 0 and 1, which leaves its lower half
    // and the 8 columns from 24 on. The upload at row 100 lies under the columns but outside the
    // rows.
    EXPECT_EQ(uploads(pack.get()), "(0,2,32,2,1)(24,0,8,2,1)(992,100,32,4,0)");
    EXPECT_GT(texpack_revision(pack.get()), revision);
    // 1025 columns are more than a row holds, so all tracking is cleared, including the upload at
    // row 100 that this one-row write does not reach.
    texpack_invalidate(pack.get(), 0, 0, 1025, 1);
    EXPECT_EQ(uploads(pack.get()), "");
    // 1000 + 48 = 1048 is past column 1024. The helper's fill spills into the next row here, which
    // is still inside vram_.
    EXPECT_EQ(upload(pack.get(), 1000, 0, 48, 2), 0); // reaches past the edge: not tracked
    EXPECT_EQ(upload(pack.get(), 0, 0, 0, 2), 0);
    EXPECT_EQ(texpack_track_upload(pack.get(), 0, 0, 4, 4, nullptr, kTexPackVramWords), 0);
}

TEST_F(Tracking, SnapshotsStayWithinTheirBudget) {
    // With no budget even a single word cannot be kept: the upload returns 0 and the reason is
    // added to the diagnostic of the pack.
    PackPtr none = open("MaxHashCacheVRAMUsageMB: 0\n");
    EXPECT_EQ(upload(none.get(), 0, 0, 1, 1), 0);
    TexPackInfo info;
    texpack_get_info(none.get(), &info);
    EXPECT_STREQ(info.diagnostic, "upload snapshot exceeds bounded authoring budget");

    // The 8,193rd live upload evicts the oldest source.
    TempDir other("tracking");
    TexPack* raw = nullptr;
    ASSERT_EQ(texpack_create(other.path().string().c_str(), &raw, nullptr, 0), 1);
    PackPtr pack(raw);
    // Single words at different places never overlap, so no upload is lost to cutting. The first
    // 8,192 fill eight rows and the last one goes to (0,8).
    for (unsigned i = 0; i <= 8192; ++i)
        ASSERT_EQ(upload(pack.get(), i % 1024, i / 1024, 1, 1), 1);
    // There is room for 8,193, so the returned 8,192 is the true number and not the size of the
    // buffer.
    std::vector<TexPackUploadInfo> list(8193);
    ASSERT_EQ(texpack_list_uploads(pack.get(), list.data(), list.size()), 8192u);
    // The upload at (0,0) was the oldest and is gone, so the list now starts with (1,0).
    EXPECT_EQ(list[0].x, 1u);
    texpack_get_info(pack.get(), &info);
    // Two bytes per kept word, which is far below the default 64 MiB; the number of uploads sets
    // the limit here.
    EXPECT_EQ(info.snapshot_bytes, 2u * 8192);
}

// By default a copy only cuts or drops what lies under its destination. With ConvertCopiesToWrites
// the upload is kept whole and takes on the new contents.
TEST_F(Tracking, CopiesOnlyInvalidateUnlessConvertedToWrites) {
    PackPtr plain = open("");
    upload(plain.get(), 0, 0, 64, 64);
    // A copy is bracketed by a begin before the words move and an end after them. The source is
    // (200,0), the destination (8,8) and the size 8 x 8.
    ASSERT_EQ(texpack_begin_copy(plain.get(), 200, 0, 8, 8, 8, 8, vram_.data(), vram_.size()), 1);
    EXPECT_EQ(texpack_end_copy(plain.get(), vram_.data(), vram_.size()), 1);
    EXPECT_EQ(uploads(plain.get()), "");
    // The first end used up the pending copy, so a second one has nothing to finish and returns 0.
    EXPECT_EQ(texpack_end_copy(plain.get(), vram_.data(), vram_.size()), 0);
    // The source would reach column 1020 + 8 = 1028, so the copy is refused at the start.
    EXPECT_EQ(texpack_begin_copy(plain.get(), 1020, 0, 0, 0, 8, 8, vram_.data(), vram_.size()), 0);

    // Named in advance: the hash of the 64 x 64 upload once the copy has landed in its middle.
    fill(8, 8, 8, 8, 0x1234);
    char copied[kTexPackNameBytes];
    std::snprintf(copied, sizeof copied, "texupload-C16-%016llX-64x64-0-0-64x64.png",
                  static_cast<unsigned long long>(hash_of(0, 0, 64, 64)));
    // The zeros must be back before the upload below, otherwise it would not match kZero64.
    fill(8, 8, 8, 8, 0);
    TempDir other("tracking");
    write_file(other / "config.yaml", "ConvertCopiesToWrites: on\n");
    write_file(other / "replacements" / kZero64, "x");
    write_file(other / "replacements" / copied, "x");
    TexPack* raw = nullptr;
    ASSERT_EQ(texpack_create(other.path().string().c_str(), &raw, nullptr, 0), 1);
    PackPtr converting(raw);
    upload(converting.get(), 0, 0, 64, 64);
    EXPECT_EQ(match(converting.get(), query(2, 0, 63, 0, 63)), "1:0,0 64x64");
    ASSERT_EQ(texpack_begin_copy(converting.get(), 200, 0, 8, 8, 8, 8, vram_.data(), vram_.size()),
              1);
    // The landed words have to be in VRAM before texpack_end_copy, since the new hash can only
    // come from them.
    fill(200, 0, 8, 8, 0x1234);
    fill(8, 8, 8, 8, 0x1234);
    ASSERT_EQ(texpack_end_copy(converting.get(), vram_.data(), vram_.size()), 1);
    // The split count is still 0: the copied block was merged in and did not cut the upload. The
    // changed hash now selects the second file.
    EXPECT_EQ(uploads(converting.get()), "(0,0,64,64,0)");
    EXPECT_EQ(match(converting.get(), query(2, 0, 63, 0, 63)), "2:0,0 64x64");
}

TEST_F(Tracking, TrackingMovesToAReloadedPack) {
    PackPtr first = open("", {kZero64});
    upload(first.get(), 0, 0, 64, 64);
    // Opened from the same folder, so kZero64 is indexed again although no names are passed.
    PackPtr second = open();
    // The destination comes first. No VRAM is handed over, so what matching needs must come along
    // with the tracked uploads.
    EXPECT_EQ(texpack_copy_tracking(second.get(), first.get()), 1);
    EXPECT_EQ(uploads(second.get()), "(0,0,64,64,0)");
    EXPECT_EQ(match(second.get(), query(2, 0, 63, 0, 63)), "1:0,0 64x64");
    // Copying a pack onto itself succeeds, so a caller need not compare the two. A null
    // destination returns 0.
    EXPECT_EQ(texpack_copy_tracking(second.get(), second.get()), 1);
    EXPECT_EQ(texpack_copy_tracking(nullptr, first.get()), 0);
    texpack_reset_tracking(second.get());
    EXPECT_EQ(uploads(second.get()), "");
}

// Both names carry the same hash and rectangle and differ only in C16 and STC16, so the flag of
// the draw alone decides which entry is returned.
TEST_F(Tracking, SemiTransparentDrawsPreferTheirOwnEntry) {
    PackPtr pack = open("", {kZero64, "texupload-STC16-620797930AB0991A-64x64-0-0-64x64.png"});
    upload(pack.get(), 0, 0, 64, 64);
    EXPECT_EQ(match(pack.get(), query(2, 0, 63, 0, 63), 0), "1:0,0 64x64");
    EXPECT_EQ(match(pack.get(), query(2, 0, 63, 0, 63), 1), "2:0,0 64x64");
}

// One draw can match several entries over the same texels. Page entries come first, and an entry
// is used only if the palette words hash to the value in its name.
TEST_F(Tracking, PagesComeBeforeUploadsAndPalettesMustMatch) {
    // A P4 page rectangle of 16 x 16 texels (4 words) at the page's corner, palette at (0, 480).
    const uint64_t page_hash = hash_of(0, 0, 4, 16);
    const uint64_t palette_full = texpack_hash_words_le(&vram_[480 * 1024], 16);
    const uint64_t palette_part = texpack_hash_words_le(&vram_[480 * 1024], 7);
    char page[kTexPackNameBytes], upload_name[kTexPackNameBytes], partial[kTexPackNameBytes];
    std::snprintf(page, sizeof page, "texpage-P4-%016llX-%016llX-64x256-0-0-16x16-P0-15.png",
                  static_cast<unsigned long long>(page_hash),
                  static_cast<unsigned long long>(palette_full));
    std::snprintf(upload_name, sizeof upload_name,
                  "texupload-P4-%016llX-%016llX-4x16-0-0-16x16-P0-15.png",
                  static_cast<unsigned long long>(hash_of(0, 0, 4, 16)),
                  static_cast<unsigned long long>(palette_full));
    // Indices 3 to 9: 7 words hashed from the palette's first word.
    std::snprintf(partial, sizeof partial, "texupload-P4-%016llX-%016llX-4x16-0-0-16x16-P3-9.png",
                  static_cast<unsigned long long>(hash_of(0, 0, 4, 16)),
                  static_cast<unsigned long long>(palette_part));
    PackPtr pack = open("", {upload_name, page, partial});
    upload(pack.get(), 0, 0, 4, 16);
    const HdTextureDrawQuery q = query(0, 0, 15, 0, 15, 0, 0, 480);
    TexPackMatch parts[kTexPackMaxParts];
    size_t count = 0;
    ASSERT_EQ(texpack_match_parts(pack.get(), &q, 0, parts, kTexPackMaxParts, &count), 1);
    ASSERT_EQ(count, 3u);
    // All three parts cover the same 16 x 16 area, so size and position cannot decide their order.
    EXPECT_EQ(parts[0].key.kind, kTexPackPage);
    EXPECT_EQ(parts[1].key.palette_max, 15); // same area: entry order
    EXPECT_EQ(parts[2].key.palette_max, 9);
    // Too little room for the cached answer.
    EXPECT_EQ(texpack_match_parts(pack.get(), &q, 0, parts, 2, &count), -1);
    EXPECT_EQ(count, 0u);
    // Another palette position with different words matches nothing.
    vram_[496 * 1024] = 0x7FFF;
    EXPECT_EQ(match(pack.get(), query(0, 0, 15, 0, 15, 0, 0, 496)), "result 0");
    // A palette column off the 16-word grid cannot match.
    EXPECT_EQ(match(pack.get(), query(0, 0, 15, 0, 15, 0, 8, 480)), "result 0");
}

// The upload has two files for its key and an accepted query gives 2. A 0 for a query that
// overlaps it therefore means that the query itself was refused.
TEST_F(Tracking, RefusedQueriesAndAmbiguity) {
    PackPtr pack = open("", {kZero64, "texupload-C16-620797930ab0991a-64x64-0-0-64x64.webp"});
    upload(pack.get(), 0, 0, 64, 64);
    EXPECT_EQ(match(pack.get(), query(2, 0, 63, 0, 63)), "result 2");
    HdTextureDrawQuery bad = query(2, 10, 5, 0, 63);
    EXPECT_EQ(match(pack.get(), bad), "result 0");
    // Page column 32 still covers the right half of the upload, so the position of the page is
    // what rules it out.
    bad = query(2, 0, 63, 0, 63, 32);
    EXPECT_EQ(match(pack.get(), bad), "result 0");
    bad = query(3, 0, 63, 0, 63);
    EXPECT_EQ(match(pack.get(), bad), "result 0");
    bad = query(2, 0, 63, 0, 63);
    bad.page_y = 128;
    EXPECT_EQ(match(pack.get(), bad), "result 0");
    // Put back so that the short VRAM size, one word below the full image, is the only thing wrong
    // with the next query.
    bad.page_y = 0;
    bad.vram_words = kTexPackVramWords - 1;
    EXPECT_EQ(match(pack.get(), bad), "result 0");
    // Starts at 7 to show that the count is cleared even when the call fails. Wrong arguments give
    // -1, unlike an unusable query, which gives 0.
    size_t count = 7;
    EXPECT_EQ(texpack_match_parts(nullptr, &bad, 0, nullptr, 0, &count), -1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(texpack_match_parts(pack.get(), &bad, 0, nullptr, 1, &count), -1);
}

TEST_F(Tracking, TooManyPartsAndTheWholeMatch) {
    std::vector<std::string> names;
    // 65 different one-texel parts of the same upload: i from 0 to 63 fills the first row and i =
    // 64 goes to (0,1). The full draw needs all of them, more than one answer can hold, so it
    // fails as a whole.
    for (unsigned i = 0; i < 65; ++i)
        names.push_back("texupload-C16-620797930AB0991A-64x64-" + std::to_string(i % 64) + "-" +
                        std::to_string(i / 64) + "-1x1.png");
    PackPtr crowded = open("", names);
    upload(crowded.get(), 0, 0, 64, 64);
    EXPECT_EQ(match(crowded.get(), query(2, 0, 63, 0, 63)), "result -1");

    TempDir other("tracking");
    write_file(other / "replacements" / kZero64, "x");
    TexPack* raw = nullptr;
    ASSERT_EQ(texpack_create(other.path().string().c_str(), &raw, nullptr, 0), 1);
    PackPtr pack(raw);
    upload(pack.get(), 0, 0, 64, 64);
    // The draw covers texels 4 to 20 inclusive, so the part is clipped to 20 - 4 + 1 = 17 texels
    // and starts at 4, even though the image stands for all 64.
    const HdTextureDrawQuery q = query(2, 4, 20, 4, 20);
    TexPackMatch m;
    EXPECT_EQ(texpack_match(pack.get(), &q, &m), 1);
    EXPECT_EQ(m.entry_id, 1u);
    EXPECT_EQ(m.part_u, 4);
    EXPECT_EQ(m.part_width, 17);
    EXPECT_EQ(texpack_match_draw(pack.get(), &q, 1, nullptr), -1);
}

} // namespace
