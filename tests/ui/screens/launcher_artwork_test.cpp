// The cover-art catalog over folders of the test's own: the serial rule, the ranking and order,
// what the scan leaves out, and the gallery's pixel budget with textures the test fakes.
#include "screens/launcher_artwork.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fenwarp_test::TempDir;
using fenwarp_test::write_file;

// Checks the cover-art catalog functions over temporary folders, then the gallery that turns their
// result into textures. The second half swaps the texture loader and freer for fakes: the loader
// reads a size out of the file name and hands out rising ids, and the freer logs the ids it gets.
// That log shows which covers were dropped and in what order without any graphics context. The
// gallery's state sits in the global g_artwork, so the fixture installs the fakes before a refresh
// and clears the gallery before removing them.
std::vector<std::string> names(const launcher_artwork::Catalog& c) {
    std::vector<std::string> out;
    for (const fs::path& p : c.images)
        out.push_back(p.filename().string());
    return out;
}

TEST(LauncherArtwork, KeysNameOneFolderBelowTheRoot) {
    struct Case {
        std::string key;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"SLUS-07719", true},
        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false},
        {".", false},
        {"..", false},
        {".hidden", false},
        {"a/b", false},
        {"a b", false},
        {"", false},
        {"a.b_c-1", true},
        {"a\\b", false},
        {"caf\xc3\xa9", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(launcher_artwork::key_valid(c.key), c.valid) << c.key;
        // folder answers a refused key with an empty path, so the two functions must agree on each
        // key.
        EXPECT_EQ(launcher_artwork::folder("/art", c.key).empty(), !c.valid) << c.key;
    }
    // Dot parts and a trailing slash are folded away, so the same folder written in two ways
    // compares equal.
    EXPECT_EQ(launcher_artwork::folder("/art/x/..", "K"), fs::path("/art/K"));
    EXPECT_EQ(launcher_artwork::root("/opt/game/"), fs::path("/opt/game/artwork"));
    EXPECT_EQ(launcher_artwork::root("/opt/./game"), fs::path("/opt/game/artwork"));
}

TEST(LauncherArtwork, RankThenBytesOrderTheCovers) {
    // Case is ignored and the first matching word in the order front, back, disc decides:
    // "frontback.png" is 0 and "BACKdisc.jpeg" is 1. A name with none of them gets 3.
    const std::map<std::string, int> ranks = {{"Front_Cover.PNG", 0}, {"cover-back.jpg", 1},
                                              {"disc1.tga", 2},       {"spine.png", 3},
                                              {"frontback.png", 0},   {"BACKdisc.jpeg", 1}};
    for (const auto& [name, rank] : ranks)
        EXPECT_EQ(launcher_artwork::rank(fs::path("/x") / name), rank) << name;

    TempDir dir("artwork");
    const fs::path folder = dir / "SLUS-00001";
    for (const char* f : {"back.png", "front.jpg", "a.png", "Front.png", "notes.txt",
                          "front.PNG.bak", "cover.webp", "cover.bmp", "d.JPEG", "disc.tga"})
        write_file(folder / f, "x");
    fs::create_directories(folder / "front.png.d");
    // The link carries an accepted name and points at a real cover, yet the expected list leaves
    // it out.
    fs::create_symlink(folder / "front.jpg", folder / "front.png");
    write_file(folder / "big-front.png", "");
    // Growing the empty file gives it a size of 40 MiB without writing the bytes. Its name would
    // rank 0, so only the size keeps it out.
    fs::resize_file(folder / "big-front.png", 40ull * 1024 * 1024);
    // Within one rank the bytes of the name decide: "Front.png" comes before "front.jpg" because F
    // (0x46) is below f (0x66). The .webp and .bmp files are not listed.
    EXPECT_EQ(names(launcher_artwork::scan(dir.path(), "SLUS-00001")),
              (std::vector<std::string>{"Front.png", "front.jpg", "back.png", "disc.tga", "a.png",
                                        "d.JPEG"}));
    // A serial that is only the beginning of an existing folder's name finds nothing.
    EXPECT_TRUE(launcher_artwork::scan(dir.path(), "SLUS-0000").images.empty());
    EXPECT_TRUE(launcher_artwork::scan(dir.path(), "..").images.empty());
    const std::string key64(64, 'k');
    write_file(dir / key64 / "front.png", "x");
    EXPECT_EQ(launcher_artwork::scan(dir.path(), key64).images.size(), 1u);
}

