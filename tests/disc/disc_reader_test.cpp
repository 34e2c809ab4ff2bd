// The disc image reader over cue sheets and single files: LBA layout of tracks, gaps and files,
// raw or cooked detection, sector reads and subchannel Q records.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include <sys/stat.h>

#include "disc_fixtures.h"
#include "psx/disc/disc_cue.h"
#include "psx/disc/disc_reader.h"
#include "support/hang_guard.h"

namespace {

using namespace disc_test;
using namespace std::string_literals;

// Makes a file of the given size that reads back as zeros. Where the file system supports holes it
// takes hardly any space, which matters for the image of 50000 sectors, about 118 MB.
void sparse_file(const fs::path& path, uint64_t size) {
    write_bytes(path, {});
    fs::resize_file(path, size);
}

// Checks the whole run of sectors that contains an LBA: its first LBA, its length, which file
// holds it and where in that file it starts. Segment -1 stands for a gap that no file stores.
void expect_span(const PS1::ISOReader& r, uint32_t lba, uint32_t first, uint32_t count,
                 int32_t segment, uint32_t file_sector) {
    const std::optional<PS1::BinSpan> s = r.SpanForLBA(lba);
    // A failed ASSERT leaves this helper, so the empty optional is not dereferenced below; the
    // calling test carries on.
    ASSERT_TRUE(s.has_value()) << lba;
    EXPECT_EQ(s->lba, first) << lba;
    EXPECT_EQ(s->count, count) << lba;
    EXPECT_EQ(s->segment, segment) << lba;
    EXPECT_EQ(s->file_sector, file_sector) << lba;
}

TEST(ReaderLayout, TwoFilesWithStoredPregap) {
    const TempDir dir("two");
    sparse_file(dir / "a.bin", 1000ull * 2352);
    sparse_file(dir / "b.bin", 500ull * 2352);
    write_file(dir / "d.cue",
               "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
               "FILE \"b.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n"
               "    INDEX 01 00:02:00\n");
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "d.cue").string()));
    expect_span(r, 0, 0, 1000, 0, 0);
    // The span describes the run, not the sector asked for. LBA 1499 is reached by adding its
    // distance from the start, 499, to file sector 0 of the second file.
    expect_span(r, 1499, 1000, 500, 1, 0);
    // The two files give LBAs 0 to 1499, so 1500 belongs to no span.
    EXPECT_FALSE(r.SpanForLBA(1500).has_value());
    ASSERT_EQ(r.TrackCount(), 2);
    EXPECT_FALSE(r.TrackIsAudio(1));
    EXPECT_EQ(r.TrackStartLBA(1), 0u);
    EXPECT_EQ(r.TrackPregapLBA(1), 0u);
    EXPECT_TRUE(r.TrackIsAudio(2));
    // INDEX 01 at two seconds is 2 * 75 = 150 sectors into the second file, which starts at LBA
    // 1000. The pregap keeps that file's start.
    EXPECT_EQ(r.TrackStartLBA(2), 1150u);
    EXPECT_EQ(r.TrackPregapLBA(2), 1000u);
    EXPECT_EQ(r.GetSectorCount(), 1500u);
    EXPECT_EQ(r.GetBinPath(), (dir / "a.bin").string());
    // A track number that is not on the disc gives 0 and no audio, not an error.
    EXPECT_EQ(r.TrackStartLBA(7), 0u);
    EXPECT_FALSE(r.TrackIsAudio(7));
}

