// CHD images: every codec against the BIN they were made from and against chdman's own
// extraction, ECC regeneration, the track metadata rules, and damaged images.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "chd_test_writer.h"
#include "disc_fixtures.h"
#include "psx/disc/disc_chd_codec.h"
#include "psx/disc/disc_chd_file.h"
#include "psx/disc/disc_chd_map.h"
#include "psx/disc/disc_iso.h"
#include "psx/disc/disc_reader.h"
#include "psx/disc/disc_toc.h"

namespace {

using namespace disc_test;

// Captures only standard output. If the pipe can't be opened the result is an empty string, so a
// caller searching it for text sees its expectation fail rather than a crash.
std::string command_output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[512];
    // fgets hands over at most 511 characters at a time, so a longer line arrives in pieces and
    // the appends join it again.
    while (std::fgets(buf, sizeof(buf), p))
        out += buf;
    pclose(p);
    return out;
}

// Compares every raw sector of an open reader with `expected` (raw sectors in LBA order).
void expect_raw_equal(PS1::ISOReader& reader, const std::vector<uint8_t>& expected) {
    // The size check comes first because the loop indexes `expected` by LBA; with equal sizes the
    // last sector's 2352 bytes end exactly at the end of the vector. The size_t operand makes the
    // multiplication happen in size_t.
    ASSERT_EQ(reader.GetSectorCount() * size_t{2352}, expected.size());
    uint8_t raw[2352];
    for (uint32_t lba = 0; lba < reader.GetSectorCount(); ++lba) {
        ASSERT_TRUE(reader.ReadRawSector(lba, raw)) << "lba " << lba;
        ASSERT_EQ(0, std::memcmp(raw, &expected[size_t{lba} * 2352], 2352)) << "lba " << lba;
    }
}

struct CodecCase {
    const char* codecs;
    const char* info_name; // how `chdman info` names the codec of the hunks
};

// Carries no state of its own; it exists so that each CodecCase below becomes a separate test with
// its own name and its own image.
class ChdCodecTest : public ::testing::TestWithParam<CodecCase> {};

// Checks one image from three sides: against the sectors it was built from, against the BIN chdman
// extracts from it, and, for the data track, against the 2048-byte sectors of the ISO. The
// extraction guards against a mistake shared by the fixtures and the reader.
TEST_P(ChdCodecTest, EverySectorMatchesTheBinAndChdmanExtraction) {
    const DiscFixtures& f = fixtures();
    const std::string codecs = GetParam().codecs;
    // The codec is part of the file name because make_chd reuses a file of the same name. The cdzl
    // case yields two_cdzl.chd, the image other tests here ask for with the same input and codec.
    const fs::path chd = make_chd(f.two_cue, codecs, "two_" + codecs + ".chd");
    // Confirms that chdman really used the requested codec; otherwise the sector comparisons could
    // pass without that codec's decoder ever running.
    EXPECT_NE(command_output("chdman info -v -i " + quote(chd)).find(GetParam().info_name),
              std::string::npos);

    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(chd.string()));
    ASSERT_EQ(reader.TrackCount(), 2);
    EXPECT_FALSE(reader.TrackIsAudio(1));
    EXPECT_TRUE(reader.TrackIsAudio(2));
    // The sheet gives track 2 an INDEX 00 at 00:00:00 and an INDEX 01 at 00:02:00 in its own file.
    // The pregap therefore begins right after the data track, and the track proper 2 * 75 = 150
    // sectors later.
    EXPECT_EQ(reader.TrackPregapLBA(2), f.iso_sectors);
    EXPECT_EQ(reader.TrackStartLBA(2), f.iso_sectors + 150);
    // The ISO is labelled "MY GAME"; the expected ID has no space.
    EXPECT_EQ(reader.GetVolumeID(), "MYGAME");
    expect_raw_equal(reader, f.disc_raw);

    // The same disc as a cue sheet has the same table of contents.
    PS1::ISOReader bin;
    ASSERT_TRUE(bin.Open(f.two_cue.string()));
    EXPECT_EQ(FenwarpV4::disc_toc_fingerprint(reader), FenwarpV4::disc_toc_fingerprint(bin));

    const fs::path out_cue = f.dir / ("x_" + codecs + ".cue");
    const fs::path out_bin = f.dir / ("x_" + codecs + ".bin");
    ASSERT_TRUE(run("chdman extractcd -f -i " + quote(chd) + " -o " + quote(out_cue) + " -ob " +
                    quote(out_bin)));
    // chdman's BIN holds both tracks in one file, so it can be compared in LBA order just like
    // disc_raw.
    expect_raw_equal(reader, read_bytes(out_bin));

    const std::vector<uint8_t> iso = read_bytes(f.iso);
    uint8_t cooked[2048];
    // Stops at the end of the data track, since the audio sectors after it have no counterpart in
    // the ISO. Here the reader has to pick the 2048 user bytes out of each raw Mode 2 sector.
    for (uint32_t lba = 0; lba < f.iso_sectors; ++lba) {
        ASSERT_TRUE(reader.ReadSector(lba, cooked));
        ASSERT_EQ(0, std::memcmp(cooked, &iso[size_t{lba} * 2048], 2048)) << lba;
    }
}

