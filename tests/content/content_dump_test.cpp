// Texture dumping: observations of draws, names, images, the PNG bytes and publishing.
#include "content/texpack_dump.h"
#include "content/texpack_pack.h"
#include "content/texpack_tracking.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <stb/stb_image.h>

using fenwarp_test::read_bytes;
using fenwarp_test::TempDir;
using fenwarp_test::write_file;
namespace fs = std::filesystem;

namespace {

// 4x16 is the upload in 16-bit words and 16x16 the draw in texels, as one word holds four 4-bit
// texels. P0-0 is the lowest and highest palette index used, both 0 because the VRAM is all zero.
constexpr const char* kP4Name =
    "texupload-P4-093C29F27ECFCF21-3325230E1F285505-4x16-0-0-16x16-P0-0.png";
// The same texture drawn with semi set: only the STP4 prefix differs.
constexpr const char* kStP4Name =
    "texupload-STP4-093C29F27ECFCF21-3325230E1F285505-4x16-0-0-16x16-P0-0.png";

struct PackCloser {
    void operator()(TexPack* pack) const { texpack_destroy(pack); }
};
using PackPtr = std::unique_ptr<TexPack, PackCloser>;

class Dump : public ::testing::Test {
  protected:
    PackPtr open(const std::string& yaml = "") {
        if (!yaml.empty()) write_file(dir_ / "config.yaml", yaml);
        TexPack* pack = nullptr;
        EXPECT_EQ(texpack_create(dir_.path().string().c_str(), &pack, nullptr, 0), 1);
        return PackPtr(pack);
    }
    // A failed ASSERT leaves only this helper, not the calling test. The size is passed in words,
    // not bytes.
    void upload(TexPack* pack, unsigned x, unsigned y, unsigned w, unsigned h) {
        ASSERT_EQ(texpack_track_upload(pack, x, y, w, h, vram_.data(), vram_.size()), 1);
    }
    // u1 and v1 are the last texel covered, so 15 and 15 ask for a 16 x 16 area. The tests use
    // mode 0 for 4-bit textures with a palette and mode 2 for C16.
    int dump(TexPack* pack, uint8_t mode, uint8_t u1, uint8_t v1, uint16_t clut_x, uint16_t clut_y,
             int semi = 0, std::string* error = nullptr) {
        HdTextureDrawQuery q;
        q.mode = mode;
        q.u_max = u1;
        q.v_max = v1;
        q.clut_x = clut_x;
        q.clut_y = clut_y;
        q.vram = vram_.data();
        q.vram_words = vram_.size();
        // Zeroed, so that error receives an empty string when the call writes no message.
        char text[256] = {};
        const int r = texpack_dump_draw(pack, &q, semi, text, sizeof text);
        if (error != nullptr) *error = text;
        return r;
    }
    std::set<std::string> dumped() {
        std::set<std::string> names;
        // With the error code overload a missing dumps folder gives an empty set instead of an
        // exception. Tests that expect no dumps rely on it.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir_ / "dumps", ec))
            names.insert(e.path().filename().string());
        return names;
    }
    TempDir dir_{"dump"};
    // 0x80000 words are 1024 across by 512 down, so the word at x, y is vram_[y * 1024 + x].
    std::vector<uint16_t> vram_ = std::vector<uint16_t>(0x80000, 0);
};

TEST_F(Dump, DrawsAreRecordedOnceAndPublishedAsExactPngs) {
    PackPtr pack = open();
    upload(pack.get(), 0, 0, 4, 16);
    EXPECT_EQ(dump(pack.get(), 0, 15, 15, 0, 480), 1);
    // The same draw again has nothing new to record, hence 0.
    EXPECT_EQ(dump(pack.get(), 0, 15, 15, 0, 480), 0);
    char error[64] = {};
    EXPECT_EQ(texpack_flush_dumps(pack.get(), error, sizeof error), 1) << error;
    // Setting semi alone makes it a new observation, published under the other name.
    EXPECT_EQ(dump(pack.get(), 0, 15, 15, 0, 480, 1), 1);
    // This second dump was never flushed, so destroying the pack must write what is still pending
    // before the folder is listed.
    pack.reset();
    EXPECT_EQ(dumped(), (std::set<std::string>{kP4Name, kStP4Name}));

    // The golden bytes of a 16 x 16 all-transparent image: one stored block of 1,040 bytes.
    const std::vector<uint8_t> png = read_bytes(dir_ / "dumps" / kP4Name);
    // 8 signature bytes, 25 for IHDR, 1,063 for IDAT and 12 for IEND. The IDAT data is 1,051
    // bytes: 2 of zlib header, 5 of block header, 1,040 of rows and 4 of checksum. The rows are 16
    // times one filter byte plus 64 pixel bytes.
    ASSERT_EQ(png.size(), 1108u);
    // Ends with the stored block's header: final flag 1, then the length 0x0410 (1,040) and its
    // complement, both low byte first.
    const std::vector<uint8_t> head = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00,
                                       0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x10,
                                       0x00, 0x00, 0x00, 0x10, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F,
                                       0xF3, 0xFF, 0x61, 0x00, 0x00, 0x04, 0x1B, 0x49, 0x44, 0x41,
                                       0x54, 0x78, 0x01, 0x01, 0x10, 0x04, 0xEF, 0xFB};
    // Starts with the Adler-32 of 1,040 zero bytes, 0x04100001: the low half stays at 1 and the
    // high half adds that 1 for each byte. The IDAT checksum and the whole IEND chunk follow.
    const std::vector<uint8_t> tail = {0x04, 0x10, 0x00, 0x01, 0x72, 0xC9, 0x0B, 0xFB, 0x00, 0x00,
                                       0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), png.begin()));
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), png.end() - tail.size()));
    // Between the 48 bytes of head and the 20 of tail lie the 1,040 row bytes, all zero: filter
    // type 0 and transparent pixels.
    EXPECT_TRUE(std::all_of(png.begin() + head.size(), png.end() - tail.size(),
                            [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(read_bytes(dir_ / "dumps" / kStP4Name).size(), 1108u);
}

TEST_F(Dump, AnExistingDumpIsLeftUntouched) {
    write_file(dir_ / "dumps" / kP4Name, "mine");
    PackPtr pack = open();
    upload(pack.get(), 0, 0, 4, 16);
    // The file on disk doesn't change the answers: the draw is still recorded and the flush still
    // succeeds.
    EXPECT_EQ(dump(pack.get(), 0, 15, 15, 0, 480), 1);
    EXPECT_EQ(texpack_flush_dumps(pack.get(), nullptr, 0), 1);
    pack.reset();
    EXPECT_EQ(fenwarp_test::read_file(dir_ / "dumps" / kP4Name), "mine");
    EXPECT_EQ(dumped(), std::set<std::string>{kP4Name});
}

TEST_F(Dump, NamesFollowTheSettings) {
    // Both cases draw with semi set. Without range reduction the name covers the whole palette,
    // P0-15, and its palette hash changes too. With the alpha channel forced, the name is the
    // plain P4 one.
    const struct {
        const char* yaml;
        const char* name;
    } cases[] = {
        {"ReducePaletteRange: off\n",
         "texupload-STP4-093C29F27ECFCF21-A057271C9071C99D-4x16-0-0-16x16-P0-15.png"},
        {"DumpTextureForceAlphaChannel: on\n", kP4Name},
    };
    for (const auto& c : cases) {
        // A folder for each case, so neither its settings nor its dumps reach the other.
        TempDir dir("dump");
        write_file(dir / "config.yaml", c.yaml);
        TexPack* raw = nullptr;
        ASSERT_EQ(texpack_create(dir.path().string().c_str(), &raw, nullptr, 0), 1);
        PackPtr pack(raw);
        upload(pack.get(), 0, 0, 4, 16);
        EXPECT_EQ(dump(pack.get(), 0, 15, 15, 0, 480, 1), 1);
        pack.reset();
        EXPECT_TRUE(fs::exists(dir / "dumps" / c.name)) << c.yaml;
    }
}

TEST_F(Dump, PaletteRangeColoursAndAlpha) {
    // Indices 2..5 across the row; palette entries 2..5 hold black, mask-only, white and red.
    for (unsigned r = 0; r < 16; ++r)
        for (unsigned w = 0; w < 4; ++w)
            vram_[r * 1024 + w] = 0x5432;
    const uint16_t palette[6] = {0, 0, 0x0000, 0x8000, 0x7FFF, 0x001F};
    // Row 480, column 0, is where the draw below looks for its palette. VRAM must be filled before
    // the upload, which is handed its contents.
    std::copy(palette, palette + 6, &vram_[480 * 1024]);
    PackPtr pack = open();
    upload(pack.get(), 0, 0, 4, 16);
    EXPECT_EQ(dump(pack.get(), 0, 15, 15, 0, 480, 1), 1);
    pack.reset();
    const std::set<std::string> names = dumped();
    ASSERT_EQ(names.size(), 1u);
    const std::string name = *names.begin();
    // The range in the name runs from the lowest to the highest index in use, not from 0.
    EXPECT_NE(name.find("-P2-5.png"), std::string::npos) << name;
    EXPECT_NE(name.find("texupload-STP4-"), std::string::npos) << name;
    int w = 0, h = 0, n = 0;
    const std::string path = (dir_ / "dumps" / name).string();
    stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &n, 4);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 16);
    // The first four pixels in RGBA. The word 0x5432 is read from its low four bits up, so they
    // use entries 2, 3, 4 and 5 in that order.
    const std::vector<uint8_t> first(pixels, pixels + 16);
    stbi_image_free(pixels);
    EXPECT_EQ(first,
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 143, 255, 255, 255, 255, 255, 0, 0, 255}));
}