TEST(ReaderLayout, UnstoredPregapAndPostgap) {
    const TempDir dir("gaps");
    // INDEX 01 at 10:00:00 is 10 * 60 * 75 = 45000 sectors into the file. The file has to be
    // longer than that for track 2 to have any data.
    sparse_file(dir / "c.bin", 50000ull * 2352);
    write_file(dir / "c.cue",
               "FILE \"c.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
               "  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 10:00:00\n");
    sparse_file(dir / "p.bin", 100ull * 2352);
    write_file(dir / "p.cue",
               "FILE \"p.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
               "    POSTGAP 00:00:10\n  TRACK 02 AUDIO\n    INDEX 01 00:00:50\n");
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "c.cue").string()));
    expect_span(r, 0, 0, 45000, 0, 0);
    expect_span(r, 45000, 45000, 150, -1, 0);
    // The unstored gap moves disc addresses but not file positions: LBA 45150 reads file sector
    // 45000, and the total grows from 50000 to 50150.
    expect_span(r, 45150, 45150, 5000, 0, 45000);
    EXPECT_EQ(r.TrackStartLBA(2), 45150u);
    EXPECT_EQ(r.TrackPregapLBA(2), 45000u);
    EXPECT_EQ(r.GetSectorCount(), 50150u);
    uint8_t raw[2352];
    // Filled with a nonzero pattern first, so the zeros found afterwards must have been written by
    // the read.
    memset(raw, 0xAA, sizeof(raw));
    ASSERT_TRUE(r.ReadRawSector(45001, raw)); // the gap no file stores is silence
    EXPECT_TRUE(std::all_of(raw, raw + 2352, [](uint8_t b) { return b == 0; }));

    // Opens on the same reader, so the layout of the first sheet must be gone before the second is
    // built.
    ASSERT_TRUE(r.Open((dir / "p.cue").string()));
    expect_span(r, 0, 0, 50, 0, 0);
    expect_span(r, 50, 50, 10, -1, 0);
    // The postgap of 10 sectors sits between the two tracks, so file sector 50 appears at LBA 60
    // and the disc ends at 110.
    expect_span(r, 60, 60, 50, 0, 50);
    EXPECT_EQ(r.TrackStartLBA(2), 60u);
    EXPECT_EQ(r.GetSectorCount(), 110u);
}

