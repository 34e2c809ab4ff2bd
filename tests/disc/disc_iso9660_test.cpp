// ISO9660 access on an open image: the volume descriptor, listings, short-path lookups and file
// reads, and directory records that lie about their sizes.
#include <gtest/gtest.h>

#include <cstring>

#include "disc_fixtures.h"
#include "psx/disc/disc_reader.h"

namespace {

using namespace disc_test;

// The same checks run on the cooked ISO and on the raw two-track sheet, since names and file
// contents must not depend on how sectors are stored.
TEST(Iso9660, GenisoimageTree) {
    const DiscFixtures& f = fixtures();
    for (const fs::path& image : {f.iso, f.two_cue}) {
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(image.string()));
        EXPECT_EQ(r.GetVolumeID(), "MYGAME"); // "MY GAME" without its spaces
        // The low 32 bits are nonzero once a root directory is known; an image without a
        // descriptor gives 0 for the whole value.
        EXPECT_NE(r.GetRootDirectory() & 0xFFFFFFFFu, 0u);
        // Lookups ignore case, take either slash and allow a leading one. A version suffix such as
        // ";1" does not match, because names are kept without it, and a path with more than one
        // folder is not found.
        struct Lookup {
            const char* path;
            bool found;
        } lookups[] = {
            {"SYSTEM.CNF", true},    {"/SYSTEM.CNF", true},      {"system.cnf", true},
            {"SYSTEM.CNF;1", false}, {"MOVIE\\INTRO.STR", true}, {"movie/intro.str", true},
            {"MOVIE", true},         {"A/B/C.DAT", false},       {"MOVIE/X/INTRO.STR", false}};
        for (const Lookup& l : lookups) {
            PS1::ISOFileEntry e;
            EXPECT_EQ(r.FindFile(l.path, e), l.found) << l.path;
        }
        const std::vector<PS1::ISOFileEntry> movie = r.ListFiles("movie");
        ASSERT_EQ(movie.size(), 1u);
        EXPECT_EQ(movie[0].name, "INTRO.STR");
        // The trailing slash is not stripped, so this names no folder and the list is empty.
        EXPECT_TRUE(r.ListFiles("MOVIE/").empty());

        const std::vector<uint8_t> exe = read_bytes(f.dir / "tree" / "SLUS_077.19");
        ASSERT_EQ(r.GetFileSize("SLUS_077.19"), exe.size());
        // The buffer is 100 bytes larger than the file, so the result shows that a read stops at
        // the file's size and returns that, not the capacity.
        std::vector<uint8_t> buf(exe.size() + 100, 0xEE);
        EXPECT_EQ(r.ReadFile("SLUS_077.19", buf.data(), buf.size()), exe.size());
        EXPECT_EQ(0, std::memcmp(buf.data(), exe.data(), exe.size()));
        // 3000 bytes are one full sector of 2048 and 952 bytes of the next, so the copy has to
        // stop inside a sector.
        EXPECT_EQ(r.ReadFile("SLUS_077.19", buf.data(), 3000), 3000u);
        EXPECT_EQ(r.ReadFile("SLUS_077.19", buf.data(), 0), 0u);
        EXPECT_EQ(r.ReadFile("SLUS_077.19", nullptr, 10), 0u);
        EXPECT_EQ(r.GetFileSize("NOPE.BIN"), 0u);
    }
}

