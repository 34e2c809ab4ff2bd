// The hash-named pack: key texts, "Hashes.ini" lines, edge splitting and fragment cutting, the HDT1
// blob's refusals (also truncated and bit-flipped blobs), matching and the decode cache.
#include "content/content_fixtures.h"
#include "content/hd_texture_pack.h"
#include "content/hd_texture_pack_state.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using fenwarp_test::TempDir;
using fenwarp_test::write_file;
namespace fs = std::filesystem;

namespace {

// Lets a unique_ptr end a pack through the C interface, so a test that stops at a failed ASSERT
// still destroys it.
struct PackCloser {
    void operator()(HdTexturePack* pack) const { hd_texture_pack_destroy(pack); }
};
using PackPtr = std::unique_ptr<HdTexturePack, PackCloser>;

// The saved blob is handed over as malloc memory, so it has to go back through std::free and not
// delete.
struct BlobFree {
    void operator()(uint8_t* p) const { std::free(p); }
};

// Copies the tracking blob into a vector and frees the original. A null pack is a valid argument
// here: it saves the same bytes as a pack without uploads, which the golden test checks.
std::vector<uint8_t> save(const HdTexturePack* pack) {
    uint8_t* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(hd_texture_pack_tracking_state_save(pack, &data, &size), 1);
    std::unique_ptr<uint8_t, BlobFree> owned(data);
    return std::vector<uint8_t>(data, data + size);
}

// Keeps a test-owned VRAM image beside the pack. track() writes an upload into both, and query()
// points at that same image, so the palette or pixels a match reads agree with what was tracked.
// Packs opened in one test share dir_, while each test gets a new fixture.
class HdPack : public ::testing::Test {
  protected:
    // A pack whose replacement folder holds the named files (empty unless given bytes).
    PackPtr open(const std::vector<std::string>& names, const std::string& labels = "",
                 const std::vector<uint8_t>& image = {}) {
        // Labels are rewritten on every open, but key files from an earlier open in the same test
        // stay in the folder. A pack opened later sees those names as well as its own.
        write_file(dir_ / "Hashes.ini", labels);
        for (const std::string& name : names)
            write_file(dir_ / "r-texture-replacements" / name,
                       std::string(image.begin(), image.end()));
        HdTexturePack* pack = nullptr;
        char error[256] = {};
        EXPECT_EQ(hd_texture_pack_create(dir_.path().string().c_str(), &pack, error, sizeof error),
                  1)
            << error;
        return PackPtr(pack);
    }
    uint32_t track(HdTexturePack* pack, unsigned x, unsigned y, unsigned w, unsigned h,
                   uint16_t word = 0) {
        // Uploads wrap at the edges of the 1024 x 512 word VRAM. With x 1000 and w 48, columns
        // 1000 to 1023 are written first and then 0 to 23 of the same row.
        for (unsigned r = 0; r < h; ++r)
            for (unsigned c = 0; c < w; ++c)
                vram_[((y + r) & 511) * 1024 + ((x + c) & 1023)] = word;
        // The pack receives the words as a packed w * h block, not through VRAM, so this copy
        // needs no wrapping.
        const std::vector<uint16_t> words(size_t{w} * h, word);
        uint32_t crc = 0;
        EXPECT_EQ(hd_texture_pack_track_upload(pack, x, y, w, h, words.data(), words.size(), &crc),
                  1);
        return crc;
    }
    // The u and v limits are inclusive texel positions within the page, while page_x is in VRAM
    // words. The query borrows vram_, so it must not outlive the fixture.
    HdTextureDrawQuery query(uint8_t mode, uint16_t page_x, uint8_t u0, uint8_t u1, uint8_t v0,
                             uint8_t v1, uint16_t clut_y = 480) {
        HdTextureDrawQuery q;
        q.page_x = page_x;
        q.mode = mode;
        q.u_min = u0;
        q.u_max = u1;
        q.v_min = v0;
        q.v_max = v1;
        q.clut_y = clut_y;
        q.vram = vram_.data();
        q.vram_words = vram_.size();
        return q;
    }
    TempDir dir_;
    std::vector<uint16_t> vram_ = std::vector<uint16_t>(kHdVramWords, 0);
};

TEST(HdKeys, KeyTextTable) {
    // A key is two hex numbers of at most eight digits joined by one dash, so the nine digits of
    // "123456789-1" are refused. The word "index", in either case, stands for palette 0xFFFFFFFF.
    // Blanks, signs, a 0x prefix and anything left over after the second part are refused.
    struct Case {
        const char* text;
        int ok;
        uint32_t texture, palette;
    } cases[] = {
        {"0A1B2C3D-00FF00FF", 1, 0x0A1B2C3D, 0x00FF00FF},
        {"a1-index", 1, 0xA1, 0xFFFFFFFF},
        {"a1-INDEX", 1, 0xA1, 0xFFFFFFFF},
        {"1-0", 1, 1, 0},
        {"1-2-3", 0, 0, 0},
        {"123456789-1", 0, 0, 0},
        {"-1", 0, 0, 0},
        {"1-", 0, 0, 0},
        {"1", 0, 0, 0},
        {"1 -2", 0, 0, 0},
        {"0x1-2", 0, 0, 0},
        {"+1-2", 0, 0, 0},
        {"1-indexx", 0, 0, 0},
    };
    for (const Case& c : cases) {
        // No expected value in the table is 7, so a parser that returns 1 without storing its
        // results fails the comparison.
        uint32_t t = 7;
        uint32_t p = 7;
        EXPECT_EQ(hd_texture_parse_key_text(c.text, &t, &p), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(t, c.texture) << c.text;
            EXPECT_EQ(p, c.palette) << c.text;
        }
    }
    uint32_t t = 0;
    uint32_t p = 0;
    EXPECT_EQ(hd_texture_parse_png_filename("1-2.PnG", &t, &p), 1);
    EXPECT_EQ(hd_texture_parse_png_filename("1-2.jpg", &t, &p), 0);
    EXPECT_EQ(hd_texture_parse_png_filename("1-2", &t, &p), 0);
}

TEST(HdKeys, WordCrcAndPaletteHash) {
    const uint16_t word = 0x1234; // the CRC-32 of the bytes 34 12
    EXPECT_EQ(hd_texture_crc32_words_le(&word, 1), 0x094A9040u);
    EXPECT_EQ(hd_texture_crc32_words_le(&word, 0), 0u);
    EXPECT_EQ(hd_texture_crc32_words_le(nullptr, 4), 0u);
    std::vector<uint16_t> vram(kHdVramWords, 0);
    std::vector<uint16_t> palette(16);
    for (unsigned i = 0; i < 16; ++i) {
        // The palette starts at column 1020 and wraps within row 3: entries 0 to 3 lie at 1020 to
        // 1023, entries 4 to 15 at columns 0 to 11. The plain array holds the same order without
        // the wrap, so both hashes must agree.
        vram[3 * 1024 + ((1020 + i) & 1023)] = static_cast<uint16_t>(i + 1);
        palette[i] = static_cast<uint16_t>(i + 1);
    }
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 1020, 3, 0),
              hd_texture_crc32_words_le(palette.data(), palette.size()));
    // Mode 2 has no palette and hashes to 0; the next check shows that a VRAM image one word short
    // also gives 0 instead of being read.
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 1020, 3, 2), 0u);
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size() - 1, 1020, 3, 0), 0u);
}

