// The shard names, sibling files, manifest grammar with its structural check, the ELF export
// reader and the compiler tier choice.
#include "overlay/overlay_backend.h"
#include "overlay/overlay_elf_exports.h"
#include "overlay/overlay_last_msg.h"
#include "overlay/overlay_manifest.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using fenwarp_test::TempDir;

// The S line gives the segment, F an entry address with its CRC, R a range with its length in hex,
// so 10 means 16 bytes. The text is complete by itself, and other cases put lines before or after
// it.
const std::string kGood = "S 80000000\nF 80180000 1234ABCD\nR 80180000 10\n";

struct GrammarCase {
    const char* name;
    std::string text;
    bool accepted;
};

TEST(OverlayManifest, GrammarAndStructuralCheck) {
    // Most rejected texts stay close to a valid one, so that a single rule decides. In the 8 MiB
    // case, offset 0x7FFFF0 plus length 0x20 ends at 0x800010, 16 bytes past the limit. In the
    // overlap case the first range ends at 0x80180007 and the second begins at 0x80180004.
    const GrammarCase cases[] = {
        {"good", kGood, true},
        {"comments only", "# one\n# two\n", false},
        {"F without R", "F 80180000 1234ABCD\n", false},
        {"S after F", "F 80180000 1\nR 80180000 4\nS A0000000\n", false},
        {"second S", "S 80000000\nS 80000000\nF 80180000 1\nR 80180000 4\n", false},
        {"S 20000000", "S 20000000\n", false},
        {"9-digit R", "F 80180000 1\nR 080180000 4\n", false},
        {"R of length 0", "F 80180000 1\nR 80180000 0\n", false},
        {"200-byte comment", "#" + std::string(199, 'x') + "\n" + kGood, false},
        {"UTF-8 comment", "# caf\xC3\xA9\n" + kGood, false},
        {"segment mismatch", "S 00000000\nF 80010000 1\nR 80010000 4\n", false},
        {"kuseg entry with kseg0 range", "S 00000000\nF 00010000 1\nR 80010000 4\n", true},
        {"no blank after letter", "F80180000 1234ABCD\n", false},
        {"lower-case letter", "f 80180000 1234ABCD\n", false},
        {"lower-case hex", "F 8001a2b0 1\nR 8001a2b0 4\n", true},
        {"trailing junk", "F 80180000 1 x\nR 80180000 4\n", false},
        {"17 ranges",
         [] {
             std::string t = "F 80100000 1\n";
             // The decimal digits are read back as hex, so a step of 10 becomes 0x10: 80100000,
             // 80100010 and on to 80100160. With a length of 8 the ranges neither overlap nor lose
             // alignment, which leaves their number as the reason for refusal.
             for (int i = 0; i < 17; ++i)
                 t += "R " + std::to_string(80100000 + i * 10) + " 8\n";
             return t;
         }(),
         false},
        {"overlapping ranges", "F 80180000 1\nR 80180000 8\nR 80180004 8\n", false},
        {"entry outside its ranges", "F 80180000 1\nR 80180010 8\n", false},
        {"unaligned entry", "F 80180002 1\nR 80180000 8\n", false},
        {"duplicate entries", kGood + "F 80180000 1\nR 80180000 4\n", false},
        {"range past 8 MiB", "F 807FFFF0 1\nR 807FFFF0 20\n", false},
        {"R before any F is ignored", "R 80180000 4\n" + kGood, true},
        {"CR line ends", "S 80000000\r\nF 80180000 1234ABCD\r\nR 80180000 10\r\n", true},
    };
    for (const GrammarCase& c : cases) {
        OverlayManifest m;
        EXPECT_EQ(parse_manifest_text(c.text, m), c.accepted) << c.name;
        if (!c.accepted) {
            // A refused text must not leave the entries read before the error, or a caller could
            // register half a manifest.
            EXPECT_TRUE(m.entries.empty()) << c.name;
        }
    }
}