// The codec string doubles as the test name suffix. Test names accept only letters, digits and
// underscores, so a list such as "cdzl,cdlz" would need another name generator.
INSTANTIATE_TEST_SUITE_P(Codecs, ChdCodecTest,
                         ::testing::Values(CodecCase{"cdzl", "CD Deflate"},
                                           CodecCase{"cdlz", "CD LZMA"},
                                           CodecCase{"cdfl", "CD FLAC"},
                                           CodecCase{"none", "Uncompressed"}),
                         [](const auto& info) { return std::string(info.param.codecs); });

// Loads a deflate image, writes its contents again with the test writer and expects the same
// sectors back, so the Zstandard path is checked without needing chdman to produce such an image.
TEST(ChdZstd, RecompressedImageReadsLikeTheBin) {
    const DiscFixtures& f = fixtures();
    const fs::path out = f.dir / "two_cdzs.chd";
    const ChdWriteStats stats =
        chd_write_zstd(out, chd_load(make_chd(f.two_cue, "cdzl", "two_cdzl.chd")));
    // Without this the test could pass on an image whose hunks were all stored some other way,
    // leaving the Zstandard decoder untried.
    EXPECT_GT(stats.zstd_hunks, 0u);
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(out.string()));
    ASSERT_EQ(reader.TrackCount(), 2);
    expect_raw_equal(reader, f.disc_raw);
}