// Stores a number the way ISO9660 does in its both-endian fields, little-endian in bytes 0 to 3
// and big-endian in 4 to 7: 18 becomes 12 00 00 00 00 00 00 12 in hex.
void put733(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
        p[7 - i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// A record: length, extent, size, flags and identifier; `id_len` may lie about the identifier.
size_t put_record(uint8_t* p, uint32_t lba, uint32_t size, bool dir, const std::string& id,
                  uint8_t id_len) {
    // The fixed part takes 33 bytes and the record is padded to an even length: "ZERO" gives 37,
    // stored as 38. The length is returned so that the caller can place the next record right
    // behind it.
    const size_t len = 33 + id.size() + ((33 + id.size()) & 1);
    std::memset(p, 0, len);
    p[0] = static_cast<uint8_t>(len);
    put733(p + 2, lba);
    put733(p + 10, size);
    p[25] = dir ? 2 : 0;
    p[32] = id_len;
    std::memcpy(p + 33, id.data(), id.size());
    return len;
}

// Builds a 24-sector image by hand: descriptor in sector 16, root directory in 18, two subfolders
// in 20 and 21, file data in 23.
std::vector<uint8_t> crafted_image() {
    std::vector<uint8_t> img(24 * 2048, 0);
    uint8_t* pvd = &img[16 * 2048];
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    std::memset(pvd + 40, ' ', 32);
    std::memcpy(pvd + 40, "MY GAME", 7);
    // The root's own directory record starts at byte 156 of the descriptor, so its extent is at
    // 158 and its size at 166, the same offsets 2 and 10 that put_record uses.
    put733(pvd + 158, 18);
    put733(pvd + 166, 2048);
    uint8_t* root = &img[18 * 2048];
    size_t off = 0;
    // The entries for the folder itself and its parent have one-byte names, 0 and 1. The string is
    // built by count because a literal holding just a NUL would come out empty.
    off += put_record(root + off, 18, 2048, true, std::string(1, '\0'), 1);
    off += put_record(root + off, 18, 2048, true, std::string(1, '\1'), 1);
    off += put_record(root + off, 20, 0, true, "ZERO", 4);           // size 0: one sector
    off += put_record(root + off, 21, 0xFFFFFFF0u, true, "HUGE", 4); // far past the image
    off += put_record(root + off, 22, 10, false, "LIAR.BIN;1", 200); // id longer than record
    off += put_record(root + off, 23, 5, false, "OK.TXT;1", 8);
    (void)off;
    put_record(&img[20 * 2048], 22, 5, false, "INNER.DAT;1", 11);
    put_record(&img[21 * 2048], 23, 5, false, "DEEP.DAT;1", 10);
    std::memcpy(&img[23 * 2048], "hello", 5);
    return img;
}

TEST(Iso9660, RecordsThatLieAreBounded) {
    const TempDir dir("crafted");
    write_bytes(dir / "c.iso", crafted_image());
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "c.iso").string()));
    EXPECT_EQ(r.GetVolumeID(), "MYGAME");
    const std::vector<PS1::ISOFileEntry> root = r.ListFiles("");
    // Six records were written; the folder's own entry and its parent's are left out of the list.
    ASSERT_EQ(root.size(), 4u);
    EXPECT_EQ(root[2].name, "LIAR.BIN"); // identifier cut at its record's end, then at ";"
    EXPECT_EQ(root[3].name, "OK.TXT");
    const std::vector<PS1::ISOFileEntry> zero = r.ListFiles("ZERO");
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_EQ(zero[0].name, "INNER.DAT");
    // The claimed size amounts to about two million sectors, while the image ends two sectors
    // after this folder's first. The listing has to stop there and keep the one real entry.
    const std::vector<PS1::ISOFileEntry> huge = r.ListFiles("HUGE");
    ASSERT_EQ(huge.size(), 1u);
    EXPECT_EQ(huge[0].name, "DEEP.DAT");
    // Zero-filled, so the five bytes read are followed by a NUL and can be compared as a string.
    char text[8] = {0};
    EXPECT_EQ(r.ReadFile("OK.TXT", reinterpret_cast<uint8_t*>(text), sizeof(text)), 5u);
    EXPECT_STREQ(text, "hello");
    EXPECT_TRUE(r.ListFilesByLBA(0, 2048).empty());
    // The image has 24 sectors, so LBA 5000 is past its end. That gives an empty list, not a
    // failure.
    EXPECT_TRUE(r.ListFilesByLBA(5000, 2048).empty());
}

// Sector 16 exists but holds zeros. Opening succeeds all the same, so a caller cannot take an open
// image for one with a file system.
TEST(Iso9660, NoDescriptorLeavesTheImageOpenWithoutFiles) {
    const TempDir dir("nopvd");
    write_bytes(dir / "blank.iso", std::vector<uint8_t>(20 * 2048, 0));
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "blank.iso").string()));
    EXPECT_EQ(r.GetVolumeID(), "");
    EXPECT_EQ(r.GetRootDirectory(), 0u);
    PS1::ISOFileEntry e;
    EXPECT_FALSE(r.FindFile("SYSTEM.CNF", e));
}

TEST(Iso9660, FuzzedImagesNeverCrash) {
    const std::vector<uint8_t> base = crafted_image();
    const TempDir dir("isofuzz");
    // The seed is fixed, so each run produces the same 400 images and a crash can be repeated.
    uint32_t x = 7;
    for (int iter = 0; iter < 400; ++iter) {
        // Starts again from the intact image, so damage does not pile up until nothing is left to
        // parse.
        std::vector<uint8_t> img = base;
        for (int k = 0; k < 6; ++k) {
            x = x * 1664525u + 1013904223u;
            // Damage the descriptor and the directories, where the parser looks.
            const size_t at = 16 * 2048 + (x >> 8) % (8 * 2048);
            x = x * 1664525u + 1013904223u;
            img[at] = static_cast<uint8_t>(x >> 24);
        }
        write_bytes(dir / "f.iso", img);
        PS1::ISOReader r;
        // Must hold even when the descriptor itself was hit, since a missing one does not fail the
        // open.
        ASSERT_TRUE(r.Open((dir / "f.iso").string()));
        for (const PS1::ISOFileEntry& e : r.ListFiles("")) {
            // Names from damaged records are fed back into lookups. The results are ignored, as
            // what counts is that the calls return.
            r.ListFiles(e.name);
            uint8_t buf[4096];
            r.ReadFile(e.name, buf, sizeof(buf));
        }
    }
    SUCCEED();
}

} // namespace