TEST_F(HdPack, HashesIniLines) {
    // Blanks and the CR around "first" are trimmed, and the later empty "1-2=" does not erase it.
    // Lines opening with # or [ are skipped, the last of two labels wins (3-4 is "b"), and a key
    // without "=" gets no label.
    PackPtr pack = open({"1-2.png", "3-4.png", "5-6.png"},
                        "  1-2 = first  \r\n1-2=\n# 3-4 = hidden\n[3-4] = hidden\n3-4 = a\n"
                        "3-4 = b\n5-6\nbad-key-x = no\n7-8 = no file\n");
    HdTextureLookup lookup;
    const struct {
        uint32_t t, p;
        const char* label;
    } wanted[] = {{1, 2, "first"}, {3, 4, "b"}, {5, 6, ""}};
    for (const auto& w : wanted) {
        ASSERT_EQ(hd_texture_pack_lookup(pack.get(), w.t, w.p, &lookup), 1);
        EXPECT_STREQ(lookup.label, w.label);
    }
    HdTexturePackInfo info;
    hd_texture_pack_get_info(pack.get(), &info);
    EXPECT_EQ(info.labelled_keys, 3u); // 1-2, 3-4 and 7-8
    // An absent key answers 0 and a null pack -1, so callers can tell "not found" from a bad call.
    EXPECT_EQ(hd_texture_pack_lookup(pack.get(), 9, 9, &lookup), 0);
    EXPECT_EQ(hd_texture_pack_lookup(nullptr, 1, 2, &lookup), -1);
}

