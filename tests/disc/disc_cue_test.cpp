// Cue sheet parsing and the resolution of a chosen disc path to what is mounted.
#include <gtest/gtest.h>

#include "disc_fixtures.h"
#include "psx/disc/disc_cue.h"
#include "psx/disc/disc_path.h"

namespace {

using namespace disc_test;
using namespace std::string_literals;
using FenwarpV4::CueSheet;

// One untidy sheet covers many rules at once: commands before the first FILE, both kinds of line
// ending, repeated indexes, a name in the wrong case, a backslash path, a missing type word and an
// unsupported sector size.
TEST(CueParse, KeywordsAndNames) {
    const TempDir dir("cueparse");
    write_file(dir / "Data Track.BIN", "x");
    fs::create_directories(dir / "sub");
    write_file(dir / "sub" / "two.bin", "x");
    write_file(dir / "s.cue", "PREGAP 00:03:00\r\n"
                              "    INDEX 01 00:00:00\r\n"
                              "FILE \"data track.bin\" BINARY\r\n"
                              "  TRACK 01 MODE2/2352\r\n"
                              "    PREGAP 00:01:00\r\n"
                              "    INDEX 00 00:00:10\r\n"
                              "    INDEX 01 00:00:20\r\n"
                              "    INDEX 01 00:00:30\r\n"
                              "    POSTGAP 00:00:05\r\n"
                              "  TRACK 02 AUDIO\r\n"
                              "TITLE \"PROFILE\"\r\n"
                              "    INDEX 01 00:01:00\r\n"
                              "FILE sub\\two.bin binary\r\n"
                              "  TRACK 03 MODE1/2048\r\n"
                              "    INDEX 01 01:00:00\r\n"
                              "FILE notype.bin\n"
                              "  TRACK 04 MODE2/2340\n"
                              "    INDEX 01 00:00:00\n");
    const CueSheet s = FenwarpV4::parse_cue_sheet(dir / "s.cue");
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.files.size(), 3u);
    // `name` keeps the spelling of the sheet, while `path` is what was found on disk.
    EXPECT_EQ(s.files[0].name, "data track.bin");
    EXPECT_EQ(s.files[0].path.filename(), "Data Track.BIN"); // found by letter-case scan
    EXPECT_TRUE(s.files[0].binary && s.files[0].exists);
    EXPECT_EQ(s.files[1].path, dir / "sub" / "two.bin"); // backslash taken as separator
    EXPECT_TRUE(s.files[1].binary && s.files[1].exists);
    EXPECT_FALSE(s.files[2].binary); // no type word
    // notype.bin was never created; its entry stays in the list, so the sheet can still report it.
    EXPECT_FALSE(s.files[2].exists);

    // Track 2 lost its TRACK line to the PROFILE title, which counts as a FILE line.
    ASSERT_EQ(s.tracks.size(), 3u);
    const FenwarpV4::CueTrackRef& t1 = s.tracks[0];
    EXPECT_EQ(t1.number, 1);
    // Times become frames at 75 a second: 00:00:10 is 10, 00:01:00 is 75 and track 3's 01:00:00 is
    // 60 * 75 = 4500.
    EXPECT_EQ(t1.index0, 10);
    EXPECT_TRUE(t1.has_index0);
    // The first INDEX 01 wins. Neither the repeated one at 30 nor the one after the TITLE line,
    // which would be 75, replaces it.
    EXPECT_EQ(t1.index1, 20);
    // The PREGAP of 3 seconds at the top of the sheet belongs to no track and is dropped; it would
    // have given 225.
    EXPECT_EQ(t1.pregap, 75);
    EXPECT_EQ(t1.postgap, 5);
    EXPECT_EQ(t1.sector_size, 2352u);
    EXPECT_EQ(s.tracks[1].number, 3);
    EXPECT_EQ(s.tracks[1].file_index, 1u);
    EXPECT_EQ(s.tracks[1].index1, 4500);
    EXPECT_EQ(s.tracks[1].sector_size, 2048u);
    // MODE2/2340 is not a supported layout; the track is kept with a size of 0 instead of failing
    // the parse.
    EXPECT_EQ(s.tracks[2].sector_size, 0u);
    // Parsing and mounting are separate questions: `ok` is true for this sheet although it can't
    // be mounted.
    EXPECT_FALSE(s.usable());
    EXPECT_TRUE(s.has_non_binary_file());
    EXPECT_EQ(s.data_file_index(), 0u);