// Computes the Q checksum independently of the reader: CRC-16 with polynomial 0x1021, starting at
// 0, highest bit first, over the first ten bytes, with the result inverted.
uint16_t xmodem_crc_complement(const uint8_t* q) {
    uint16_t crc = 0;
    for (int i = 0; i < 10; ++i) {
        crc ^= static_cast<uint16_t>(q[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return static_cast<uint16_t>(~crc);
}

TEST(ReaderSubQ, RecordsFollowTheTrackTable) {
    const TempDir dir("subq");
    sparse_file(dir / "a.bin", 1000ull * 2352);
    sparse_file(dir / "b.bin", 500ull * 2352);
    write_file(dir / "d.cue",
               "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
               "FILE \"b.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n"
               "    INDEX 01 00:02:00\n");
    write_file(dir / "audio.cue", "FILE \"b.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n"
                                  "    INDEX 01 00:02:00\n");
    // Times are BCD minutes, seconds and frames, and absolute time runs 150 frames ahead of the
    // LBA. For LBA 1200 the relative time is 1200 - 1150 = 50 frames, 00:00:50, and the absolute
    // one 1350 frames, 00:18:00. The first byte is 0x41 in a data track and 0x01 in an audio
    // track.
    struct Case {
        const char* cue;
        uint32_t lba;
        uint8_t want[10];
    } cases[] = {
        // LBA 1100 lies before track 2's INDEX 01, so it still reports track 1.
        {"d.cue", 1100, {0x41, 0x01, 0x01, 0x00, 0x14, 0x50, 0x00, 0x16, 0x50, 0}},
        {"d.cue", 1200, {0x01, 0x02, 0x01, 0x00, 0x00, 0x50, 0x00, 0x18, 0x00, 0}},
        {"d.cue", 0, {0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0}},
        // Inside an audio first track's pregap the relative time stays 00:00:00.
        {"audio.cue", 10, {0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x10, 0}},
    };
    for (const Case& c : cases) {
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open((dir / c.cue).string()));
        uint8_t q[12];
        bool valid = false;
        ASSERT_TRUE(r.ReadSubChannelQ(c.lba, q, &valid));
        EXPECT_TRUE(valid);
        EXPECT_EQ(0, std::memcmp(q, c.want, 10)) << c.cue << " " << c.lba;
        const uint16_t crc = xmodem_crc_complement(q);
        // The record stores the low byte of this value first, so the two bytes are compared one by
        // one.
        EXPECT_EQ(q[10], crc & 0xFF);
        EXPECT_EQ(q[11], crc >> 8);
        EXPECT_EQ(PS1::subq_crc(q), crc);
        // The validity flag is required: without somewhere to put it the read is refused.
        EXPECT_FALSE(r.ReadSubChannelQ(c.lba, q, nullptr));
    }
}

// Goes through sheets and single files that open or are refused, then checks what a reader reports
// after an open without track entries and after a failed one.
TEST(ReaderOpen, CueAndFileCases) {
    const TempDir dir("open");
    sparse_file(dir / "x.bin", 20ull * 2352);
    write_bytes(dir / "tiny.bin", {1, 2, 3, 4, 5});
    write_file(dir / "empty.bin", "");
    struct Case {
        const char* name;
        const char* cue; // null: open dir/x.bin-like single file named by `name`
        bool opens;
    } cases[] = {
        {"m2336.cue", "FILE \"x.bin\" BINARY\n TRACK 01 MODE2/2336\n INDEX 01 00:00:00\n", false},
        {"mixed.cue",
         "FILE \"x.bin\" BINARY\n TRACK 01 MODE1/2048\n INDEX 01 00:00:00\n TRACK 02 AUDIO\n INDEX "
         "01 00:00:10\n",
         false},
        {"wave.cue", "FILE \"x.bin\" WAVE\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n", false},
        {"nofile.cue", "REM nothing\n", false},
        {"missing.cue", "FILE \"gone.bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n",
         false},
        {"noindex.cue", "FILE \"x.bin\" BINARY\n TRACK 01 MODE2/2352\n", true},
        {"tiny.bin", nullptr, true},
        {"empty.bin", nullptr, false},
        {"absent.bin", nullptr, false},
    };
    for (const Case& c : cases) {
        // Entries without sheet text use a file written above or, for absent.bin, none at all.
        if (c.cue) write_file(dir / c.name, c.cue);
        PS1::ISOReader r;
        EXPECT_EQ(r.Open((dir / c.name).string()), c.opens) << c.name;
        EXPECT_EQ(r.IsOpen(), c.opens) << c.name;
    }

    PS1::ISOReader r;
    // The data file has 20 * 2352 = 47040 bytes. Taken as cooked that makes 22 sectors of 2048,
    // with 1984 bytes left over that are not counted.
    ASSERT_TRUE(r.Open((dir / "noindex.cue").string()));
    EXPECT_EQ(r.TrackCount(), 1); // no INDEX 01: no cue track, the default data track
    // Without a track entry nothing declares the sector size, and zeros are no sync pattern.
    EXPECT_EQ(r.GetSectorCount(), 20u * 2352 / 2048);
    ASSERT_TRUE(r.Open((dir / "tiny.bin").string()));
    EXPECT_EQ(r.GetSectorCount(), 0u); // cooked, 5 / 2048 sectors

    // A failing Open closes the image that was open before.
    EXPECT_FALSE(r.Open((dir / "absent.bin").string()));
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(r.GetSectorCount(), 0u);
    // A closed reader has no tracks at all, unlike an open image without track entries, which
    // reports the one default data track.
    EXPECT_EQ(r.TrackCount(), 0);
    uint8_t q[12];
    bool valid = false;
    EXPECT_FALSE(r.ReadSubChannelQ(0, q, &valid));
}

TEST(ReaderOpen, WhatIsNoFileAndANameCutByANulAreRefusedWithWhy) {
    const fenwarp_test::HangGuard guard; // a named pipe used to block the open for ever
    const TempDir dir("nonfile");
    sparse_file(dir / "x.bin", 20ull * 2352);
    // Nothing writes to these pipes, so any attempt to open one for reading in the usual way would
    // wait without end.
    ASSERT_EQ(::mkfifo((dir / "pipe.bin").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.cue").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.bin");
    const std::string track = " TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n";
    // The sheet is an ordinary file, but the track file it names is not, so checking the path
    // given to Open is not enough.
    write_file(dir / "piped.cue", "FILE \"pipe.bin\" BINARY\n" + track);
    write_file(dir / "device.cue", "FILE \"/dev/zero\" BINARY\n" + track);
    // The name would end at the NUL and open x.bin.
    write_file(dir / "nul.cue", "FILE \"x.bin\0junk\" BINARY\n"s + track);
    const struct {
        const char* name;
        std::string why;
    } cases[] = {
        {"pipe.bin", "it is a named pipe, not a file"},
        {"pipe.cue", "it is a named pipe, not a file"},
        {"folder.bin", "it is a directory, not a file"},
        {"piped.cue",
         "the track file " + (dir / "pipe.bin").string() + " is a named pipe, not a file"},
        {"device.cue", "the track file /dev/zero is a character device, not a file"},
        {"nul.cue", "the cue sheet names a track file with a NUL byte in its name: "
                    "FILE \"x.bin\\x00junk\" BINARY"},
    };
    for (const auto& c : cases) {
        PS1::ISOReader r;
        EXPECT_FALSE(r.Open((dir / c.name).string())) << c.name;
        // The reason says which file is meant: "it" for the path passed in, the full name for a
        // track file reached through a sheet.
        EXPECT_EQ(r.OpenFailure(), c.why) << c.name;
    }
    PS1::ISOReader r;
    EXPECT_FALSE(r.Open("/dev/zero"));
    EXPECT_EQ(r.OpenFailure(), "it is a character device, not a file");
    // The raw check and the sheet parser open files on their own, so they must turn pipes away as
    // well.
    bool raw = false;
    EXPECT_FALSE(PS1::ISOReader::FirstFileIsRaw((dir / "piped.cue").string(), &raw));
    EXPECT_FALSE(FenwarpV4::parse_cue_sheet(dir / "pipe.cue").ok);
}

TEST(ReaderDetect, RawOrCookedFromContent) {
    const DiscFixtures& f = fixtures();
    bool raw = false;
    ASSERT_TRUE(PS1::ISOReader::FirstFileIsRaw(f.m2_bin.string(), &raw));
    EXPECT_TRUE(raw);
    ASSERT_TRUE(PS1::ISOReader::FirstFileIsRaw(f.iso.string(), &raw));
    EXPECT_FALSE(raw);
    ASSERT_TRUE(PS1::ISOReader::FirstFileIsRaw(f.two_cue.string(), &raw));
    EXPECT_TRUE(raw);
    // Without a place for the answer the call reports failure, even though the file could be read.
    EXPECT_FALSE(PS1::ISOReader::FirstFileIsRaw(f.iso.string(), nullptr));

    // Raw-sized sectors without the sync pattern count as cooked.
    const TempDir dir("detect");
    // 4 * 2352 = 9408 bytes hold 4 whole cooked sectors, so sector 4 is the first past the end.
    std::vector<uint8_t> odd(2352 * 4, 0x11);
    write_bytes(dir / "odd.bin", odd);
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "odd.bin").string()));
    EXPECT_EQ(r.GetSectorCount(), 2352u * 4 / 2048);
    uint8_t buf[2352];
    EXPECT_FALSE(r.ReadRawSector(0, buf)); // no raw sectors in a cooked file
    EXPECT_TRUE(r.ReadSector(0, buf));
    EXPECT_FALSE(r.ReadSector(4, buf));
}