// Parity left out of an image must come back bit for bit on reading. The test first shows that
// chdman recognises the fixtures' parity, then reads chdman's image, and last an image whose
// frames the test writer stripped itself.
TEST(ChdEcc, StrippedMode1FramesAreRebuilt) {
    const DiscFixtures& f = fixtures();
    const std::vector<uint8_t> good = read_bytes(f.mode1_bin);
    const fs::path chd = make_chd(f.mode1_cue, "cdzl", "mode1.chd");

    // chdman strips the parity of frames whose ECC it verifies: with every frame's parity
    // spoiled the image must grow by about the parity's size, proving ours is what chdman accepts.
    std::vector<uint8_t> spoiled = good;
    // Offset 0x81C is 2076, the first parity byte of a Mode 1 sector. The header, the user data
    // and the EDC at 2064 stay as they were, so only the ECC check can fail.
    for (size_t s = 0; s < spoiled.size() / 2352; ++s)
        spoiled[s * 2352 + 0x81C] ^= 0x5A;
    const TempDir bad_dir("spoiled");
    write_bytes(bad_dir / "mode1.bin", spoiled);
    // The sheet names mode1.bin without a directory, so a copy placed beside the spoiled BIN
    // refers to that one instead of the good one.
    fs::copy_file(f.mode1_cue, bad_dir / "mode1.cue");
    const fs::path bad_chd = bad_dir / "spoiled.chd";
    ASSERT_TRUE(run("chdman createcd -f -i " + quote(bad_dir / "mode1.cue") + " -o " +
                    quote(bad_chd) + " -c cdzl"));
    // Parity takes 2352 - 2076 = 276 bytes a sector. Asking for growth of just 120 leaves room for
    // what deflate saves on it, yet is far more than the image could grow if only a few sectors
    // had kept their parity.
    EXPECT_GT(fs::file_size(bad_chd), fs::file_size(chd) + f.iso_sectors * 120u);

    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(chd.string()));
    expect_raw_equal(reader, good);
    uint8_t cooked[2048];
    ASSERT_TRUE(reader.ReadSector(16, cooked));
    // In a Mode 1 sector the user data follows 12 sync and 4 header bytes, so sector 16 has its
    // 2048 bytes at 16 * 2352 + 16 = 37648 in the BIN.
    EXPECT_EQ(0, std::memcmp(cooked, &good[16 * 2352 + 16], 2048));

    const fs::path zs = f.dir / "mode1_cdzs.chd";
    const ChdWriteStats stats = chd_write_zstd(zs, chd_load(chd));
    // The disc is a single Mode 1 track, so the count must equal its sectors. A lower one would
    // mean that some frames kept their parity and the read below never rebuilt it.
    EXPECT_EQ(stats.ecc_stripped_frames, f.iso_sectors);
    PS1::ISOReader zreader;
    ASSERT_TRUE(zreader.Open(zs.string()));
    expect_raw_equal(zreader, good);
}

// An ISO given straight to chdman becomes a track of 2048-byte sectors. Cooked reads must return
// them unchanged, and raw reads must fail because sync, header and parity were never stored.
TEST(ChdCooked, BareIsoImageReadsTheIsoSectors) {
    const DiscFixtures& f = fixtures();
    const fs::path chd = make_chd(f.iso, "cdzl,cdlz", "bare.chd");
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(chd.string()));
    ASSERT_EQ(reader.GetSectorCount(), f.iso_sectors);
    const std::vector<uint8_t> iso = read_bytes(f.iso);
    uint8_t cooked[2048];
    for (uint32_t lba = 0; lba < f.iso_sectors; ++lba) {
        ASSERT_TRUE(reader.ReadSector(lba, cooked));
        ASSERT_EQ(0, std::memcmp(cooked, &iso[size_t{lba} * 2048], 2048)) << lba;
    }
    uint8_t raw[2352];
    EXPECT_FALSE(reader.ReadRawSector(0, raw)); // a cooked track has no raw sectors
    EXPECT_EQ(reader.GetVolumeID(), "MYGAME");
}

// Synthetic images for the metadata rules: frame f holds f in its first four bytes.
ChdImage synthetic(uint32_t frames, std::vector<std::pair<uint32_t, std::string>> meta) {
    // The data is rounded up to whole hunks of 8 frames: 20 frames would give 3 hunks and 24
    // frames. A frame is 2448 bytes, a 2352-byte sector plus 96 bytes of subcode, so a hunk is
    // 19584 bytes.
    ChdImage img;
    img.hunk_bytes = 8 * 2448;
    const uint32_t hunks = (frames + 7) / 8;
    img.logical_bytes = uint64_t{hunks} * img.hunk_bytes;
    img.data.assign(img.logical_bytes, 0);
    // Runs over the rounded-up frames too, so a reader that lands in the padding returns a telling
    // number instead of zeros.
    for (uint32_t fr = 0; fr < hunks * 8; ++fr) {
        uint8_t* p = &img.data[size_t{fr} * 2448];
        // Stored in the machine's byte order, which frame_at undoes in the same way. The audio
        // check in PregapsStoredOrNot looks at single bytes and counts on the low byte coming
        // first.
        std::memcpy(p, &fr, 4);
        std::memset(p + 4, static_cast<int>(fr & 0xFF), 100);
    }
    img.metadata = std::move(meta);
    return img;
}