    // `ok` is false when the sheet can't be read at all.
    EXPECT_FALSE(FenwarpV4::parse_cue_sheet(dir / "absent.cue").ok);
    EXPECT_TRUE(FenwarpV4::path_has_extension_ci("a/B.CuE", ".cue"));
    // The whole extension has to match, not just its beginning; a path without one matches the
    // empty string.
    EXPECT_FALSE(FenwarpV4::path_has_extension_ci("a/b.cue2", ".cue"));
    EXPECT_TRUE(FenwarpV4::path_has_extension_ci("a/noext", ""));
}

// Owns the directory in which a test lays out its disc, so each Disc starts with none of another's
// files.
struct Disc {
    TempDir dir;
    explicit Disc(const std::string& tag) : dir(tag) {}
};

// Two tracks in two files, with names that don't depend on the sheet's own, so the tests can save
// it as t.cue or s.cue.
const char* kTwoTrackCue = "FILE \"t (Track 1).bin\" BINARY\n  TRACK 01 MODE2/2352\n"
                           "    INDEX 01 00:00:00\nFILE \"t (Track 2).bin\" BINARY\n"
                           "  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";

// Covers a chosen track file, a chosen sheet, an image without a sheet and paths that aren't
// there. What is mounted and where the data lies are reported separately: mounting the sheet keeps
// the audio, while data_path still names the track file.
TEST(DiscPath, BareTrackFileMountsItsSheet) {
    Disc d("own");
    write_file(d.dir / "t (Track 1).bin", "data");
    write_file(d.dir / "t (Track 2).bin", "audio");
    write_file(d.dir / "t.cue", kTwoTrackCue);
    const FenwarpV4::DiscPathResolution r = FenwarpV4::resolve_disc_path(d.dir / "t (Track 1).bin");
    EXPECT_EQ(r.mount_path, d.dir / "t.cue");
    EXPECT_EQ(r.data_path, d.dir / "t (Track 1).bin");
    EXPECT_TRUE(r.uses_cue);
    EXPECT_TRUE(r.cue_found_for_image);
    EXPECT_FALSE(r.fell_back_from_cue);
    EXPECT_EQ(r.message, "Mounting \"t.cue\" instead of \"t (Track 1).bin\" so the disc's 2 "
                         "tracks (including CD audio) are available.");

    // Choosing the sheet itself mounts it quietly.
    const FenwarpV4::DiscPathResolution c = FenwarpV4::resolve_disc_path(d.dir / "t.cue");
    EXPECT_TRUE(c.uses_cue);
    EXPECT_EQ(c.mount_path, d.dir / "t.cue");
    EXPECT_EQ(c.data_path, d.dir / "t (Track 1).bin");
    // An empty message means that the choice was mounted as made and the user needn't be told
    // anything.
    EXPECT_EQ(c.message, "");

    // A lone image with no sheet is left alone; a .chd is never examined.
    write_file(d.dir / "lone.iso", "x");
    // t.cue lies in the same directory but doesn't name lone.iso, so being neighbours isn't enough
    // to be picked.
    const FenwarpV4::DiscPathResolution lone = FenwarpV4::resolve_disc_path(d.dir / "lone.iso");
    EXPECT_EQ(lone.mount_path, d.dir / "lone.iso");
    EXPECT_FALSE(lone.uses_cue);
    // x.chd doesn't exist; the path comes back unchanged all the same.
    EXPECT_EQ(FenwarpV4::resolve_disc_path(d.dir / "x.chd").mount_path, d.dir / "x.chd");
    EXPECT_TRUE(FenwarpV4::resolve_disc_path("").mount_path.empty());
    EXPECT_TRUE(FenwarpV4::absolute_or_self("rel.cue").is_absolute());
}