// Compares each sector with bytes prepared apart from the reader: raw ones with disc_raw, user
// data with the ISO the raw track was made from.
TEST(ReaderReads, FixtureSectorsMatch) {
    const DiscFixtures& f = fixtures();
    const std::vector<uint8_t> iso = read_bytes(f.iso);
    PS1::ISOReader cue;
    ASSERT_TRUE(cue.Open(f.two_cue.string()));
    ASSERT_EQ(cue.GetSectorCount(), f.iso_sectors + kAudioSectors);
    EXPECT_EQ(cue.TrackStartLBA(2), f.iso_sectors + 150);
    uint8_t raw[2352];
    uint8_t cooked[2048];
    for (uint32_t lba = 0; lba < cue.GetSectorCount(); ++lba) {
        ASSERT_TRUE(cue.ReadRawSector(lba, raw));
        // The LBA is widened before the multiplication so that the byte offset is not computed in
        // 32 bits.
        ASSERT_EQ(0, std::memcmp(raw, &f.disc_raw[size_t{lba} * 2352], 2352)) << lba;
    }
    PS1::ISOReader plain;
    ASSERT_TRUE(plain.Open(f.iso.string()));
    for (uint32_t lba = 0; lba < f.iso_sectors; ++lba) {
        // The raw track and the plain ISO must give the same 2048 bytes, so headers and checksums
        // around the user data do not leak into a cooked read.
        ASSERT_TRUE(cue.ReadSector(lba, cooked));
        ASSERT_EQ(0, std::memcmp(cooked, &iso[size_t{lba} * 2048], 2048)) << lba;
        ASSERT_TRUE(plain.ReadSector(lba, cooked));
        ASSERT_EQ(0, std::memcmp(cooked, &iso[size_t{lba} * 2048], 2048)) << lba;
    }
    EXPECT_FALSE(cue.ReadRawSector(cue.GetSectorCount(), raw));
    EXPECT_FALSE(cue.ReadSector(0, nullptr));
}