// Builds the text of one CHT2 entry. `frames` counts what is stored; a `pgtype` starting with V
// says the pregap is among those frames, otherwise the pregap adds sectors to the disc that the
// image doesn't hold.
std::string cht2(int track, const char* type, int frames, int pregap, const char* pgtype) {
    char text[200];
    std::snprintf(text, sizeof(text),
                  "TRACK:%d TYPE:%s SUBTYPE:NONE FRAMES:%d PREGAP:%d PGTYPE:%s PGSUB:NONE "
                  "POSTGAP:0",
                  track, type, frames, pregap, pgtype);
    return text;
}

// The older CHTR entry, which has no field for a pregap.
std::string chtr(int track, const char* type, int frames) {
    char text[200];
    std::snprintf(text, sizeof(text), "TRACK:%d TYPE:%s SUBTYPE:NONE FRAMES:%d", track, type,
                  frames);
    return text;
}

// A failed read gives 0xFFFFFFFF, a number no synthetic frame holds, so it shows up as a mismatch.
// Use it on data tracks only, as audio bytes come back swapped.
uint32_t frame_at(PS1::ISOReader& reader, uint32_t lba) {
    uint8_t raw[2352];
    if (!reader.ReadRawSector(lba, raw)) return 0xFFFFFFFF;
    uint32_t v = 0;
    std::memcpy(&v, raw, 4);
    return v;
}

TEST(ChdMetadata, TracksStartOnFourFrameBoundariesWhileLbasStayContiguous) {
    const fs::path path = fixtures().dir / "meta_align.chd";
    // Track 1 has 1001 frames and is padded to 1004, where track 2 starts. Its 2 frames end at
    // 1006 and are padded to 1008, where track 3 starts and runs to 1012. That needs 1013 frames,
    // which the image rounds to 1016, or 127 hunks.
    chd_write_zstd(
        path, synthetic(1016, {{PS1::kChdTrackMeta2Tag, cht2(1, "MODE2_RAW", 1001, 0, "MODE2_RAW")},
                               {PS1::kChdTrackMeta2Tag, cht2(2, "MODE2_RAW", 2, 0, "MODE2_RAW")},
                               {PS1::kChdTrackMeta2Tag, cht2(3, "MODE2_RAW", 5, 0, "MODE2_RAW")}}));
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(path.string()));
    EXPECT_EQ(reader.TrackStartLBA(2), 1001u);
    EXPECT_EQ(reader.TrackStartLBA(3), 1003u);
    // The padding frames get no LBA: 1001 + 2 + 5 = 1008 sectors.
    EXPECT_EQ(reader.GetSectorCount(), 1008u);
    // Each track adds its own offset between LBA and CHD frame: 0 in track 1, 3 from LBA 1001 and
    // 5 from LBA 1003. LBA 1007, the last one, is thus frame 1012.
    EXPECT_EQ(frame_at(reader, 1000), 1000u);
    EXPECT_EQ(frame_at(reader, 1001), 1004u);
    EXPECT_EQ(frame_at(reader, 1003), 1008u);
    EXPECT_EQ(frame_at(reader, 1007), 1012u);
    // Back and forth between hunks gives the right frames each time.
    EXPECT_EQ(frame_at(reader, 3), 3u);
    // The last three reads use hunks 126, 0 and 125 in turn, so a decoded hunk kept from the read
    // before would give a wrong number.
    EXPECT_EQ(frame_at(reader, 1002), 1005u);
}