TEST_F(HdPack, LayoutAndIdentity) {
    // Key PNGs in the root itself: labels come from the parent's Hashes.ini.
    write_file(dir_ / "Hashes.ini", "1-0 = from parent\n");
    // An empty file is enough, because creating a pack and looking up a key depend on the file
    // name; the image is not decoded here.
    write_file(dir_ / "direct" / "1-0.png", "");
    HdTexturePack* raw = nullptr;
    ASSERT_EQ(hd_texture_pack_create((dir_ / "direct").string().c_str(), &raw, nullptr, 0), 1);
    PackPtr direct(raw);
    HdTextureLookup lookup;
    ASSERT_EQ(hd_texture_pack_lookup(direct.get(), 1, 0, &lookup), 1);
    EXPECT_STREQ(lookup.label, "from parent");
    // The same key set elsewhere with other labels has the same identity.
    PackPtr other = open({"1-0.png"}, "");
    // Both packs hold only the key 1-0. Their folders and labels differ, so the identity can
    // depend on neither.
    EXPECT_EQ(hd_texture_pack_identity(direct.get()), hd_texture_pack_identity(other.get()));
    EXPECT_NE(hd_texture_pack_identity(direct.get()), 0u);
    EXPECT_EQ(hd_texture_pack_identity(nullptr), 0u);
    char error[8] = {};
    EXPECT_EQ(hd_texture_pack_create("x", nullptr, error, sizeof error), 0);
    EXPECT_STREQ(error, "out_pac"); // cut to fit
}

TEST(HdTracking, EdgeSplitting) {
    // In the first case x 1000 + 48 passes 1024 by 24 and y 500 + 20 passes 512 by 8, which gives
    // four pieces. The last two numbers of a piece are its offset in the upload, so the wrapped
    // corner starts at 24, 12. Origins are reduced first (2053 becomes 5), while a zero size or
    // one beyond 1024 x 512 gives no pieces.
    const struct {
        int32_t x, y, w, h;
        std::vector<HdFragment> pieces;
    } cases[] = {
        {1000,
         500,
         48,
         20,
         {{1000, 500, 24, 12, 0, 0},
          {0, 500, 24, 12, 24, 0},
          {1000, 0, 24, 8, 0, 12},
          {0, 0, 24, 8, 24, 12}}},
        {1000, 0, 48, 4, {{1000, 0, 24, 4, 0, 0}, {0, 0, 24, 4, 24, 0}}},
        {0, 510, 4, 4, {{0, 510, 4, 2, 0, 0}, {0, 0, 4, 2, 0, 2}}},
        {2048 + 5, 1024 + 6, 1, 1, {{5, 6, 1, 1, 0, 0}}},
        {0, 0, 1025, 1, {}},
        {0, 0, 1, 513, {}},
        {0, 0, 0, 1, {}},
    };
    for (const auto& c : cases) {
        const std::vector<HdFragment> got = hd_physical_fragments(c.x, c.y, c.w, c.h);
        // The count must stop the test when it is wrong, because the loop below indexes both lists
        // with it.
        ASSERT_EQ(got.size(), c.pieces.size()) << c.x << "," << c.y;
        for (size_t i = 0; i < got.size(); ++i) {
            const HdFragment& a = got[i];
            const HdFragment& b = c.pieces[i];
            EXPECT_TRUE(a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
                        a.source_x == b.source_x && a.source_y == b.source_y)
                << c.x << "," << c.y << " piece " << i;
        }
    }
}