TEST(CueParse, ANameWithANulMakesTheSheetUnusable) {
    Disc d("nul");
    write_file(d.dir / "s.bin", "x");
    // Cut at the NUL the name is s.bin, which is there: the sheet must not mount it.
    const std::string line = "FILE \"s.bin\0junk\" BINARY"s;
    // The s suffix on the literal above gives a string that keeps its full length, so the NUL and
    // the text after it reach the file. A plain literal would end at the NUL and the sheet would
    // look ordinary.
    write_file(d.dir / "s.cue", line + "\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    const CueSheet sheet = FenwarpV4::parse_cue_sheet(d.dir / "s.cue");
    // The sheet was read, so `ok` stays true; the bad name is reported through nul_name_line, and
    // no file is recorded for it.
    EXPECT_TRUE(sheet.ok);
    EXPECT_TRUE(sheet.files.empty());
    EXPECT_EQ(sheet.nul_name_line, line);
    EXPECT_FALSE(sheet.usable());
    const std::string refusal =
        "names a track file with a NUL byte in its name: FILE \"s.bin\\x00junk\" BINARY";
    // The message spells the NUL as \x00, since the raw byte could cut the text short where it is
    // shown.
    EXPECT_EQ(sheet.nul_name_refusal(), refusal);
    // No fallback to the data file of the sheet's own name either.
    const FenwarpV4::DiscPathResolution r = FenwarpV4::resolve_disc_path(d.dir / "s.cue");
    // s.bin exists and shares the sheet's name, so it would be the natural fallback. Leaving the
    // sheet as the mount path shows that the refusal comes before that search.
    EXPECT_EQ(r.mount_path, d.dir / "s.cue");
    EXPECT_FALSE(r.fell_back_from_cue);
    EXPECT_FALSE(r.uses_cue);
    EXPECT_EQ(r.message, "The cue sheet \"s.cue\" " + refusal + ".");
}

TEST(DiscPath, UnusableSheets) {
    // One sheet, the files beside it and the expected outcome. The second case falls back to an
    // image with the sheet's own name, the third to the data file the sheet lists although track 2
    // is missing. The others find no substitute and keep the sheet.
    struct Case {
        const char* cue;
        std::vector<const char*> files; // created next to the sheet
        const char* mount;              // file name mounted; the sheet itself when null
        const char* message;
    } cases[] = {
        {"FILE \"s.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
         {"s.wav"},
         nullptr,
         "The cue sheet \"s.cue\" references a non-BINARY track payload (WAVE/MP3), which has "
         "no fixed sector geometry and cannot be mounted."},
        {"FILE \"s.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
         {"s.wav", "s.img"},
         "s.img",
         "The cue sheet \"s.cue\" does not resolve to a usable BINARY payload; falling back to "
         "\"s.img\". CD audio tracks described by the cue will not be available."},
        {kTwoTrackCue,
         {"t (Track 1).bin"},
         "t (Track 1).bin",
         "The cue sheet \"s.cue\" does not resolve to a usable BINARY payload; falling back to "
         "\"t (Track 1).bin\". CD audio tracks described by the cue will not be available."},
        {kTwoTrackCue,
         {},
         nullptr,
         "The cue sheet \"s.cue\" references files that are not next to it: \"t (Track 1).bin\", "
         "\"t (Track 2).bin\"."},
        {"REM nothing here\n", {}, nullptr, "The cue sheet \"s.cue\" names no FILE."},
    };
    for (const Case& c : cases) {
        // A new directory for each case, so files created for one can't serve as a fallback in the
        // next.
        Disc d("unusable");
        write_file(d.dir / "s.cue", c.cue);
        for (const char* f : c.files)
            write_file(d.dir / f, "x");
        const FenwarpV4::DiscPathResolution r = FenwarpV4::resolve_disc_path(d.dir / "s.cue");
        EXPECT_EQ(r.mount_path, c.mount ? d.dir / c.mount : d.dir / "s.cue") << c.message;
        // A null `mount` stands for no fallback, so the flag must be set exactly when a file name
        // is given.
        EXPECT_EQ(r.fell_back_from_cue, c.mount != nullptr);
        EXPECT_FALSE(r.uses_cue);
        EXPECT_EQ(r.message, c.message);
    }
    Disc d("unreadable");
    // gone.cue is never created, which sets an unreadable sheet apart from one that was read but
    // names no file.
    EXPECT_EQ(FenwarpV4::resolve_disc_path(d.dir / "gone.cue").message,
              "The cue sheet \"gone.cue\" could not be read.");
}

} // namespace