TEST(ChdMetadata, PregapsStoredOrNot) {
    const fs::path path = fixtures().dir / "meta_pregap.chd";
    // Track 2 stores its 4 pregap frames among its 12, so it covers LBA 20 to 31 and starts at 24.
    // Track 3 doesn't store its 3, so they are added before its 8 frames: pregap at 32, start at
    // 35, end at 43.
    chd_write_zstd(
        path, synthetic(64, {{PS1::kChdTrackMeta2Tag, cht2(1, "MODE2_RAW", 20, 0, "MODE2_RAW")},
                             {PS1::kChdTrackMeta2Tag, cht2(2, "AUDIO", 12, 4, "VAUDIO")},
                             {PS1::kChdTrackMeta2Tag, cht2(3, "AUDIO", 8, 3, "AUDIO")}}));
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(path.string()));
    EXPECT_EQ(reader.TrackPregapLBA(2), 20u);
    EXPECT_EQ(reader.TrackStartLBA(2), 24u);
    EXPECT_EQ(reader.TrackPregapLBA(3), 32u);
    EXPECT_EQ(reader.TrackStartLBA(3), 35u);
    EXPECT_EQ(reader.GetSectorCount(), 43u);
    uint8_t raw[2352];
    uint8_t cooked[2048];
    ASSERT_TRUE(reader.ReadRawSector(33, raw)); // inside the unstored pregap: silence
    EXPECT_TRUE(std::all_of(raw, raw + 2352, [](uint8_t b) { return b == 0; }));
    ASSERT_TRUE(reader.ReadSector(33, cooked));
    EXPECT_TRUE(std::all_of(cooked, cooked + 2048, [](uint8_t b) { return b == 0; }));
    // Track 3's data starts at CHD frame 32 (track 2 ends at frame 32, a multiple of 4), and
    // audio is delivered with each 16-bit word byte-swapped.
    ASSERT_TRUE(reader.ReadRawSector(35, raw));
    // Frame 32 begins with the bytes 32, 0, 0, 0; swapping the first pair puts the 32 in second
    // place.
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(raw[1], 32);
}

TEST(ChdMetadata, OldStyleTracksHaveNoPregap) {
    const fs::path path = fixtures().dir / "meta_chtr.chd";
    // Track 1's 10 frames are padded to 12 and track 2's 9 end at 21, hence an image of 24 frames,
    // while the disc itself has only 10 + 9 = 19 sectors.
    chd_write_zstd(path, synthetic(24, {{PS1::kChdTrackMetaTag, chtr(1, "MODE1_RAW", 10)},
                                        {PS1::kChdTrackMetaTag, chtr(2, "AUDIO", 9)}}));
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(path.string()));
    EXPECT_EQ(reader.TrackStartLBA(2), 10u);
    // With no pregap the two positions coincide.
    EXPECT_EQ(reader.TrackPregapLBA(2), 10u);
    EXPECT_EQ(reader.GetSectorCount(), 19u);
}

TEST(ChdMetadata, BadTrackTablesFailToOpen) {
    const std::vector<std::vector<std::pair<uint32_t, std::string>>> cases = {
        {{PS1::kChdTrackMeta2Tag, cht2(1, "MODE2_RAW", 8, 0, "MODE2_RAW")},
         {PS1::kChdTrackMeta2Tag, cht2(3, "AUDIO", 8, 0, "AUDIO")}},         // numbering gap
        {{PS1::kChdTrackMeta2Tag, cht2(1, "MODE2_RAW", 0, 0, "MODE2_RAW")}}, // no frames
        {{PS1::kChdTrackMeta2Tag, cht2(1, "mode2_raw", 8, 0, "MODE2_RAW")}}, // unknown type
        {{PS1::kChdTrackMeta2Tag, "TRACK:1 TYPE:AUDIO"}},                    // malformed
        {},                                                                  // no track
    };
    // The 16 frames hold the tracks of every case, so a refusal comes from the metadata and not
    // from an image that is too small.
    for (size_t i = 0; i < cases.size(); ++i) {
        const fs::path path = fixtures().dir / ("meta_bad" + std::to_string(i) + ".chd");
        chd_write_zstd(path, synthetic(16, cases[i]));
        PS1::ISOReader reader;
        EXPECT_FALSE(reader.Open(path.string())) << i;
        // A failed Open must leave the reader closed, not half set up.
        EXPECT_FALSE(reader.IsOpen());
    }
}