TEST_F(Dump, ThresholdsAndC16) {
    PackPtr pack = open();
    // Three words hold 12 texels, which is why the draw below ends at u 11.
    upload(pack.get(), 0, 0, 3, 16);
    EXPECT_EQ(dump(pack.get(), 0, 11, 15, 0, 480), 1); // 12 texels wide: below the threshold
    EXPECT_EQ(dump(pack.get(), 2, 2, 15, 0, 0), 0);    // C16 while its dumping is off
    EXPECT_EQ(dump(pack.get(), 0, 15, 15, 8, 480), 0); // palette off the 16-word grid
    pack.reset();
    // The narrow draw was answered with 1 and still leaves no file, so a 1 doesn't promise a PNG.
    EXPECT_TRUE(dumped().empty());

    TempDir dir("dump");
    write_file(dir / "config.yaml", "DumpC16Textures: on\n");
    TexPack* raw = nullptr;
    ASSERT_EQ(texpack_create(dir.path().string().c_str(), &raw, nullptr, 0), 1);
    PackPtr c16(raw);
    upload(c16.get(), 0, 0, 128, 128);
    EXPECT_EQ(dump(c16.get(), 2, 127, 127, 0, 0), 1);
    c16.reset();
    const fs::path file = dir / "dumps" / "texupload-C16-BFE2AD64AFAF0DD7-128x128-0-0-128x128.png";
    const std::vector<uint8_t> png = read_bytes(file);
    // 128 rows of 1 + 512 bytes make 65,664, more than the 65,535 a stored block can hold, so
    // there are two blocks of 65,535 and 129. With two 5-byte block headers the IDAT data is
    // 65,680 bytes; the other 57 are chunk framing, signature, IHDR and IEND.
    ASSERT_EQ(png.size(), 65737u);
    // Two stored blocks: 65,535 bytes, then the last 129.
    EXPECT_EQ(png[43], 0);
    // The first block header is at 43, after 33 bytes of signature and IHDR, 8 of chunk length and
    // type and 2 of zlib header. Its length is stored low byte first, right after the flag byte.
    EXPECT_EQ(png[44] | png[45] << 8, 65535);
    // The second header follows the first one's 5 bytes and 65,535 of data. Only this last block
    // carries the final flag.
    EXPECT_EQ(png[43 + 5 + 65535], 1);
    EXPECT_EQ(png[44 + 5 + 65535] | png[45 + 5 + 65535] << 8, 129);
}