TEST(HdTracking, SubtractFragment) {
    // Covers 10 to 29 on both axes. Its source offset 2, 3 is not zero, so a piece that forgets to
    // move its offset shows up. For the 5 x 5 hole at 15, 15, the strip below starts at y 20, ten
    // rows down, and its source row is 3 + 10 = 13; the right piece starts at source column 2 + 10
    // = 12.
    const HdFragment f{10, 10, 20, 20, 2, 3};
    const struct {
        HdRect cut;
        std::vector<HdFragment> left;
    } cases[] = {
        {{30, 10, 5, 5}, {f}},  // touching edges do not meet
        {{0, 0, 100, 100}, {}}, // all of it
        {{15, 15, 5, 5},
         {{10, 10, 20, 5, 2, 3},
          {10, 20, 20, 10, 2, 13},
          {10, 15, 5, 5, 2, 8},
          {20, 15, 10, 5, 12, 8}}},
        {{0, 20, 100, 100}, {{10, 10, 20, 10, 2, 3}}},
        {{25, 0, 100, 100}, {{10, 10, 15, 20, 2, 3}}},
    };
    for (const auto& c : cases) {
        // hd_subtract_fragment adds its pieces to a list given by the caller, so each case starts
        // with an empty one.
        std::vector<HdFragment> got;
        hd_subtract_fragment(f, c.cut, got);
        ASSERT_EQ(got.size(), c.left.size()) << c.cut.x << "," << c.cut.y;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(got[i].x == c.left[i].x && got[i].y == c.left[i].y &&
                        got[i].width == c.left[i].width && got[i].height == c.left[i].height &&
                        got[i].source_x == c.left[i].source_x &&
                        got[i].source_y == c.left[i].source_y)
                << c.cut.x << "," << c.cut.y << " piece " << i;
    }
}

TEST_F(HdPack, InvalidationKeepsOrRemoves) {
    PackPtr pack = open({"1-0.png"});
    track(pack.get(), 0, 0, 64, 64);
    hd_texture_pack_invalidate(pack.get(), 64, 0, 8, 8); // touches the bounds' edge only
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack.get()), 1u);
    hd_texture_pack_invalidate(pack.get(), 0, 0, 1025, 8); // bad width: ignored
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack.get()), 1u);
    // This rectangle covers the upload completely. With no fragment left the upload itself goes,
    // and the count falls to 0.
    hd_texture_pack_invalidate(pack.get(), 0, 0, 64, 64);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack.get()), 0u);
    // A refused upload leaves earlier ones tracked.
    track(pack.get(), 0, 0, 8, 8);
    // An 8 x 8 upload needs 64 words, so 63 must be refused. The CRC starts at 5 to show that the
    // refusal writes 0 to it.
    const std::vector<uint16_t> short_words(63, 0);
    uint32_t crc = 5;
    EXPECT_EQ(hd_texture_pack_track_upload(pack.get(), 0, 0, 8, 8, short_words.data(), 63, &crc),
              0);
    EXPECT_EQ(crc, 0u);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack.get()), 1u);
    char text[16] = {};
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(pack.get(), 0, 0, text, sizeof text), 0);
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(pack.get(), 0, 0, nullptr, 0), 0);
}

TEST_F(HdPack, BlobRoundTripAndGoldenBytes) {
    PackPtr pack = open({"D8F49994-0.png"});
    EXPECT_EQ(save(nullptr), save(pack.get()));
    track(pack.get(), 0, 0, 64, 64);
    const std::vector<uint8_t> blob = save(pack.get());
    // Fixed bytes catch a change of the blob's layout that a round trip would miss, since save and
    // load could change together and still agree.
    const std::vector<uint8_t> golden = {
        0x48, 0x44, 0x54, 0x31, 1, 0, 0, 0, 2, 0, 0,    0, 0,    0,    0,    0,    1,    0,    0,
        0,    0,    0,    0,    0, 1, 0, 0, 0, 0, 0,    0, 0,    0x94, 0x99, 0xF4, 0xD8, 0x40, 0,
        0x40, 0,    1,    0,    0, 0, 0, 0, 0, 0, 0x40, 0, 0x40, 0,    0,    0,    0,    0};
    EXPECT_EQ(blob, golden);
    PackPtr other = open({"D8F49994-0.png"});
    ASSERT_EQ(hd_texture_pack_tracking_state_load(other.get(), blob.data(), blob.size()), 1);
    EXPECT_EQ(save(other.get()), blob);
    uint32_t crc = 0;
    const uint16_t word = 0;
    hd_texture_pack_track_upload(other.get(), 500, 0, 1, 1, &word, 1, &crc);
    EXPECT_EQ(save(other.get())[8], 3); // serials continue from the loaded counter
}