// Works on the ChdFile functions directly and pins the metadata error to the number 19, which is
// why a literal stands here instead of a named constant.
TEST(ChdFile, MissingMetadataIsResultNineteen) {
    PS1::ChdFile* chd = nullptr;
    ASSERT_EQ(PS1::chd_open(make_chd(fixtures().two_cue, "cdzl", "two_cdzl.chd").c_str(), &chd),
              PS1::kChdNone);
    char buf[256];
    uint32_t len = 0;
    // chdman describes tracks with the newer tag, so even entry 0 under the old one is absent. The
    // next call uses index 1, counted from 0, to fetch track 2's entry.
    EXPECT_EQ(PS1::chd_get_metadata(chd, PS1::kChdTrackMetaTag, 0, buf, 255, &len), 19);
    EXPECT_EQ(PS1::chd_get_metadata(chd, PS1::kChdTrackMeta2Tag, 1, buf, 255, &len), 0);
    // The buffer is much smaller than a hunk, so the index has to be refused before anything is
    // written to it.
    EXPECT_EQ(PS1::chd_read(chd, 1u << 30, buf), PS1::kChdHunkOutOfRange);
    PS1::chd_close(chd);
}

TEST(ChdDamage, ParentImagesAreRefused) {
    std::vector<uint8_t> bytes = read_bytes(make_chd(fixtures().two_cue, "cdzl", "two_cdzl.chd"));
    // The parent digest takes up bytes 104 to 123 of the header, and one byte other than zero
    // there marks the image as depending on a parent. The change is written under a new name
    // because other tests share the original.
    bytes[110] = 0x42; // parent digest
    const fs::path path = fixtures().dir / "child.chd";
    write_bytes(path, bytes);
    PS1::ChdFile* chd = nullptr;
    EXPECT_EQ(PS1::chd_open(path.c_str(), &chd), PS1::kChdRequiresParent);
    PS1::ISOReader reader;
    EXPECT_FALSE(reader.Open(path.string()));
}

TEST(ChdDamage, CorruptHunkFailsOnlyItsReads) {
    const DiscFixtures& f = fixtures();
    const fs::path source = f.dir / "plain_cdzs.chd";
    ChdImage img = chd_load(make_chd(f.two_cue, "none", "two_none.chd"));
    chd_write_zstd(source, img);
    std::vector<uint8_t> bytes = read_bytes(source);
    PS1::ISOReader good;
    // Shows that the image is readable before the byte is flipped, so the failures below come from
    // that flip alone.
    ASSERT_TRUE(good.Open(source.string()));
    // Flip a byte in the middle of the hunk data: its CRC or its decompression fails.
    bytes[bytes.size() / 2] ^= 0xFF;
    const fs::path path = f.dir / "corrupt.chd";
    write_bytes(path, bytes);
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(path.string()));
    uint8_t raw[2352];
    uint32_t failed = 0;
    for (uint32_t lba = 0; lba < reader.GetSectorCount(); ++lba)
        if (!reader.ReadRawSector(lba, raw)) ++failed;
    // Some reads must fail, as the damage may not go unnoticed, but not all of them, as it may not
    // spread beyond its hunk.
    EXPECT_GT(failed, 0u);
    EXPECT_LT(failed, reader.GetSectorCount());
    EXPECT_TRUE(reader.ReadRawSector(0, raw)); // a later read in another hunk still works
}

// The sector the reader is asked for first (the volume descriptor) and the hunk holding it.
constexpr uint32_t kDescriptorSector = 16;

// CHD header fields are big-endian: the bytes 00 00 4C 80 give 19584. The caller keeps at + bytes
// within the vector, since nothing is checked here, and bytes at no more than 8.
uint64_t get_be(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | b[at + static_cast<size_t>(i)];
    return v;
}

