// chdman's images of whole discs against the cue sheets (or the ISO) they were made from: data
// tracks cooked and raw, Mode 1 and Mode 2, audio tracks with stored and unstored pregaps and
// postgaps, one .bin for the disc or one per track, through every codec. The image must be the
// same disc sector for sector, with the same track table and table-of-contents fingerprint.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chd_test_writer.h"
#include "disc_fixtures.h"
#include "psx/disc/disc_content.h"
#include "psx/disc/disc_identify.h"
#include "psx/disc/disc_reader.h"
#include "psx/disc/disc_toc.h"
#include "util/psx_hash.h"

namespace {

using namespace disc_test;

constexpr uint32_t kSecondAudioSectors = 90;

std::string msf(uint32_t frames) {
    char text[16];
    std::snprintf(text, sizeof(text), "%02u:%02u:%02u", frames / 4500, frames / 75 % 60,
                  frames % 75);
    return text;
}

// A second audio track unlike the first, and the whole raw disc in one file.
struct LayoutFiles {
    fs::path audio2;   // kSecondAudioSectors sectors
    fs::path one_bin;  // Mode 2 data, audio, second audio
    fs::path mode1_m2; // a copy of the Mode 2 data for the sheet that calls it Mode 1
};

const LayoutFiles& layout_files() {
    static const LayoutFiles files = [] {
        const DiscFixtures& f = fixtures();
        LayoutFiles l;
        std::vector<uint8_t> audio2(size_t{kSecondAudioSectors} * 2352);
        for (size_t i = 0; i < audio2.size(); ++i)
            audio2[i] = static_cast<uint8_t>((i * 37 + i / 2352) & 0xFF);
        l.audio2 = f.dir / "audio2.bin";
        write_bytes(l.audio2, audio2);
        std::vector<uint8_t> one = read_bytes(f.m2_bin);
        const std::vector<uint8_t> audio = read_bytes(f.audio_bin);
        one.insert(one.end(), audio.begin(), audio.end());
        one.insert(one.end(), audio2.begin(), audio2.end());
        l.one_bin = f.dir / "one.bin";
        write_bytes(l.one_bin, one);
        l.mode1_m2 = f.dir / "labelled.bin";
        fs::copy_file(f.m2_bin, l.mode1_m2, fs::copy_options::overwrite_existing);
        return l;
    }();
    return files;
}

std::string file_line(const fs::path& p) {
    return "FILE \"" + p.filename().string() + "\" BINARY\n";
}

// The second and third tracks of every sheet: audio after the data track's postgap, one with its
// pregap in the file (INDEX 00) and one with a pregap no file stores, ending in a postgap.
std::string audio_tracks_split() {
    const LayoutFiles& l = layout_files();
    return file_line(fixtures().audio_bin) +
           "  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n" +
           file_line(l.audio2) +
           "  TRACK 03 AUDIO\n    PREGAP 00:01:00\n    INDEX 01 00:00:00\n"
           "    POSTGAP 00:00:40\n";
}

std::string data_track(const fs::path& bin, const char* type) {
    return file_line(bin) + "  TRACK 01 " + type + "\n    INDEX 01 00:00:00\n" +
           "    POSTGAP 00:02:00\n";
}

struct Layout {
    const char* name;
    std::string (*sheet)(); // empty: the bare ISO
};

std::string split_mode2() {
    return data_track(fixtures().m2_bin, "MODE2/2352") + audio_tracks_split();
}
std::string single_bin() {
    const uint32_t data = fixtures().iso_sectors;
    return file_line(layout_files().one_bin) +
           "  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n    POSTGAP 00:02:00\n"
           "  TRACK 02 AUDIO\n    INDEX 00 " +
           msf(data) + "\n    INDEX 01 " + msf(data + 150) +
           "\n  TRACK 03 AUDIO\n    PREGAP 00:01:00\n    INDEX 01 " + msf(data + kAudioSectors) +
           "\n    POSTGAP 00:00:40\n";
}
std::string mode2_called_mode1() {
    return data_track(layout_files().mode1_m2, "MODE1/2352") + audio_tracks_split();
}
std::string true_mode1() {
    return data_track(fixtures().mode1_bin, "MODE1/2352") + audio_tracks_split();
}
std::string cooked_mode1() {
    return data_track(fixtures().iso, "MODE1/2048") + audio_tracks_split();
}
std::string bare_iso() {
    return {};
}

const Layout kLayouts[] = {
    {"split_mode2", split_mode2},
    {"single_bin", single_bin},
    {"mode2_called_mode1", mode2_called_mode1},
    {"true_mode1", true_mode1},
    {"cooked_mode1", cooked_mode1},
    {"bare_iso", bare_iso},
};

const char* const kCodecs[] = {"cdzl", "cdlz", "cdfl", "none", "cdzs"};

struct Case {
    const Layout* layout;
    const char* codec;
};

std::vector<Case> all_cases() {
    std::vector<Case> cases;
    for (const Layout& l : kLayouts)
        for (const char* c : kCodecs)
            cases.push_back(Case{&l, c});
    return cases;
}

// The sheet written beside the fixtures, or the ISO itself.
fs::path source_of(const Layout& l) {
    const std::string text = l.sheet();
    if (text.empty()) return fixtures().iso;
    const fs::path cue = fixtures().dir / (std::string(l.name) + ".cue");
    write_file(cue, text);
    return cue;
}

// chdman has no zstd codec: its Deflate image re-compressed with zstd stands for it.
fs::path chd_of(const Layout& l, const fs::path& source, const std::string& codec) {
    if (codec != "cdzs") return make_chd(source, codec, std::string(l.name) + "_" + codec + ".chd");
    const fs::path out = fixtures().dir / (std::string(l.name) + "_cdzs.chd");
    chd_write_zstd(out, chd_load(make_chd(source, "cdzl", std::string(l.name) + "_cdzl.chd")));
    return out;
}

class ChdLayoutTest : public ::testing::TestWithParam<Case> {};

TEST_P(ChdLayoutTest, SameDiscAsItsSource) {
    const Layout& layout = *GetParam().layout;
    const fs::path source = source_of(layout);
    const fs::path chd = chd_of(layout, source, GetParam().codec);

    PS1::ISOReader want;
    PS1::ISOReader got;
    ASSERT_TRUE(want.Open(source.string()));
    ASSERT_TRUE(got.Open(chd.string()));
    ASSERT_EQ(got.GetSectorCount(), want.GetSectorCount());
    ASSERT_EQ(got.TrackCount(), want.TrackCount());
    for (int t = 1; t <= want.TrackCount(); ++t) {
        EXPECT_EQ(got.TrackIsAudio(t), want.TrackIsAudio(t)) << "track " << t;
        EXPECT_EQ(got.TrackStartLBA(t), want.TrackStartLBA(t)) << "track " << t;
        EXPECT_EQ(got.TrackPregapLBA(t), want.TrackPregapLBA(t)) << "track " << t;
    }
    EXPECT_EQ(FenwarpV4::disc_toc_fingerprint(got), FenwarpV4::disc_toc_fingerprint(want));
    EXPECT_EQ(got.GetVolumeID(), "MYGAME");
    EXPECT_EQ(want.GetVolumeID(), "MYGAME");

    const std::vector<uint8_t> iso = read_bytes(fixtures().iso);
    uint8_t a[2352];
    uint8_t b[2352];
    for (uint32_t lba = 0; lba < want.GetSectorCount(); ++lba) {
        const bool want_ok = want.ReadSector(lba, a);
        ASSERT_EQ(got.ReadSector(lba, b), want_ok) << "lba " << lba;
        if (want_ok) {
            ASSERT_EQ(0, std::memcmp(a, b, 2048)) << "cooked lba " << lba;
        }
        // The data track's user data is the ISO's, whatever the sheet called the track.
        if (lba < fixtures().iso_sectors) {
            ASSERT_EQ(0, std::memcmp(a, &iso[size_t{lba} * 2048], 2048)) << "user data " << lba;
        }
        const bool raw_ok = want.ReadRawSector(lba, a);
        ASSERT_EQ(got.ReadRawSector(lba, b), raw_ok) << "lba " << lba;
        if (raw_ok) {
            ASSERT_EQ(0, std::memcmp(a, b, 2352)) << "raw lba " << lba;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Chdman, ChdLayoutTest, ::testing::ValuesIn(all_cases()),
                         [](const auto& info) {
                             return std::string(info.param.layout->name) + "_" + info.param.codec;
                         });

// A CHD of cooked sectors is fingerprinted over the sectors it stores, so it identifies and
// digests as the ISO it was made from.
TEST(ChdFingerprint, CookedImageDigestsAsItsIso) {
    const DiscFixtures& f = fixtures();
    const std::vector<uint8_t> iso = read_bytes(f.iso);
    for (const char* codec : {"cdzl", "none"}) {
        const fs::path chd = make_chd(f.iso, codec, std::string("cooked_") + codec + ".chd");
        const FenwarpV4::DiscIdentity id =
            FenwarpV4::identify_disc(chd.string(), "", 0, false, true, nullptr);
        EXPECT_TRUE(id.crc_computed) << codec << ": " << id.message;
        EXPECT_EQ(id.crc32, crc32_compute(iso.data(), iso.size())) << codec;
        EXPECT_EQ(id.message, "") << codec;
        std::string from_chd;
        std::string from_iso;
        std::string error;
        ASSERT_TRUE(FenwarpV4::disc_content_sha256(chd.string(), from_chd, &error)) << error;
        ASSERT_TRUE(FenwarpV4::disc_content_sha256(f.iso.string(), from_iso, &error)) << error;
        EXPECT_EQ(from_chd, from_iso) << codec;
    }
}

// chdman writes images of three to eight hunks whose compressed map needs more bytes than its
// header declares (and then cannot read them itself); such a map is refused with its reason.
TEST(ChdFingerprint, MapLongerThanItsDeclaredSizeIsNamed) {
    const TempDir dir("shortmap");
    std::vector<uint8_t> audio(40u * 2352);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<uint8_t>((i * 31 + i / 2352) & 0xFF);
    write_bytes(dir / "s.bin", audio);
    write_file(dir / "s.cue", "FILE \"s.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    ASSERT_TRUE(run("chdman createcd -f -i " + quote(dir / "s.cue") + " -o " +
                    quote(dir / "s.chd") + " -c cdzl"));
    // Only an image chdman itself cannot verify shows the fault.
    if (run("chdman verify -i " + quote(dir / "s.chd"))) {
        GTEST_SKIP() << "this chdman writes a readable map";
    }
    PS1::ISOReader reader;
    EXPECT_FALSE(reader.Open((dir / "s.chd").string()));
    EXPECT_EQ(reader.OpenFailure(), "the image's hunk map is damaged");
    EXPECT_EQ(
        FenwarpV4::identify_disc((dir / "s.chd").string(), "", 0, false, false, nullptr).message,
        "Could not open or decode the CHD disc image. (the image's hunk map is damaged)");
}

} // namespace