TEST_F(HdPack, BlobFuzzNeverCrashesOrChangesOnRefusal) {
    PackPtr pack = open({"D8F49994-0.png"});
    // This upload crosses both VRAM edges and the invalidation below cuts a hole in the next one,
    // so the blob carries several fragments for the flips to hit.
    track(pack.get(), 1000, 500, 48, 20);
    track(pack.get(), 0, 0, 64, 64);
    hd_texture_pack_invalidate(pack.get(), 24, 24, 16, 16);
    const std::vector<uint8_t> blob = save(pack.get());
    PackPtr target = open({"D8F49994-0.png"});
    track(target.get(), 200, 200, 8, 8);
    const std::vector<uint8_t> before = save(target.get());
    // Each proper prefix of the blob, including the empty one, must be refused by both check and
    // load.
    for (size_t n = 0; n < blob.size(); ++n) {
        EXPECT_EQ(hd_texture_pack_tracking_state_check(blob.data(), n), 0) << n;
        EXPECT_EQ(hd_texture_pack_tracking_state_load(target.get(), blob.data(), n), 0) << n;
    }
    // The fixed seed repeats the same flips on each run, so a failing round can be reproduced.
    std::mt19937 random(7);
    // Takes the blobs that may be accepted, so target only ever sees refused ones and can be
    // compared with its first state at the end.
    PackPtr scratch = open({"D8F49994-0.png"});
    const int rounds = 500 * fenwarp_test::fuzz_rounds();
    for (int round = 0; round < rounds; ++round) {
        std::vector<uint8_t> flipped = blob;
        const size_t bit = random() % (flipped.size() * 8);
        // Flips a single bit: bit 13, for instance, is mask 0x20 of byte 1.
        flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        // One flipped bit can still leave a well-formed blob, so the result is not assumed to be
        // 0; whatever check answers is what load must answer.
        const int checked = hd_texture_pack_tracking_state_check(flipped.data(), flipped.size());
        // Load agrees with check; a refused blob leaves the tracking as it was.
        EXPECT_EQ(
            hd_texture_pack_tracking_state_load(scratch.get(), flipped.data(), flipped.size()),
            checked);
        if (checked == 0) {
            EXPECT_EQ(
                hd_texture_pack_tracking_state_load(target.get(), flipped.data(), flipped.size()),
                0);
        }
    }
    EXPECT_EQ(save(target.get()), before);
}