TEST(ChdDamage, ADamagedHunkFailsItsReadsAndSaysWhy) {
    const DiscFixtures& f = fixtures();
    const ChdImage img = chd_load(make_chd(f.two_cue, "cdzl", "two_cdzl.chd"));
    const uint32_t frames_per_hunk = img.hunk_bytes / PS1::kChdFrameBytes;
    // With 8 frames to a hunk, sector 16 falls in hunk 2. LBA and CHD frame are the same number
    // here because the first track starts at frame 0.
    const uint32_t hunk = kDescriptorSector / frames_per_hunk;
    {
        // The control case: the same writer without damage gives an image that reads throughout
        // and reports no failure, so the messages below can be put down to the damage.
        const fs::path whole = f.dir / "undamaged.chd";
        chd_write_zstd(whole, img);
        PS1::ISOReader reader;
        ASSERT_TRUE(reader.Open(whole.string()));
        uint8_t raw[2352];
        for (uint32_t lba = 0; lba < reader.GetSectorCount(); ++lba)
            ASSERT_TRUE(reader.ReadRawSector(lba, raw)) << lba;
        EXPECT_STREQ(reader.ReadFailure(), "");
    }
    // The two kinds fail at different stages: one hunk can't be decompressed at all, the other
    // decompresses but its contents don't fit the stored CRC.
    const struct {
        ChdDamageKind kind;
        const char* why;
    } cases[] = {{ChdDamageKind::data, "does not decompress"},
                 {ChdDamageKind::crc, "does not match its checksum"}};
    for (const auto& c : cases) {
        const fs::path path = f.dir / (std::string("damaged_") + c.why + ".chd");
        chd_write_zstd(path, img, ChdDamage{hunk, c.kind});
        const std::string expected = "hunk " + std::to_string(hunk) + " " + c.why;
        // The image opens; its descriptor, read on opening, is where the damage is met first.
        PS1::ISOReader reader;
        ASSERT_TRUE(reader.Open(path.string())) << c.why;
        EXPECT_EQ(reader.ReadFailure(), expected);
        // With its descriptor unreadable the disc still counts as open, but its volume ID is
        // empty.
        EXPECT_EQ(reader.GetVolumeID(), "");
        uint8_t raw[2352];
        EXPECT_FALSE(reader.ReadRawSector(kDescriptorSector, raw)) << c.why;
        EXPECT_FALSE(reader.ReadSector(kDescriptorSector, raw)) << c.why;
        // The other hunks still read.
        EXPECT_TRUE(reader.ReadRawSector(0, raw)) << c.why;
        // The first sector of the next hunk, which fails if the damage reaches past its own hunk.
        // Sector 0 above checks the side before it.
        EXPECT_TRUE(reader.ReadRawSector((hunk + 1) * frames_per_hunk, raw)) << c.why;
        // The two good reads before this don't clear the message, so it can still be asked for
        // after the failure.
        EXPECT_EQ(reader.ReadFailure(), expected);
        // The drive's face of the disc says the same.
        void* handle = iso_open(path.string().c_str());
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(iso_read_raw_sector(handle, kDescriptorSector, raw, sizeof raw), 0);
        EXPECT_EQ(iso_read_failure(handle), expected);
        iso_close(handle);
    }
    // Asking without a disc gives an empty string, not a null pointer, so the caller can print it
    // as it is.
    EXPECT_STREQ(iso_read_failure(nullptr), "");
}