TEST(OverlayManifest, ValuesOfAnAcceptedManifest) {
    OverlayManifest m;
    ASSERT_TRUE(parse_manifest_text(
        "# fenwarp overlay provenance hosted-v1\nP 0018000012345678\n" + kGood, m));
    EXPECT_EQ(m.provenance, kProvenanceHosted);
    EXPECT_TRUE(m.pair_present);
    // The pair number has 16 hex digits and fills 64 bits, so it needs the full width.
    EXPECT_EQ(m.pair_id, 0x0018000012345678ull);
    ASSERT_EQ(m.entries.size(), 1u);
    EXPECT_EQ(m.entries[0].crc, 0x1234ABCDu);
    EXPECT_EQ(m.entries[0].range_len[0], 0x10u);

    // A malformed provenance line does not reject the manifest; it is just recorded as such. That
    // covers an unknown version and a repeated line, while a CR at the line end does no harm.
    const struct {
        const char* line;
        int provenance;
    } provenance[] = {
        {"# fenwarp overlay provenance hosted-v2\n", kProvenanceMalformed},
        {"# fenwarp overlay provenance orphan-v1\r\n", kProvenanceOrphan},
        {"# fenwarp overlay provenance hosted-v1\n# fenwarp overlay provenance hosted-v1\n",
         kProvenanceMalformed},
    };
    for (const auto& p : provenance) {
        // The same manifest object is parsed into again and again, so the provenance of the case
        // before must be replaced.
        ASSERT_TRUE(parse_manifest_text(p.line + kGood, m)) << p.line;
        EXPECT_EQ(m.provenance, p.provenance) << p.line;
    }
    // Unlike a repeated provenance line, a second P line rejects the whole text.
    EXPECT_FALSE(parse_manifest_text(kGood + "P 1\nP 2\n", m));
    // 17 hex digits are one more than 64 bits can hold.
    EXPECT_FALSE(parse_manifest_text(kGood + "P 12345678901234567\n", m));
}

TEST(OverlayManifest, FilesAreReadWholeAndMissingOnesRejected) {
    TempDir dir("ovlman");
    fenwarp_test::write_file(dir / "a.ranges", kGood);
    OverlayManifest m;
    EXPECT_TRUE(parse_manifest((dir / "a.ranges").string(), m));
    EXPECT_FALSE(parse_manifest((dir / "missing.ranges").string(), m));
    EXPECT_EQ(m.segment, kOverlaySegKseg0);
    // A folder can exist at the path and still not be readable as a file, so this is a different
    // failure from the missing one above.
    EXPECT_FALSE(parse_manifest(dir.path().string(), m)); // a folder is not a manifest
}

TEST(OverlayManifest, ShardNamesAndSiblings) {
    // A name is eight hex digits for the region, eight for the tag, and optionally eight more. The
    // name with 7 and 9 digits is as long as a valid one, so checking the length alone would let
    // it through.
    const struct {
        const char* name;
        bool ok;
    } names[] = {
        {"00180000_1234ABCD.so", true},          {"00180000_1234abcd_DEADBEEF.so", true},
        {"00180000_1234ABCD.SO", false},         {"00180000-1234ABCD.so", false},
        {"0018000_01234ABCD.so", false},         {"00180000_1234ABCG.so", false},
        {"00180000_1234ABCD_DEADBEE.so", false}, {"00180000_1234ABCD.dll", false},
        {"00180000_1234ABCD.so.tmp", false},
    };
    for (const auto& n : names) {
        uint32_t region = 0, tag = 0;
        EXPECT_EQ(psx_overlay_cache_name_parse(n.name, &region, &tag), n.ok) << n.name;
        if (n.ok) {
            EXPECT_EQ(region, 0x00180000u) << n.name;
        }
    }
    // The sibling keeps the folder and the stem and changes the extension. A name that is not a
    // shard name, such as lib.dll, gives an empty path.
    EXPECT_EQ(overlay_sibling_path("/c/x/00180000_1234ABCD.so", ".ranges"),
              "/c/x/00180000_1234ABCD.ranges");
    EXPECT_EQ(overlay_sibling_path("/c/x/lib.dll", ".ranges"), "");
    // The segment comes from a folder in the path, in either letter case; a path without such a
    // folder counts as kseg0.
    EXPECT_EQ(overlay_segment_of_path("/c/SEG-KUSEG/a.so"), kOverlaySegKuseg);
    EXPECT_EQ(overlay_segment_of_path("/c/seg-kseg1/a.so"), kOverlaySegKseg1);
    EXPECT_EQ(overlay_segment_of_path("/c/cg18/a.so"), kOverlaySegKseg0);
    uint32_t v = 0;
    EXPECT_TRUE(parse_hex8("deadBEEF", &v));
    EXPECT_EQ(v, 0xDEADBEEFu);
    // Seven digits are refused: the parser wants the full eight and does not pad.
    EXPECT_FALSE(parse_hex8("deadBEE", &v));
}