// Sheets are put together from lines that are partly valid and partly broken. Whether a sheet
// opens does not matter, as long as reading it and the sectors it describes returns.
TEST(ReaderFuzz, GarbageCueSheetsNeverCrash) {
    const TempDir dir("cuefuzz");
    sparse_file(dir / "a.bin", 30ull * 2352);
    // Several times are chosen to strain the arithmetic: 40000000 minutes are 40000000 * 60 * 75
    // sectors, far beyond 32 bits, while 99999 minutes still fit but describe some 450 million
    // sectors.
    const std::vector<std::string> lines = {"FILE \"a.bin\" BINARY",
                                            "FILE a.bin",
                                            "FILE \"",
                                            "  TRACK 01 MODE2/2352",
                                            "  TRACK 02 AUDIO",
                                            "  TRACK -5 MODE1/2048",
                                            "    INDEX 01 00:00:00",
                                            "    INDEX 00 99:59:74",
                                            "    INDEX 01 -1:00:00",
                                            "    INDEX 01 2147483647:00:00",
                                            "    PREGAP 40000000:00:00",
                                            "    POSTGAP 00:00:05",
                                            "    POSTGAP 99999:00:00",
                                            "    INDEX 01 00:00:20",
                                            "REM FILE",
                                            "\r",
                                            ""};
    uint32_t x = 99;
    uint8_t raw[2352];
    // The number of sheets grows with fuzz_rounds, so longer runs need no change here.
    const int iterations = 300 * fenwarp_test::fuzz_rounds();
    for (int iter = 0; iter < iterations; ++iter) {
        std::string text;
        // Between 1 and 12 lines, so short sheets without a FILE or TRACK line turn up as well as
        // long ones with repeats.
        const int n = 1 + iter % 12;
        for (int i = 0; i < n; ++i) {
            x = x * 1103515245u + 12345u;
            text += lines[(x >> 16) % lines.size()] + "\n";
        }
        write_file(dir / "f.cue", text);
        PS1::ISOReader r;
        // A refusal is a valid outcome for a garbage sheet, so the loop moves on.
        if (!r.Open((dir / "f.cue").string())) continue;
        // Capped at 64 because a huge gap in the sheet can make the sector count far too large to
        // read in full.
        for (uint32_t lba = 0; lba < std::min<uint32_t>(r.GetSectorCount(), 64); ++lba)
            r.ReadRawSector(lba, raw);
        bool valid = false;
        // Asks for the first LBA past the end, where a lookup in the track table is most likely to
        // overrun. The raw buffer is reused, as a Q record needs just 12 bytes.
        r.ReadSubChannelQ(r.GetSectorCount(), raw, &valid);
    }
    SUCCEED();
}

} // namespace