// Here the damage is done to a file chdman wrote, not one from the test writer, and chdman itself
// serves as judge that the hunk is bad.
TEST(ChdDamage, ChdmanImageWithASpoiledHunkIsOneChdmanRejects) {
    const DiscFixtures& f = fixtures();
    std::vector<uint8_t> bytes = read_bytes(make_chd(f.two_cue, "cdzl", "two_cdzl.chd"));
    // The hunk map, decoded as the reader does, tells where the descriptor's hunk is stored.
    const uint64_t map_offset = get_be(bytes, 40, 8);
    const auto hunk_bytes = static_cast<uint32_t>(get_be(bytes, 56, 4));
    const auto unit_bytes = static_cast<uint32_t>(get_be(bytes, 60, 4));
    // Header bytes 32 to 39 hold the logical size; dividing rounds up so that a partly filled last
    // hunk counts as well.
    const auto hunks = static_cast<uint32_t>((get_be(bytes, 32, 8) + hunk_bytes - 1) / hunk_bytes);
    const std::vector<uint8_t> map_header(bytes.begin() + static_cast<std::ptrdiff_t>(map_offset),
                                          bytes.begin() +
                                              static_cast<std::ptrdiff_t>(map_offset + 16));
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(map_offset + 16);
    // The 16-byte map header begins with the length of the packed map, which follows it directly.
    const std::vector<uint8_t> packed(
        begin, begin + static_cast<std::ptrdiff_t>(get_be(map_header, 0, 4)));
    std::vector<PS1::ChdMapEntry> map;
    ASSERT_TRUE(PS1::chd_decode_map(map_header.data(), packed, hunks, hunk_bytes, unit_bytes, map));
    const uint32_t hunk = kDescriptorSector / (hunk_bytes / PS1::kChdFrameBytes);
    // A hunk stored uncompressed or as a copy of another has no deflate stream to spoil, so the
    // test insists on the first codec.
    ASSERT_EQ(map[hunk].kind, PS1::ChdHunkKind::Codec0);
    // Past the frame bitmap and the length, the deflate streams become bytes no stream starts with.
    const size_t head = chd_hunk_head_bytes(hunk_bytes);
    // A deflate stream starts with a 3-bit block header, and 0xFF sets both type bits, a reserved
    // value. The head before it stays intact so that decompression itself fails.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(map[hunk].offset + head),
              bytes.begin() + static_cast<std::ptrdiff_t>(map[hunk].offset + map[hunk].length),
              0xFF);
    const fs::path path = f.dir / "spoiled_cdzl.chd";
    write_bytes(path, bytes);
    EXPECT_FALSE(run("chdman verify -i " + quote(path)));
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(path.string()));
    uint8_t raw[2352];
    EXPECT_FALSE(reader.ReadRawSector(kDescriptorSector, raw));
    EXPECT_EQ(reader.ReadFailure(), "hunk " + std::to_string(hunk) + " does not decompress");
}

// Only survival counts: an image may be refused or its reads may fail, and neither is an error.
// Three codecs in one image put several decoders within reach, and the fixed seed repeats the same
// damage on each run.
TEST(ChdDamage, TruncatedAndFuzzedImagesNeverCrash) {
    const DiscFixtures& f = fixtures();
    const fs::path src = make_chd(f.two_cue, "cdzl,cdlz,cdfl", "two_mix.chd");
    const std::vector<uint8_t> bytes = read_bytes(src);
    std::mt19937 rng(1234);
    const fs::path path = f.dir / "fuzz.chd";
    uint8_t raw[2352];
    const int iterations = 120 * fenwarp_test::fuzz_rounds();
    for (int iter = 0; iter < iterations; ++iter) {
        std::vector<uint8_t> b = bytes;
        if (iter % 4 == 0) {
            // Every fourth round cuts the file at a random length, which can be 0.
            b.resize(rng() % b.size());
        } else {
            const int flips = 1 + static_cast<int>(rng() % 8);
            for (int k = 0; k < flips; ++k) {
                // Half the flips land in the header, map and metadata, where damage matters most.
                const size_t limit = (k % 2) ? b.size() : std::min<size_t>(b.size(), 4096);
                // Even k picks one of the last 4096 bytes, odd k a byte anywhere in the file.
                const size_t at = (k % 2) ? rng() % limit : (b.size() - 1 - rng() % limit);
                // The XOR value is 1 to 255, never 0, so each flip really changes its byte.
                b[at] ^= static_cast<uint8_t>(1 + rng() % 255);
            }
            if (iter % 3 == 0) b[static_cast<size_t>(rng() % 124)] ^= 0xFF;
        }
        write_bytes(path, b);
        PS1::ISOReader reader;
        if (!reader.Open(path.string())) continue;
        // Damaged metadata can claim a huge number of sectors, so the loop stops at 600. A step of
        // 7 is shorter than a hunk of 8 frames, so no full hunk is stepped over.
        for (uint32_t lba = 0; lba < std::min<uint32_t>(reader.GetSectorCount(), 600); lba += 7)
            reader.ReadRawSector(lba, raw);
    }
    SUCCEED();
}

} // namespace