TEST_F(HdPack, MatchResults) {
    PackPtr pack = open({"011FFCA6-index.png", "D8F49994-0.png"});
    track(pack.get(), 512, 0, 64, 256);
    HdTextureMatch m;
    // In 8-bit mode a word holds two texels, so u 10 to 100 needs words 5 to 50 of the 64
    // uploaded. That is why source_x is 5 while source_y stays at 3. The key has no exact palette,
    // so the match reports the index value.
    HdTextureDrawQuery q = query(1, 512, 10, 100, 3, 100);
    ASSERT_EQ(hd_texture_pack_match(pack.get(), &q, &m), 1);
    EXPECT_EQ(m.palette_hash, 0xFFFFFFFFu);
    EXPECT_EQ(m.source_x, 5);
    EXPECT_EQ(m.source_y, 3);
    // A 15-bit draw never falls back to an index entry.
    q = query(2, 512, 0, 10, 0, 10);
    EXPECT_EQ(hd_texture_pack_match(pack.get(), &q, &m), 0);
    // A 15-bit draw over a zero upload of 64 x 64 matches with palette 0.
    track(pack.get(), 0, 0, 64, 64);
    q = query(2, 0, 0, 63, 0, 63);
    EXPECT_EQ(hd_texture_pack_match(pack.get(), &q, &m), 1);
    // Wrapping u: two rectangles, one of them outside the upload.
    q = query(1, 512, 250, 5, 0, 10);
    EXPECT_EQ(hd_texture_pack_match(pack.get(), &q, &m), 0);
    // Half covered by a newer upload: neither covers all.
    track(pack.get(), 544, 0, 32, 256, 1);
    q = query(1, 512, 10, 100, 3, 100);
    EXPECT_EQ(hd_texture_pack_match(pack.get(), &q, &m), 0);
    // A VRAM image of the wrong size is an error, -1, and not a plain miss, 0.
    q.vram_words = kHdVramWords - 1;
    EXPECT_EQ(hd_texture_pack_match(pack.get(), &q, &m), -1);
    EXPECT_EQ(hd_texture_pack_match_draw(pack.get(), 0x180, 0, 0, 0, 1, 0, 1, vram_.data(),
                                         vram_.size(), &m),
              -1);
    // m was used for earlier matches, so the failed call must not leave one of their serials
    // behind.
    EXPECT_EQ(m.upload_serial, 0u);
}

TEST_F(HdPack, DecodeStatesAndBudget) {
    PackPtr pack = open({"1-0.png"}, "", content_test::png_image(16, 8));
    EXPECT_EQ(hd_texture_pack_request_decode(pack.get(), 2, 0), -1);
    // 16 x 8 pixels of four bytes need 512 bytes; the budget is 511, one too few.
    hd_texture_pack_set_decode_budget(pack.get(), 16 * 8 * 4 - 1);
    int r = hd_texture_pack_request_decode(pack.get(), 1, 0);
    // 0 means the decode is still pending. Up to 2000 waits of 5 ms allow about ten seconds before
    // the test gives up.
    for (int i = 0; r == 0 && i < 2000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        r = hd_texture_pack_request_decode(pack.get(), 1, 0);
    }
    EXPECT_EQ(r, -1); // over the budget: failed, and stays failed
    hd_texture_pack_set_decode_budget(pack.get(), 1 << 20);
    // The budget would now do, yet the failure is remembered: neither a new request nor an acquire
    // starts the decode again.
    EXPECT_EQ(hd_texture_pack_request_decode(pack.get(), 1, 0), -1);
    HdTexturePixels px;
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack.get(), 1, 0, &px), -1);
    // A preload loads it after all and pins it.
    HdTexturePreloadStats stats;
    EXPECT_EQ(hd_texture_pack_preload(pack.get(), 1 << 20, 2, &stats), 1);
    ASSERT_EQ(hd_texture_pack_acquire_decoded(pack.get(), 1, 0, &px), 1);
    EXPECT_EQ(px.stride, 64u);
    hd_texture_pixels_release(&px);
    EXPECT_EQ(px.pixels, nullptr);
    // Releasing clears the pixel pointer, and a second release of the same struct must do nothing.
    hd_texture_pixels_release(&px);
}

TEST_F(HdPack, HugeHeaderFailsWithoutDecoding) {
    // The header claims 30000 x 30000 pixels, 3.6 billion bytes as RGBA, with no image data behind
    // it. The preload below gets a budget of 2^40 bytes, far above that, so its refusal cannot
    // come from the budget.
    PackPtr pack = open({"1-0.png"}, "", content_test::png_header_only(30000, 30000));
    int r = hd_texture_pack_request_decode(pack.get(), 1, 0);
    for (int i = 0; r == 0 && i < 2000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        r = hd_texture_pack_request_decode(pack.get(), 1, 0);
    }
    EXPECT_EQ(r, -1);
    HdTexturePreloadStats stats;
    EXPECT_EQ(hd_texture_pack_preload(pack.get(), uint64_t{1} << 40, 2, &stats), 0);
    EXPECT_EQ(stats.not_loaded, 1u);
}

} // namespace