TEST_F(Dump, PagesAreCapturedPerPalettePosition) {
    PackPtr pack = open("DumpTexturePages: on\n");
    // Makes the palette at row 496 differ from the all-zero one at row 480. No upload is tracked
    // in this test, as pages are captured without one.
    vram_[496 * 1024] = 0x7FFF;
    EXPECT_EQ(dump(pack.get(), 0, 15, 15, 0, 480), 1);
    EXPECT_EQ(dump(pack.get(), 0, 15, 15, 0, 496), 1);
    EXPECT_EQ(dump(pack.get(), 0, 15, 15, 0, 480), 0);
    TexPackInfo info;
    texpack_get_info(pack.get(), &info);
    EXPECT_EQ(info.pending_dump_sources, 2u);
    EXPECT_EQ(info.pending_observations, 2u);
    // Two snapshots of a page 64 words wide and 256 rows high, at 2 bytes a word: 65,536 bytes.
    EXPECT_EQ(info.snapshot_bytes, 2u * 64 * 256 * 2);
    pack.reset();
    EXPECT_EQ(dumped().size(), 2u);
    for (const std::string& name : dumped())
        EXPECT_EQ(name.rfind("texpage-P4-", 0), 0u) << name;
}

TEST_F(Dump, WriteFailuresStopDumping) {
    // A plain file named dumps keeps the folder of that name from being created.
    write_file(dir_ / "dumps", "a file in the way");
    PackPtr pack = open();
    upload(pack.get(), 0, 0, 4, 16);
    // The draw is still accepted; the failure first shows in the flush.
    EXPECT_EQ(dump(pack.get(), 0, 15, 15, 0, 480), 1);
    char error[256] = {};
    EXPECT_EQ(texpack_flush_dumps(pack.get(), error, sizeof error), -1);
    const std::string text = error;
    EXPECT_EQ(text.rfind("cannot create texture dump directory: ", 0), 0u) << text;
    std::string later;
    // With semi set this would be a new observation, so -1 comes from the earlier failure and not
    // from a repeat. It must carry the same message.
    EXPECT_EQ(dump(pack.get(), 0, 15, 15, 0, 480, 1, &later), -1);
    EXPECT_EQ(later, text);
    TexPackInfo info;
    texpack_get_info(pack.get(), &info);
    EXPECT_NE(std::string(info.diagnostic).find(text), std::string::npos);
    // Resetting clears the stored failure, and the diagnostic is empty again.
    texpack_reset_dump(pack.get());
    texpack_get_info(pack.get(), &info);
    EXPECT_STREQ(info.diagnostic, "");
    EXPECT_EQ(texpack_flush_dumps(nullptr, error, sizeof error), -1);
    EXPECT_EQ(texpack_dump_draw(nullptr, nullptr, 0, nullptr, 0), -1);
}

TEST_F(Dump, NoPartialFilesAreLeft) {
    PackPtr pack = open();
    // Sixteen uploads side by side across one P4 page, each with its own words.
    for (unsigned i = 0; i < 16; ++i) {
        // Gives each upload its own contents and so its own name. The words must be written before
        // the upload is tracked.
        vram_[i * 4] = static_cast<uint16_t>(i + 1);
        upload(pack.get(), i * 4, 0, 4, 16);
        // The draw spans all 256 texels of the page each time, so it also covers the earlier
        // uploads; the answer is 1 because the newest one hasn't been recorded yet.
        EXPECT_EQ(dump(pack.get(), 0, 255, 15, 0, 480), 1);
    }
    // Listing is only meaningful after this, once the pending dumps have been written out.
    pack.reset();
    const std::set<std::string> names = dumped();
    EXPECT_EQ(names.size(), 16u);
    for (const std::string& name : names)
        EXPECT_EQ(name.find(".partial-"), std::string::npos);
}

} // namespace
