// HD FMV pack files: the movie list, index.bin and its refusals, and the bounded file reader.
#include "psx/content/fmv_hd_index.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Overwrites four bytes in place, low byte first; b must already reach offset + 4, as nothing here
// grows it.
void put32(Bytes& b, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A valid version-3 index of two 8 x 8 fingerprints and the LBA table 10, 20.
Bytes index_v3() {
    // A 64-byte header, two fingerprints of 64 bytes at 64 and 128, then two 4-byte LBAs at 192
    // and 196: 200 bytes with nothing spare, so losing one byte already cuts the table.
    Bytes b(64 + 2 * 64 + 8, 0);
    std::memcpy(b.data(), "FMVHD003", 8);
    put32(b, 8, 2);
    put32(b, 12, 8);
    put32(b, 16, 8);
    put32(b, 20, 1);
    put32(b, 28, 1);
    put32(b, 60, 1000);
    // Only the second fingerprint is 255; the first stays zero, so the reading test can tell the
    // two apart at byte 64.
    std::fill(b.begin() + 64 + 64, b.begin() + 64 + 128, 255);
    put32(b, 192, 10);
    put32(b, 196, 20);
    return b;
}

TEST(FmvHdIndex, ReadsAValidIndex) {
    const Bytes b = index_v3();
    FmvHdIndex index;
    ASSERT_TRUE(fmv_hd_parse_index(b.data(), b.size(), false, index));
    EXPECT_TRUE(index.v3);
    EXPECT_EQ(index.frames, 2u);
    EXPECT_EQ(index.fingerprints.size(), 128u);
    EXPECT_EQ(index.fingerprints[64], 255);
    EXPECT_EQ(index.lbas, (std::vector<uint32_t>{10, 20}));
    EXPECT_EQ(index.lba_last, 1000);
    // 128 fingerprint bytes and two LBAs of 4 bytes give 136; the header is not counted.
    EXPECT_EQ(fmv_hd_index_bytes(index), 136u);
}

TEST(FmvHdIndex, Refusals) {
    // Each case edits one fresh valid index. The legacy field goes to the parser as its version 2
    // switch, and ok is the answer expected.
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        bool legacy;
        bool ok;
    } cases[] = {
        {"valid", [](Bytes&) {}, false, true},
        {"short", [](Bytes& b) { b.resize(55); }, false, false},
        {"bad magic", [](Bytes& b) { b[7] = '4'; }, false, false},
        {"version 2 without the switch", [](Bytes& b) { b[7] = '2'; }, false, false},
        {"version 2 with the switch",
         [](Bytes& b) {
             b[7] = '2';
             // Version 2 has a 56-byte header, so bytes 56 to 63 go and the fingerprints move up
             // to 56. The "short" case above, 55 bytes, is one less than even this header.
             b.erase(b.begin() + 56, b.begin() + 64);
         },
         true, true},
        {"no frames", [](Bytes& b) { put32(b, 8, 0); }, false, false},
        {"fingerprint 65 wide", [](Bytes& b) { put32(b, 12, 65); }, false, false},
        {"no HD frames per source", [](Bytes& b) { put32(b, 20, 0); }, false, false},
        {"too many HD frames", [](Bytes& b) { put32(b, 20, 0x3FFFFFF0); }, false, false},
        {"crop wider than 8192", [](Bytes& b) { put32(b, 32, 8193); }, false, false},
        {"crop x -2", [](Bytes& b) { put32(b, 48, 0xFFFFFFFE); }, false, false},
        {"crop y -1", [](Bytes& b) { put32(b, 52, 0xFFFFFFFF); }, false, true},
        {"last LBA before first", [](Bytes& b) { put32(b, 56, 2000); }, false, false},
        {"data past the end", [](Bytes& b) { b.pop_back(); }, false, false},
        {"LBAs not increasing", [](Bytes& b) { put32(b, 196, 10); }, false, false},
        {"LBA above 2^30", [](Bytes& b) { put32(b, 196, (1u << 30) + 1); }, false, false},
        // 2^26 frames of 64 x 64 cells: 2^38 bytes, zero when counted in 32 bits.
        {"sizes wrapping in 32 bits",
         [](Bytes& b) {
             put32(b, 8, 1u << 26);
             put32(b, 12, 64);
             put32(b, 16, 64);
         },
         false, false},
    };
    for (const Case& c : cases) {
        Bytes b = index_v3();
        c.change(b);
        FmvHdIndex index;
        EXPECT_EQ(fmv_hd_parse_index(b.data(), b.size(), c.legacy, index), c.ok) << c.name;
    }
}

TEST(FmvHdIndex, MovieList) {
    const std::string list = "# movies\r\nm1\n\n../x\na/b\nc\\d\ne:f\n.\n..\nwith blank \r\rm2";
    // Comments, blank lines, "." and "..", and names with a slash, backslash or colon are dropped.
    // A lone CR ends a line as well, so "with blank \r\rm2" gives two names, and the trailing
    // blank of the first is kept.
    EXPECT_EQ(fmv_hd_parse_list(list), (std::vector<std::string>{"m1", "with blank ", "m2"}));
    EXPECT_TRUE(fmv_hd_parse_list("").empty());
}

} // namespace