// Textures whose size the test chooses by file name ("W_H.png"); "bad" files do not load.
int g_next_id = 0;
// Ids in the order they were freed, which the tests compare as a whole.
std::vector<uint32_t> g_freed;
// For "front4096_4096" the width is read from the first digit and stops at the underscore, and the
// height starts after it. A name without an underscore leaves the id at 0 and does not use up a
// number, so g_next_id counts successful loads only.
LauncherTexture* fake_load(LauncherTexture* t, const char* path) {
    const std::string name = fs::path(path).stem().string();
    *t = LauncherTexture{};
    const size_t cut = name.find('_');
    if (cut == std::string::npos) return t;
    t->id = static_cast<uint32_t>(++g_next_id);
    t->width = std::stoi(name.substr(name.find_first_of("0123456789")));
    t->height = std::stoi(name.substr(cut + 1));
    return t;
}
void fake_free(LauncherTexture* t) {
    // The id has to be logged before it is zeroed.
    g_freed.push_back(t->id);
    t->id = 0;
}

class Gallery : public testing::Test {
  protected:
    void SetUp() override {
        ArtworkGallery::set_texture_functions(fake_load, fake_free);
        g_next_id = 0;
        g_freed.clear();
    }
    void TearDown() override {
        // Covers still held carry invented ids, so they must go back through fake_free before the
        // fakes are removed.
        ArtworkGallery::clear();
        ArtworkGallery::set_texture_functions(nullptr, nullptr);
    }
    TempDir dir{"gallery"};
};

TEST_F(Gallery, ThePixelBudgetHoldsTwoLargeCoversExactly) {
    // The ranks fix the load order: front gets id 1, back id 2 and disc id 3. The first two take 2
    // x 4096 x 4096 = 33,554,432 pixels, after which even one more pixel is too many.
    for (const char* f : {"front4096_4096.png", "back4096_4096.png", "disc1_1.png", "bad.png"})
        write_file(dir / "SER" / f, "x");
    ArtworkGallery::refresh("SER", dir.path());
    ASSERT_EQ(g_artwork.paths.size(), 4u);
    ASSERT_EQ(g_artwork.covers.size(), 2u);
    EXPECT_EQ(g_artwork.covers[0].width, 4096);
    EXPECT_EQ(g_freed, std::vector<uint32_t>{3}); // the third cover over the budget
    EXPECT_EQ(g_artwork.key, "SER");

    // The same serial keeps the covers and the index; another serial starts over.
    g_artwork.index = 1;
    ArtworkGallery::refresh("SER", dir.path());
    EXPECT_EQ(g_artwork.index, 1u);
    // Still three loads, so the second refresh read nothing again.
    EXPECT_EQ(g_next_id, 3);
    ArtworkGallery::refresh("", dir.path());
    EXPECT_TRUE(g_artwork.covers.empty());
    EXPECT_EQ(g_artwork.index, 0u);
    // Id 3 went during the first refresh; the empty serial then frees the two kept covers in
    // display order.
    EXPECT_EQ(g_freed, (std::vector<uint32_t>{3, 1, 2}));
}

TEST_F(Gallery, ASmallerCoverStillFitsAfterALargeOneWasSkipped) {
    for (const char* f : {"a4096_4096.png", "b4096_4096.png", "c4096_4096.png", "d2_2.png"})
        write_file(dir / "SER" / f, "x");
    ArtworkGallery::refresh("SER", dir.path());
    EXPECT_EQ(g_artwork.covers.size(), 2u);
    // 2 x 16,777,216 pixels fill the budget: nothing more fits, however small.
    for (const char* f : {"a4096_4095.png", "b4096_4096.png", "c4096_4096.png", "d1_4096.png"})
        write_file(dir / "SE2" / f, "x");
    ArtworkGallery::refresh("SE2", dir.path());
    ASSERT_EQ(g_artwork.covers.size(), 3u);
    // The first two covers take 16,773,120 + 16,777,216 = 33,550,336 pixels and leave 4,096. The
    // third is skipped, and the last one, 1 x 4096, fills the rest exactly.
    EXPECT_EQ(g_artwork.covers[2].width, 1);
}

} // namespace