TEST(OverlayManifest, BiosResidentMarker) {
    TempDir dir("ovlres");
    const std::string lib = (dir / "00010000_00000001.so").string();
    EXPECT_FALSE(cache_path_is_bios_resident(lib));
    // The marker text follows two other characters, so it is searched for and need not open the
    // file.
    fenwarp_test::write_file(dir / "00010000_00000001.resident",
                             "x fenwarp bios resident shard v1\n");
    EXPECT_TRUE(cache_path_is_bios_resident(lib));
    // The 255 blanks push the first letter of the marker to index 255, just past the part that is
    // looked at.
    fenwarp_test::write_file(dir / "00010000_00000001.resident",
                             std::string(255, ' ') + "fenwarp bios resident shard v1");
    EXPECT_FALSE(cache_path_is_bios_resident(lib)); // beyond the first 255 bytes
}

TEST(OverlayElfExports, ReadsThisProgramsLibcAndRefusesOtherFiles) {
    TempDir dir("ovlelf");
    std::vector<std::string> names;
    fenwarp_test::write_file(dir / "text.so", "not an ELF file at all");
    EXPECT_FALSE(overlay_elf_exports((dir / "text.so").string(), names));
    EXPECT_FALSE(overlay_elf_exports((dir / "missing.so").string(), names));
    // A truncated copy of a real library: its section table lies past the end.
    int status = 0;
    // Asks gcc for the path of the C library, so the test needs gcc on the machine. The output
    // ends in a newline, which is cut off below.
    const std::string libc = fenwarp_test::run_capture("gcc -print-file-name=libc.so.6", &status);
    const std::string path = libc.substr(0, libc.find('\n'));
    const std::string bytes = fenwarp_test::read_file(path);
    // Stops here if the library was not found or read. It also makes sure that the 4096-byte copy
    // below is really shorter than the original.
    ASSERT_GT(bytes.size(), 4096u) << path;
    EXPECT_TRUE(overlay_elf_exports(path, names));
    bool has_malloc = false;
    for (const std::string& n : names)
        has_malloc = has_malloc || n == "malloc";
    EXPECT_TRUE(has_malloc);
    // The copy keeps the ELF header, so it passes for an ELF file at first sight and has to be
    // refused for what the header points to.
    fenwarp_test::write_file(dir / "cut.so", bytes.substr(0, 4096));
    EXPECT_FALSE(overlay_elf_exports((dir / "cut.so").string(), names));
}

TEST(OverlayBackend, UnknownEnvironmentValuesAreIgnoredAndTheChoiceIsKept) {
    ::setenv("PSX_OVERLAY_BACKEND", "tcc", 1);
    // The environment wins over the configured gcc, even though the toolchain is there.
    EXPECT_EQ(overlay_backend_resolve("gcc", true), kOverlayTierTcc);
    EXPECT_EQ(overlay_backend_active(), kOverlayTierTcc);
    EXPECT_STREQ(overlay_loader_last_msg(),
                 "backend resolved: want=tcc effective=tcc (gcc_toolchain=1)");
    ::setenv("PSX_OVERLAY_BACKEND", "clang", 1); // not a known value: the configured name holds
    EXPECT_EQ(overlay_backend_resolve("tcc", true), kOverlayTierTcc);
    ::setenv("PSX_OVERLAY_BACKEND", "auto", 1);
    // With auto the toolchain decides and not the configured name: tcc without it, gcc with it.
    EXPECT_EQ(overlay_backend_resolve("tcc", false), kOverlayTierTcc);
    EXPECT_EQ(overlay_backend_resolve("tcc", true), kOverlayTierGcc);
    ::unsetenv("PSX_OVERLAY_BACKEND");
}

TEST(OverlayLastMessage, TruncatesAt256Characters) {
    overlay_loader_set_msg("%s", std::string(1000, 'x').c_str());
    // The last byte of the buffer holds the terminator, so a message of 1000 characters is cut to
    // the size less one.
    EXPECT_EQ(std::string(overlay_loader_last_msg()).size(), kOverlayLastMsgSize - 1u);
}

} // namespace
