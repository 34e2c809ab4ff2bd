// Disc identification and the TOC fingerprint.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "chd_test_writer.h"
#include "disc_fixtures.h"
#include "psx/disc/disc_chd_codec.h"
#include "psx/disc/disc_content.h"
#include "psx/disc/disc_host_sha256.h"
#include "psx/disc/disc_identify.h"
#include "psx/disc/disc_reader.h"
#include "psx/disc/disc_toc.h"
#include "support/hang_guard.h"
#include "util/psx_hash.h"

namespace {

using namespace disc_test;
using FenwarpV4::DiscIdentity;
using FenwarpV4::identify_disc;

// Writes the SHA-256 of the text as 64 lowercase hex digits, two per byte with leading zeros kept,
// because the tests compare it as a string with the TOC fingerprint.
std::string sha256_hex(const std::string& text) {
    uint8_t d[32];
    psx_sha256_compute(text.data(), text.size(), d);
    std::string hex;
    // Two hex digits plus the terminating NUL that snprintf writes.
    char pair[3];
    for (uint8_t b : d) {
        std::snprintf(pair, sizeof(pair), "%02x", b);
        hex += pair;
    }
    return hex;
}

// The expected serial is passed in lower case and must still match the upper-case one read from
// the disc. The expected CRC covers the whole ISO file, and with no netplay expectation the
// verdict is a pass.
TEST(Identify, GenisoimageTree) {
    const DiscFixtures& f = fixtures();
    const std::vector<uint8_t> iso = read_bytes(f.iso);
    const DiscIdentity id = identify_disc(
        f.iso.string(), "slus-07719", crc32_compute(iso.data(), iso.size()), true, true, nullptr);
    EXPECT_TRUE(id.opened);
    EXPECT_TRUE(id.iso9660);
    EXPECT_TRUE(id.toc_available);
    EXPECT_EQ(id.volume_id, "MY GAME");
    EXPECT_EQ(id.boot_serial, "SLUS-07719");
    EXPECT_EQ(id.region, "NTSC-U");
    EXPECT_TRUE(id.serial_matches);
    EXPECT_TRUE(id.crc_computed);
    EXPECT_TRUE(id.crc_matches);
    EXPECT_EQ(id.track_count, 1u);
    EXPECT_EQ(id.leadout_lba, f.iso_sectors);
    // The fingerprint is the SHA-256 of a small text: a version line, the track count, the
    // lead-out and a line for the track. Building that text by hand here pins its exact format, so
    // a changed separator or field order fails the test.
    EXPECT_EQ(id.toc_fingerprint,
              sha256_hex("fenwarp-toc-v1\ntracks=1\nleadout=" + std::to_string(f.iso_sectors) +
                         "\nt=1,a=0,start=0,pregap=0\n"));
    EXPECT_EQ(id.message, "");
    EXPECT_TRUE(id.netplay_ok);
}

// Mounts one two-track disc as a cue sheet and as a CHD. Serial and TOC fingerprint must agree,
// while the CRC covers different bytes in the two cases.
TEST(Identify, CueSheetAndChd) {
    const DiscFixtures& f = fixtures();
    const DiscIdentity cue = identify_disc(f.two_cue.string(), "", 0, false, true, nullptr);
    EXPECT_TRUE(cue.uses_cue);
    EXPECT_EQ(cue.boot_serial, "SLUS-07719");
    EXPECT_EQ(cue.track_count, 2u);
    EXPECT_EQ(cue.leadout_lba, f.iso_sectors + kAudioSectors);
    const std::vector<uint8_t> m2 = read_bytes(f.m2_bin);
    EXPECT_EQ(cue.crc32, crc32_compute(m2.data(), m2.size())); // the data track file

    const fs::path chd = make_chd(f.two_cue, "cdzl", "two_cdzl.chd");
    // Nine tracks are demanded of a disc that has two, so this expectation would fail if it were
    // checked. That makes the pass further down meaningful.
    FenwarpV4::NetplayDiscExpect strict;
    strict.require_cue = true;
    strict.required_tracks = 9;
    const DiscIdentity c = identify_disc(chd.string(), "SLUS-07719", 0, false, true, &strict);
    EXPECT_TRUE(c.opened);
    EXPECT_EQ(c.volume_id, "MY GAME");
    EXPECT_EQ(c.boot_serial, "SLUS-07719");
    EXPECT_TRUE(c.serial_matches);
    // The fingerprint depends on track types, starts and pregaps, so equality shows that the CHD
    // reports the same layout as the sheet, including the two-second gap before the audio.
    EXPECT_EQ(c.toc_fingerprint, cue.toc_fingerprint);
    EXPECT_TRUE(c.crc_computed);
    // For a CHD the CRC runs over the raw sectors of both tracks in LBA order, whereas the sheet's
    // CRC above covers just the file of track 1. The two values are therefore not interchangeable.
    EXPECT_EQ(c.crc32, crc32_compute(f.disc_raw.data(), f.disc_raw.size()));
    EXPECT_TRUE(c.netplay_ok); // never evaluated for CHD images

    const DiscIdentity bare = identify_disc(make_chd(f.iso, "cdzl,cdlz", "bare.chd").string(), "",
                                            0, false, true, nullptr);
    EXPECT_EQ(bare.boot_serial, "SLUS-07719");
    EXPECT_TRUE(bare.crc_computed); // over the cooked sectors it stores
    EXPECT_EQ(bare.message, "");
}

// The volume descriptor of a raw image is found where each sector's mode puts its user data.
TEST(Identify, RawMode1AndMode2Images) {
    const DiscFixtures& f = fixtures();
    // User data starts at byte 16 of a raw Mode 1 sector and at byte 24 of a Mode 2 Form 1 sector,
    // so one fixed offset could not find the descriptor in all three images.
    for (const fs::path& image : {f.mode1_cue, f.mode1_bin, f.m2_bin}) {
        const DiscIdentity id =
            identify_disc(image.string(), "SLUS-07719", 0, false, false, nullptr);
        EXPECT_TRUE(id.iso9660) << image << ": " << id.message;
        EXPECT_EQ(id.volume_id, "MY GAME") << image;
        EXPECT_TRUE(id.serial_matches) << image;
        EXPECT_EQ(id.message, "") << image;
    }
}

// Pins where the descriptor is looked for, using files whose sizes end right at the limits, and
// then the messages for images that cannot be opened or mounted.
TEST(Identify, ProbeLocationsAndFailures) {
    const TempDir dir("probe");
    std::vector<uint8_t> pvd(2048, 0);
    // The least that makes a primary volume descriptor: type 1, the identifier CD001 and version
    // 1. The root directory record stays zero, so the volume has a name but no files.
    pvd[0] = 1;
    std::memcpy(&pvd[1], "CD001", 5);
    pvd[6] = 1;
    // The volume identifier is a 32-byte field padded with spaces. The tab written after VOL
    // checks that trailing white space other than spaces is trimmed too.
    std::memset(&pvd[40], ' ', 32);
    std::memcpy(&pvd[40], "VOL\t", 4);

    // A cooked descriptor is sector 16, bytes 32768 to 34815, so a file needs 34816 bytes to hold
    // it. This one is a single byte short.
    std::vector<uint8_t> small(34815, 0); // too short for either location
    write_bytes(dir / "small.bin", small);
    // In a raw Mode 2 image the descriptor's data starts at 16 * 2352 + 24 = 37656 and ends at
    // 39704. With 39703 bytes that read would run one byte past the end, so the probe has to check
    // the size first.
    std::vector<uint8_t> cooked(39703, 0); // only the cooked location fits
    std::memcpy(&cooked[32768], pvd.data(), pvd.size());
    write_bytes(dir / "cooked.bin", cooked);

    const DiscIdentity s =
        identify_disc((dir / "small.bin").string(), "SCES-00001", 0, false, false, nullptr);
    EXPECT_TRUE(s.opened);
    EXPECT_FALSE(s.iso9660);
    EXPECT_EQ(s.message, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
    EXPECT_EQ(s.region, "PAL"); // from the expected serial

    const DiscIdentity c =
        identify_disc((dir / "cooked.bin").string(), "", 0, false, false, nullptr);
    EXPECT_TRUE(c.iso9660);
    EXPECT_EQ(c.volume_id, "VOL");
    // A valid descriptor is enough for iso9660 to be true. With no boot file to read, the serial
    // stays empty rather than failing the identification.
    EXPECT_EQ(c.boot_serial, "");

    const DiscIdentity missing =
        identify_disc((dir / "nope.bin").string(), "", 0, false, false, nullptr);
    EXPECT_FALSE(missing.opened);
    EXPECT_FALSE(missing.toc_available);
    EXPECT_FALSE(missing.netplay_ok);
    EXPECT_EQ(missing.message, "Could not open the disc image or its CUE-referenced BIN file.");

    write_file(dir / "w.cue", "FILE \"w.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    const DiscIdentity wave = identify_disc((dir / "w.cue").string(), "", 0, false, false, nullptr);
    // The sheet cannot be mounted, and read as a plain file it holds no descriptor either:
    // the later sentence wins (the resolution keeps its own).
    EXPECT_FALSE(wave.toc_available);
    EXPECT_EQ(wave.message,
              "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
    // The bytes hold no CHD signature. The message joins a general sentence with the specific
    // reason in parentheses, and both parts are compared.
    write_bytes(dir / "junk.chd", std::vector<uint8_t>(500, 7));
    EXPECT_EQ(identify_disc((dir / "junk.chd").string(), "", 0, false, false, nullptr).message,
              "Could not open or decode the CHD disc image. (it is not a CHD image)");
}

// Runs the netplay checks first through identify_disc and then directly on a copied identity,
// which lets each rule be tried on its own.
TEST(Identify, NetplayExpectation) {
    const DiscFixtures& f = fixtures();
    FenwarpV4::NetplayDiscExpect e;
    e.require_cue = true;
    // The bare track file of a complete dump mounts its sheet and passes the cue check.
    const DiscIdentity track = identify_disc(f.m2_bin.string(), "", 0, false, false, &e);
    EXPECT_TRUE(track.cue_found_for_image);
    EXPECT_TRUE(track.netplay_ok) << track.netplay_message;
    // The ISO identifies well but is mounted without a sheet, so require_cue alone turns the
    // verdict to false.
    const DiscIdentity iso = identify_disc(f.iso.string(), "", 0, false, false, &e);
    EXPECT_FALSE(iso.netplay_ok);
    EXPECT_EQ(iso.netplay_message, "Netplay requires the full .cue (with all track files), not a "
                                   "bare .bin / incomplete dump.");

    // A sheet that falls back to its data file fails the cue check.
    const TempDir dir("fallback");
    // The copy sits in a folder of its own where lost.bin does not exist. The sheet cannot be
    // mounted in full, and the reader goes on with d.bin alone.
    fs::copy_file(f.m2_bin, dir / "d.bin");
    write_file(dir / "d.cue",
               "FILE \"d.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
               "FILE \"lost.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
    const DiscIdentity fell = identify_disc((dir / "d.cue").string(), "", 0, false, false, &e);
    EXPECT_TRUE(fell.fell_back_from_cue);
    EXPECT_TRUE(fell.iso9660);
    EXPECT_FALSE(fell.netplay_ok);

    // The same identity is judged several times in a row, so apply_netplay_disc_expect has to
    // replace the verdict and message of the call before. The pass after three failures shows that
    // it does.
    DiscIdentity id = track;
    FenwarpV4::NetplayDiscExpect t;
    t.required_tracks = 3;
    FenwarpV4::apply_netplay_disc_expect(id, t);
    EXPECT_EQ(id.netplay_message, "Disc has 2 track(s); netplay requires 3 (use the supported "
                                  "multi-track .cue dump).");
    FenwarpV4::NetplayDiscExpect l;
    // The required lead-out comes with its own flag. The disc has 200 audio sectors alone, so a
    // lead-out of 1 cannot match.
    l.check_leadout = true;
    l.required_leadout_lba = 1;
    FenwarpV4::apply_netplay_disc_expect(id, l);
    EXPECT_EQ(id.netplay_message,
              "Disc lead-out LBA " + std::to_string(id.leadout_lba) + " != required 1.");
    FenwarpV4::NetplayDiscExpect fp;
    fp.required_disc_fp = "00";
    FenwarpV4::apply_netplay_disc_expect(id, fp);
    EXPECT_EQ(id.netplay_message,
              "Disc TOC fingerprint does not match this build's required dump.");
    fp.required_disc_fp = id.toc_fingerprint;
    FenwarpV4::apply_netplay_disc_expect(id, fp);
    EXPECT_TRUE(id.netplay_ok);
    // The fingerprint still matches here, so the message shows that a missing TOC is reported
    // before the fingerprint gets a say.
    id.toc_available = false;
    FenwarpV4::apply_netplay_disc_expect(id, fp);
    EXPECT_EQ(id.netplay_message, "Disc TOC could not be opened for netplay.");
}

// The scan looks for "cdrom:" and turns the file name behind it into a serial: SLUS_077.19 becomes
// SLUS-07719, with the underscore as a dash and the dot dropped. Lower case, double slashes and a
// folder are accepted, and a name without a serial (MAIN.EXE) makes the scan go on to the next
// "cdrom:". The last case passes its length of 19 because the string would otherwise end at the
// embedded NUL.
TEST(Identify, BootSerialScan) {
    struct Case {
        std::string bytes;
        std::string serial;
    } cases[] = {
        {"BOOT = cdrom:\\SLUS_077.19;1\r\n", "SLUS-07719"},
        {"BOOT=CDROM://dir\\sces_123.45", "SCES-12345"},
        {"BOOT = cdrom:\\MAIN.EXE;1\nX cdrom:SLPS_000.01;1", "SLPS-00001"},
        {"cdrom:", ""},
        {"cdrom:\\ABC_123.45", ""},
        {std::string("cdrom:\\SL\0US_077.19", 19), ""},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(FenwarpV4::scan_boot_serial(bytes), c.serial) << c.bytes;
    }
    // The region follows from the first four characters in either case, so "sled-00001" is PAL. A
    // serial that is too short or has an unknown prefix gives an empty region.
    EXPECT_EQ(FenwarpV4::region_from_serial("LSP9-12345"), "NTSC-U");
    EXPECT_EQ(FenwarpV4::region_from_serial("sled-00001"), "PAL");
    EXPECT_EQ(FenwarpV4::region_from_serial("ESPM-00001"), "NTSC-J");
    EXPECT_EQ(FenwarpV4::region_from_serial("SLU"), "");
    EXPECT_EQ(FenwarpV4::region_from_serial("ABCD-00001"), "");
}

// Runs the probe tool on an image and returns what it printed. The status is written only if the
// tool could be started, so the caller has to give it a starting value.
std::string probe(const fs::path& image, int& status) {
    const std::string tool = DISC_PROBE_PATH;
    std::string out;
    // Both paths are quoted because the shell splits the line and the image name contains spaces
    // and parentheses. Standard error is merged in so that error messages can be searched as well.
    FILE* p = popen((quote(tool) + " " + quote(image) + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[512];
    // Reads until the tool closes its output, so pclose does not cut it off while it is still
    // writing.
    while (std::fgets(buf, sizeof(buf), p))
        out += buf;
    status = pclose(p);
    return out;
}

TEST(DiscProbe, PrintsResolutionIdentificationAndToc) {
    const DiscFixtures& f = fixtures();
    // Starts as a failure, so a tool that could not be started is not taken for one that exited
    // with 0.
    int status = -1;
    // The file of track 1 is passed, not the sheet. Finding two tracks below shows that the tool
    // mounted the sheet in its place.
    const std::string out = probe(f.m2_bin, status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("resolution: Mounting \"game.cue\" instead of \"game (Track 1).bin\""),
              std::string::npos)
        << out;
    // An empty identification line means that identify_disc had nothing to report.
    EXPECT_NE(out.find("identification: \n"), std::string::npos) << out;
    EXPECT_NE(out.find("tracks: 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("boot serial: SLUS-07719\n"), std::string::npos) << out;
    EXPECT_NE(out.find("region: NTSC-U\n"), std::string::npos) << out;
    EXPECT_NE(out.find("volume id: MY GAME\n"), std::string::npos) << out;

    const std::string missing = probe(f.dir / "absent.bin", status);
    EXPECT_NE(status, 0);
    EXPECT_NE(missing.find("Could not open the disc image or its CUE-referenced BIN file."),
              std::string::npos)
        << missing;
}

TEST(Identify, TruncatedImagesAreReadAsFarAsTheyGo) {
    const DiscFixtures& f = fixtures();
    const TempDir dir("trunc");
    std::vector<uint8_t> bin = read_bytes(f.m2_bin);
    // The full file is a whole number of 2352-byte sectors, so half of it plus 1000 bytes leaves a
    // remainder of 1000 or 2176. Either way the cut falls inside a sector.
    bin.resize(bin.size() / 2 + 1000);
    write_bytes(dir / "cut.bin", bin);
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "cut.bin").string()));
    // The division drops the partial sector at the end: it is not counted and cannot be read.
    EXPECT_EQ(r.GetSectorCount(), static_cast<uint32_t>(bin.size() / 2352));
    uint8_t raw[2352];
    EXPECT_TRUE(r.ReadRawSector(r.GetSectorCount() - 1, raw));
    EXPECT_FALSE(r.ReadRawSector(r.GetSectorCount(), raw));
    const DiscIdentity id = identify_disc((dir / "cut.bin").string(), "", 0, false, true, nullptr);
    EXPECT_TRUE(id.iso9660);
    EXPECT_TRUE(id.crc_computed);
    // Unlike the sector count, the CRC takes in all bytes of the file, including the partial
    // sector.
    EXPECT_EQ(id.crc32, crc32_compute(bin.data(), bin.size()));
}

TEST(Identify, ADamagedChdIsSaidToBeDamagedWithWhereAndWhy) {
    const DiscFixtures& f = fixtures();
    const TempDir dir("damaged");
    const ChdImage img = chd_load(make_chd(f.two_cue, "cdzl", "two_cdzl.chd"));
    const uint32_t frames_per_hunk = img.hunk_bytes / PS1::kChdFrameBytes;
    // Hunks count from 0, so the hunk of the last data sector comes from iso_sectors - 1. With 8
    // frames a hunk, for example, hunk 2 holds frames 16 to 23 and with them the descriptor at LBA
    // 16, and last + 2 starts in the audio track.
    const uint32_t last = (f.iso_sectors - 1) / frames_per_hunk; // the data track's last hunk
    const struct {
        uint32_t hunk;
        ChdDamageKind kind;
        bool crc_pass;
        const char* message;
    } cases[] = {
        // The descriptor's hunk, the scan of the data, and the pass over every raw sector.
        {2, ChdDamageKind::data, false,
         "The CHD header is present, but its data track could not be scanned. (hunk 2 does not "
         "decompress)"},
        {last, ChdDamageKind::crc, false,
         "The CHD header is present, but its data track could not be scanned."},
        {last + 2, ChdDamageKind::data, true,
         "The CHD opened, but a raw sector could not be decoded."},
    };
    // The third case needs the CRC pass: its hunk lies behind the data track, where neither the
    // descriptor read nor the data scan goes.
    for (const auto& c : cases) {
        const fs::path path = dir / "damaged.chd";
        chd_write_zstd(path, img, ChdDamage{c.hunk, c.kind});
        const DiscIdentity id = identify_disc(path.string(), "", 0, false, c.crc_pass, nullptr);
        const std::string why = "hunk " + std::to_string(c.hunk) +
                                (c.kind == ChdDamageKind::data ? " does not decompress"
                                                               : " does not match its checksum");
        // Damage in a hunk does not undo the open, since the header could be read. Callers have to
        // look at damage and message as well.
        EXPECT_TRUE(id.opened) << c.message;
        EXPECT_EQ(id.damage, why);
        // Compares just the start of the message, because the place and kind of damage follow it
        // and are checked next.
        EXPECT_EQ(id.message.substr(0, std::strlen(c.message)), c.message);
        EXPECT_NE(id.message.find("(" + why + ")"), std::string::npos) << id.message;
        // The content digest reads every sector and names the damage too.
        std::string digest, error;
        EXPECT_FALSE(FenwarpV4::disc_content_sha256(path.string(), digest, &error));
        EXPECT_EQ(error,
                  "cannot finish decoding image fingerprint: " + path.string() + " (" + why + ")");
    }
}

TEST(Identify, WhatIsNoFileIsNotOpenedAndNotReadForEver) {
    const fenwarp_test::HangGuard guard; // a named pipe blocked, /dev/zero was read for ever
    const TempDir dir("nonfile");
    // Opening a pipe for reading waits until a writer appears, and none does here. The file type
    // has to be checked without such an open.
    ASSERT_EQ(::mkfifo((dir / "pipe.iso").c_str(), 0600), 0);
    for (const fs::path& p : {dir / "pipe.iso", fs::path("/dev/zero"), dir.path()}) {
        // The CRC pass is requested on purpose: on /dev/zero it would find no end.
        const DiscIdentity id = identify_disc(p.string(), "", 0, false, true, nullptr);
        EXPECT_FALSE(id.opened) << p;
        EXPECT_FALSE(id.crc_computed) << p;
        std::string digest, error;
        EXPECT_FALSE(FenwarpV4::disc_content_sha256(p.string(), digest, &error)) << p;
        EXPECT_EQ(error, "cannot fingerprint image: " + p.string());
    }
}

// A reader without an image still gives well-formed text, with one data track at 0 and a lead-out
// of 0, so its fingerprint is a valid digest and does not reveal that nothing was open.
TEST(TocFingerprint, ClosedReaderAndHostDigest) {
    PS1::ISOReader closed;
    EXPECT_EQ(FenwarpV4::disc_toc_text(closed),
              "fenwarp-toc-v1\ntracks=1\nleadout=0\nt=1,a=0,start=0,pregap=0\n");
    EXPECT_EQ(FenwarpV4::disc_toc_fingerprint(closed),
              sha256_hex(FenwarpV4::disc_toc_text(closed)));
    uint8_t digest[32] = {0};
    // The host digest is expected to report failure even for plain input, so a caller must check
    // the result before using the bytes.
    EXPECT_FALSE(FenwarpV4::host_sha256_bytes(reinterpret_cast<const uint8_t*>("abc"), 3, digest));
}

} // namespace
