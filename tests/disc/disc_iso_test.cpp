// The plain disc interface without mods: guards, reads and the TOC queries.
#include <gtest/gtest.h>

#include <cstring>

#include "disc_fixtures.h"
#include "psx/disc/disc_iso.h"
#include "psx/disc/disc_reader.h"

namespace {

using namespace disc_test;

TEST(IsoInterface, NullAndShortBuffers) {
    // A null handle answers like a disc with one data track and no sectors, so the queries need no
    // check by the caller.
    EXPECT_EQ(iso_track_count(nullptr), 1);
    EXPECT_EQ(iso_cdda_track_count(nullptr), 1);
    EXPECT_EQ(iso_sector_count(nullptr), 0u);
    EXPECT_EQ(iso_track_start_lba(nullptr, 1), 0u);
    EXPECT_EQ(iso_track_is_audio(nullptr, 1), 0);
    EXPECT_EQ(iso_open(nullptr), nullptr);
    EXPECT_EQ(iso_open("/nonexistent/disc.cue"), nullptr);
    // Passes if it returns: closing nothing must do no harm.
    iso_close(nullptr);

    void* h = iso_open(fixtures().two_cue.c_str());
    ASSERT_NE(h, nullptr);
    uint8_t buf[2352];
    // A known fill shows whether a refused read touched the buffer.
    std::memset(buf, 0x5A, sizeof(buf));
    // The sizes in this group are one byte below what each read needs: 2048 for user data, 2352
    // for raw and CDDA sectors, 12 for subchannel Q.
    EXPECT_EQ(iso_read_sector(h, 16, buf, 2047), 0);
    EXPECT_EQ(buf[0], 0x5A); // nothing read
    EXPECT_EQ(iso_read_raw_sector(h, 16, buf, 2351), 0);
    EXPECT_EQ(iso_read_cdda_sector(h, 16, buf, 2351), 0);
    int valid = 0;
    EXPECT_EQ(iso_read_subq(h, 16, buf, 11, &valid), 0);
    EXPECT_EQ(iso_read_subq(h, 16, buf, 12, nullptr), 0);
    EXPECT_EQ(iso_read_sector(nullptr, 16, buf, 2048), 0);
    EXPECT_EQ(iso_read_sector(h, 16, nullptr, 2048), 0);
    iso_close(h);
}

TEST(IsoInterface, ReadsAndTableMatchTheReader) {
    const DiscFixtures& f = fixtures();
    void* h = iso_open(f.two_cue.c_str());
    ASSERT_NE(h, nullptr);
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(f.two_cue.string()));
    EXPECT_EQ(iso_sector_count(h), r.GetSectorCount());
    EXPECT_EQ(iso_cdda_sector_count(h), r.GetSectorCount());
    EXPECT_EQ(iso_track_count(h), 2);
    EXPECT_EQ(iso_cdda_track_count(h), 2);
    // Runs to 3 on a disc with two tracks, so the answers for a track that does not exist are
    // compared as well.
    for (int t = 1; t <= 3; ++t) {
        EXPECT_EQ(iso_track_start_lba(h, t), r.TrackStartLBA(t));
        EXPECT_EQ(iso_cdda_track_start_lba(h, t), r.TrackStartLBA(t));
        EXPECT_EQ(iso_track_pregap_lba(h, t), r.TrackPregapLBA(t));
        EXPECT_EQ(iso_cdda_track_pregap_lba(h, t), r.TrackPregapLBA(t));
        EXPECT_EQ(iso_track_is_audio(h, t), r.TrackIsAudio(t) ? 1 : 0);
        EXPECT_EQ(iso_cdda_track_is_audio(h, t), r.TrackIsAudio(t) ? 1 : 0);
    }
    uint8_t a[2352];
    uint8_t b[2352];
    // The audio file starts with a 150-sector pregap, so 160 lands ten sectors past INDEX 01,
    // inside track 2 proper.
    const uint32_t audio_lba = f.iso_sectors + 160;
    ASSERT_EQ(iso_read_raw_sector(h, 20, a, sizeof(a)), 1);
    ASSERT_TRUE(r.ReadRawSector(20, b));
    EXPECT_EQ(0, std::memcmp(a, b, 2352));
    ASSERT_EQ(iso_read_cdda_sector(h, audio_lba, a, sizeof(a)), 1);
    ASSERT_TRUE(r.ReadRawSector(audio_lba, b));
    EXPECT_EQ(0, std::memcmp(a, b, 2352));
    ASSERT_EQ(iso_read_sector(h, 16, a, 2048), 1);
    ASSERT_TRUE(r.ReadSector(16, b));
    EXPECT_EQ(0, std::memcmp(a, b, 2048));
    int valid = 0;
    ASSERT_EQ(iso_read_subq(h, audio_lba, a, 12, &valid), 1);
    EXPECT_EQ(valid, 1);
    // The reader reports validity through a bool and the interface through an int, hence the two
    // variables.
    bool flag = false;
    ASSERT_TRUE(r.ReadSubChannelQ(audio_lba, b, &flag));
    EXPECT_EQ(0, std::memcmp(a, b, 12));
    // The sector count is the first LBA past the end, so this read must fail.
    EXPECT_EQ(iso_read_sector(h, iso_sector_count(h), a, 2048), 0);
    iso_close(h);
}

} // namespace
