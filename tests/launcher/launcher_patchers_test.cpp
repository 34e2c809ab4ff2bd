// ROM patches in memory (IPS, IPS32, BPS) with their bounds, the whole-file reader and the path
// names around them.
#include "launcher/launcher_hashes.h"
#include "launcher/launcher_patchers.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using fenwarp_test::TempDir;
using fenwarp_test::write_file;

// Copies the characters without a terminating zero, so text("PATCH") is exactly five bytes. A
// literal stops at its first zero byte, which is why the cases give binary fields as number lists.
Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Joins the pieces in order. A braced list among the arguments becomes the bytes themselves, so
// {0} is a single zero byte, while Bytes(9, 0x7F) with parentheses is nine copies of one value.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Below 251 bytes each byte equals its own offset, so a copy taken from the wrong place shows up
// in the comparison. The sources here are 32 and 64 bytes long.
Bytes source_of(size_t n) {
    Bytes s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<uint8_t>(i % 251);
    return s;
}

// BPS numbers and whole patches, so each case states only its actions.
Bytes bps_number(uint64_t v) {
    // Seven bits go out per byte, lowest first, and the top bit marks the last byte. For 300: 300
    // & 0x7F = 0x2C, the rest is 2 and drops to 1, then 1 goes out as 0x81, giving 2C 81.
    Bytes out;
    for (;;) {
        const uint8_t x = v & 0x7F;
        v >>= 7;
        if (v == 0) {
            out.push_back(0x80 | x);
            return out;
        }
        out.push_back(x);
        // Taking one off after each continued byte gives every number a single encoding. The
        // decoder adds it back: 0x2C + (1 << 7) + 128 = 300.
        --v;
    }
}

// The low two bits hold the kind: 0 source read, 1 target read, 2 source copy, 3 target copy. The
// rest holds the length less one, so a source read of 8 is 7 << 2 = 28. A length of 0 cannot be
// expressed and would wrap round.
Bytes bps_action(uint64_t kind, uint64_t length) {
    return bps_number(((length - 1) << 2) | kind);
}

// The sign goes in the lowest bit and the magnitude above it: 24 becomes 48 and -1 becomes 3. The
// offset is relative to the position that copies of the same kind have reached, which starts at 0.
Bytes bps_offset(int64_t delta) {
    return bps_number(delta < 0 ? (static_cast<uint64_t>(-delta) << 1) | 1
                                : static_cast<uint64_t>(delta) << 1);
}

// Lowest byte first, as the BPS footer stores its three checksums: 0x12345678 is appended as 78 56
// 34 12.
void put_le32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A BPS patch of `body` (actions) from `source` to `target`, metadata `meta`, correct CRCs.
Bytes bps(const Bytes& source, const Bytes& target, const Bytes& body, const Bytes& meta = {},
          uint64_t header_source = UINT64_MAX) {
    // UINT64_MAX stands for "use the real source size"; a test passes another number to make the
    // header disagree with the source. The target supplies only its size and checksum, so a body
    // that does not produce it can be built too.
    Bytes p =
        cat({text("BPS1"), bps_number(header_source == UINT64_MAX ? source.size() : header_source),
             bps_number(target.size()), bps_number(meta.size()), meta, body});
    put_le32(p, recompui_crc32_compute(source.data(), source.size()));
    put_le32(p, recompui_crc32_compute(target.data(), target.size()));
    // The patch checksum covers everything before it, the other two checksums included, so it must
    // come last. It is computed before put_le32 starts to append.
    put_le32(p, recompui_crc32_compute(p.data(), p.size()));
    return p;
}

TEST(LauncherPatchers, DetectsFormatsByHeader) {
    // Detection needs the full marker at the very start: one missing letter or a leading byte
    // makes the format unknown. A bare marker is detected even where it is too short to apply.
    const struct {
        std::string data;
        int format;
    } cases[] = {
        {"PATCH", kPatchIps},      {"PATC", kPatchUnknown}, {"IPS32", kPatchIps32},
        {"IPS3", kPatchUnknown},   {"BPS1", kPatchBps},     {"BPS", kPatchUnknown},
        {"XPATCH", kPatchUnknown}, {"", kPatchUnknown},
    };
    for (const auto& c : cases) {
        const Bytes b = text(c.data);
        EXPECT_EQ(ips_detect_format(b.data(), b.size()), c.format) << c.data;
    }
    EXPECT_EQ(ips_detect_format(nullptr, 8), kPatchUnknown);
}

TEST(LauncherPatchers, IpsRecordsRunsAndTerminators) {
    const Bytes src = source_of(64);
    Bytes written = src;
    written[16] = 'A';
    written[17] = 'B';
    // A run of length 0 at offset 100 writes none of its value 7, yet it still grows the output to
    // 100 bytes, with zeros after the 64 source bytes.
    Bytes extended = src;
    extended.resize(100, 0);
    // A run of 6 at offset 66 ends at 72. Bytes 64 and 65 lie between the source and the run and
    // must read as zero.
    Bytes run = src;
    run.resize(72, 0);
    for (size_t i = 66; i < 72; ++i)
        run[i] = 0xEE;
    // Offset 0x10000 written as four bytes, 0 1 0 0, plus two bytes of data makes 0x10002 bytes.
    Bytes wide = src;
    wide.resize(0x10002, 0);
    wide[0x10000] = 'X';
    wide[0x10001] = 'Y';
    // A record is a big-endian offset (three bytes, or four in IPS32), a two-byte size and the
    // data; size 0 means a two-byte run length and one value. One or two leftover bytes cannot
    // form an offset and end the patch quietly, but a record that has begun must be complete. Both
    // cap cases end at 0x08000001: 0x08000000 + 1 and 0x07FFFFFF + 2.
    const struct {
        const char* name;
        Bytes patch;
        bool ok;
        Bytes expect;
    } cases[] = {
        {"record", cat({text("PATCH"), {0, 0, 16, 0, 2}, text("AB"), text("EOF")}), true, written},
        {"no terminator, nothing after", cat({text("PATCH"), {0, 0, 16, 0, 2}, text("AB")}), true,
         written},
        {"no terminator, one byte after", cat({text("PATCH"), {0, 0, 16, 0, 2}, text("AB"), {0}}),
         true, written},
        {"no terminator, two bytes after",
         cat({text("PATCH"), {0, 0, 16, 0, 2}, text("AB"), {0, 0}}), true, written},
        {"bytes after the terminator ignored",
         cat({text("PATCH"), {0, 0, 16, 0, 2}, text("AB"), text("EOF"), {1, 2, 3, 4, 5}}), true,
         written},
        {"empty patch", text("PATCHEOF"), true, src},
        {"run of zero extends with zeros", cat({text("PATCH"), {0, 0, 100, 0, 0, 0, 0, 7}}), true,
         extended},
        {"run past the end fills the gap", cat({text("PATCH"), {0, 0, 66, 0, 0, 0, 6, 0xEE}}), true,
         run},
        {"ips32 four-byte offsets",
         cat({text("IPS32"), {0, 1, 0, 0, 0, 2}, text("XY"), text("EEOF")}), true, wide},
        {"record past the end of the patch",
         cat({text("PATCH"), {0, 0, 16, 0, 4}, text("AB")}),
         false,
         {}},
        {"size cut off", cat({text("PATCH"), {0, 0, 16, 0}}), false, {}},
        {"run cut off", cat({text("PATCH"), {0, 0, 16, 0, 0, 0, 4}}), false, {}},
        {"too short for ips", text("PATCH00"), false, {}},
        {"too short for ips32", text("IPS32EOF"), false, {}},
        {"other header", text("PATCX0000000EOF"), false, {}},
        {"ips32 over the cap", cat({text("IPS32"), {0x08, 0, 0, 0, 0, 0, 0, 1, 0x7F}}), false, {}},
        {"record over the cap",
         cat({text("IPS32"), {0x07, 0xFF, 0xFF, 0xFF, 0, 2}, text("AB")}),
         false,
         {}},
    };
    for (const auto& c : cases) {
        // Starts with old content, so the failing cases also prove that the output is emptied.
        Bytes out = {1, 2, 3};
        EXPECT_EQ(rom_patch_apply(src.data(), src.size(), c.patch.data(), c.patch.size(), &out),
                  c.ok)
            << c.name;
        EXPECT_EQ(out, c.expect) << c.name;
    }
}

TEST(LauncherPatchers, IpsNeedsItsBuffersAndAcceptsAnEmptySource) {
    const Bytes patch = cat({text("PATCH"), {0, 0, 2, 0, 1}, text("Z"), text("EOF")});
    Bytes out;
    // A null source is accepted when its size is 0. The record at offset 2 then creates the two
    // zero bytes before it.
    ASSERT_TRUE(ips_apply(nullptr, 0, patch.data(), patch.size(), &out));
    EXPECT_EQ(out, (Bytes{0, 0, 'Z'}));
    // Null with a size of 4 is a contradiction and is refused. The output still held three bytes
    // from the call above, so the next check proves it was cleared.
    EXPECT_FALSE(ips_apply(nullptr, 4, patch.data(), patch.size(), &out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(ips_apply(nullptr, 0, patch.data(), patch.size(), nullptr));
    EXPECT_FALSE(ips_apply(nullptr, 0, nullptr, 0, &out));
}

TEST(LauncherPatchers, BpsActionsAndTheirBounds) {
    const Bytes src = source_of(32);
    const Bytes head(src.begin(), src.begin() + 8);
    // The last 8 of the 32 source bytes. Copying 8 from offset 24 ends exactly at 32, while the
    // failing case from 25 would end at 33.
    const Bytes copy_back(src.begin() + 24, src.begin() + 32);
    // One Q is written, then five are copied from offset 0 while writing at 1. Each byte read was
    // written just before, so the copy has to go byte by byte; a block copy would miss the
    // repeats.
    const Bytes repeated = {'Q', 'Q', 'Q', 'Q', 'Q', 'Q'};
    // "AB", the source at the write position, the source from 4, then the first four written.
    const Bytes mixed = cat({text("AB"), Bytes(src.begin() + 2, src.begin() + 8), text("AB"),
                             Bytes(src.begin() + 2, src.begin() + 4)});
    // In "all four" the lengths 2 + 2 + 4 + 4 fill the 12-byte target. The source read takes
    // source bytes 2 and 3 because it reads at the write position. A target copy may read only
    // what is already written: with one byte out, offset 0 is valid and offset 1 is not.
    const struct {
        const char* name;
        Bytes patch;
        bool ok;
        Bytes expect;
    } cases[] = {
        {"source read", bps(src, head, bps_action(0, 8)), true, head},
        {"target read", bps(src, text("WXYZ"), cat({bps_action(1, 4), text("WXYZ")})), true,
         text("WXYZ")},
        {"source copy backwards and forwards",
         bps(src, copy_back, cat({bps_action(2, 8), bps_offset(24)})), true, copy_back},
        {"overlapping target copy repeats",
         bps(src, repeated, cat({bps_action(1, 1), text("Q"), bps_action(3, 5), bps_offset(0)})),
         true, repeated},
        {"all four",
         bps(src, mixed,
             cat({bps_action(1, 2), text("AB"), bps_action(0, 2), bps_action(2, 4), bps_offset(4),
                  bps_action(3, 4), bps_offset(0)})),
         true, mixed},
        {"metadata skipped", bps(src, head, bps_action(0, 8), text("<meta/>")), true, head},
        {"source size differs", bps(src, head, bps_action(0, 8), {}, 31), false, {}},
        {"source read past the source", bps(src, Bytes(40, 0), bps_action(0, 40)), false, {}},
        {"action past the target", bps(src, head, bps_action(0, 9)), false, {}},
        {"target read past the body",
         bps(src, text("WXYZ"), cat({bps_action(1, 4), text("WX")})),
         false,
         {}},
        {"source copy before the source",
         bps(src, head, cat({bps_action(2, 8), bps_offset(-1)})),
         false,
         {}},
        {"source copy past the source",
         bps(src, head, cat({bps_action(2, 8), bps_offset(25)})),
         false,
         {}},
        {"target copy at the write position",
         bps(src, repeated, cat({bps_action(1, 1), text("Q"), bps_action(3, 5), bps_offset(1)})),
         false,
         {}},
        {"target copy before anything was written",
         bps(src, repeated, cat({bps_action(3, 6), bps_offset(0)})),
         false,
         {}},
        {"relative offset overflows",
         bps(src, head,
             cat({bps_action(2, 4), bps_offset(INT64_MAX), bps_action(2, 4),
                  bps_offset(INT64_MAX)})),
         false,
         {}},
        {"target checksum of other bytes", bps(src, Bytes(16, 0), bps_action(0, 8)), false, {}},
        {"target over the cap",
         [&] {
             // Built by hand because bps() takes the size from a real target, and this way none of
             // that size has to be allocated. The target checksum is simply 0.
             Bytes big = cat({text("BPS1"), bps_number(src.size()), bps_number(kPatchOutputCap + 1),
                              bps_number(0)});
             put_le32(big, recompui_crc32_compute(src.data(), src.size()));
             put_le32(big, 0);
             put_le32(big, recompui_crc32_compute(big.data(), big.size()));
             return big;
         }(),
         false,
         {}},
    };
    for (const auto& c : cases) {
        // The stale byte shows that each refused patch leaves an empty output and not the old one.
        Bytes out = {9};
        EXPECT_EQ(rom_patch_apply(src.data(), src.size(), c.patch.data(), c.patch.size(), &out),
                  c.ok)
            << c.name;
        EXPECT_EQ(out, c.expect) << c.name;
    }
}

TEST(LauncherPatchers, BpsChecksumsAndFraming) {
    const Bytes src = source_of(32);
    const Bytes head(src.begin(), src.begin() + 8);
    // Half the target comes from the source and half is literal data in the patch, so the cases
    // below have patch bytes to alter.
    const Bytes good =
        bps(src, head,
            cat({bps_action(0, 4), bps_action(1, 4), Bytes(src.begin() + 4, src.begin() + 8)}));
    Bytes out;
    ASSERT_TRUE(bps_apply(src.data(), src.size(), good.data(), good.size(), &out));
    EXPECT_EQ(out, head);

    Bytes body_changed = good;
    // The footer takes the last 12 bytes, so size - 14 is the third of the four literal bytes.
    body_changed[body_changed.size() - 14] ^= 1; // inside the action data: patch CRC fails
    EXPECT_FALSE(bps_apply(src.data(), src.size(), body_changed.data(), body_changed.size(), &out));
    Bytes other_source = src;
    // The size stays the same, so the size comparison passes and the source checksum has to catch
    // the change.
    other_source[0] ^= 1;
    EXPECT_FALSE(
        bps_apply(other_source.data(), other_source.size(), good.data(), good.size(), &out));
    // The target word changed, then the patch CRC made right again.
    Bytes target_crc(good.begin(), good.end() - 4);
    // With the patch checksum removed, the last four bytes are the target checksum. Were the patch
    // checksum not made right again, the test would stop there and never show that the target is
    // verified.
    target_crc[target_crc.size() - 4] ^= 1;
    put_le32(target_crc, recompui_crc32_compute(target_crc.data(), target_crc.size()));
    EXPECT_FALSE(bps_apply(src.data(), src.size(), target_crc.data(), target_crc.size(), &out));
    // out held the good result from the first call, so the refusals must have emptied it.
    EXPECT_TRUE(out.empty());

    // The metadata may not reach into the footer, nor a number run into it.
    const Bytes meta_into_footer =
        cat({text("BPS1"), bps_number(32), bps_number(8), bps_number(13), Bytes(1, 0)});
    // The header claims 13 metadata bytes: the one present plus the 12 of the footer reach exactly
    // the end of the file. A check against the file size would pass this, so the limit has to be
    // where the footer starts.
    Bytes p = meta_into_footer;
    put_le32(p, recompui_crc32_compute(src.data(), src.size()));
    put_le32(p, recompui_crc32_compute(head.data(), head.size()));
    put_le32(p, recompui_crc32_compute(p.data(), p.size()));
    EXPECT_FALSE(bps_apply(src.data(), src.size(), p.data(), p.size(), &out));
    // The top bit of 0x05 is clear, so the number asks for another byte, and the next one already
    // belongs to the footer.
    Bytes unfinished = cat({text("BPS1"), bps_number(32), bps_number(8), bps_number(0), {0x05}});
    put_le32(unfinished, recompui_crc32_compute(src.data(), src.size()));
    put_le32(unfinished, recompui_crc32_compute(head.data(), head.size()));
    put_le32(unfinished, recompui_crc32_compute(unfinished.data(), unfinished.size()));
    EXPECT_FALSE(bps_apply(src.data(), src.size(), unfinished.data(), unfinished.size(), &out));
    // Ten bytes that need more than 64 bits.
    Bytes huge = cat({text("BPS1"), Bytes(9, 0x7F), {0xFF}, bps_number(8), bps_number(0)});
    // The long number stands where the source size belongs. Ten groups of seven bits make 70, so a
    // decoder without a limit would drop the top bits and go on with a wrong size.
    put_le32(huge, recompui_crc32_compute(src.data(), src.size()));
    put_le32(huge, 0);
    put_le32(huge, recompui_crc32_compute(huge.data(), huge.size()));
    EXPECT_FALSE(bps_apply(src.data(), src.size(), huge.data(), huge.size(), &out));
    // "BPS1" alone and anything up to 18 bytes are refused.
    const Bytes bare = text("BPS1");
    // The smallest BPS patch is 4 marker bytes, three one-byte numbers and the 12-byte footer, 19
    // in all. Here the marker is recognised and the length check has to refuse it.
    EXPECT_FALSE(rom_patch_apply(src.data(), src.size(), bare.data(), bare.size(), &out));
    EXPECT_TRUE(out.empty());
}

TEST(LauncherPatchers, ReadsWholeFilesWithinTheCap) {
    TempDir dir("patchers");
    // The explicit length keeps the zero byte inside the content; without it the string would end
    // at "abc".
    write_file(dir / "a.bin", std::string("abc\0def", 7));
    write_file(dir / "empty.bin", "");
    Bytes out = {1};
    ASSERT_TRUE(lm_read_whole_file((dir / "a.bin").c_str(), &out));
    EXPECT_EQ(out, (Bytes{'a', 'b', 'c', 0, 'd', 'e', 'f'}));
    // An empty file is a success with no bytes, so callers must tell failure from the return value
    // and not from an empty output.
    ASSERT_TRUE(lm_read_whole_file((dir / "empty.bin").c_str(), &out));
    EXPECT_TRUE(out.empty());
    // A missing file, a directory and an empty path are all refused, and each must clear the
    // output.
    for (const std::string& bad :
         {(dir / "none.bin").string(), dir.path().string(), std::string()}) {
        out = {1};
        EXPECT_FALSE(lm_read_whole_file(bad.c_str(), &out)) << bad;
        EXPECT_TRUE(out.empty()) << bad;
    }
    {
        // One byte over the cap is not read (a sparse file costs no disk).
        std::FILE* f = std::fopen((dir / "big.bin").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Seeking to the cap and writing one byte there makes the file cap + 1 bytes long.
        ASSERT_EQ(std::fseek(f, static_cast<long>(kPatchOutputCap), SEEK_SET), 0);
        std::fputc(0, f);
        // The byte may still sit in the stdio buffer, so the file must be closed before its size
        // is tested.
        std::fclose(f);
    }
    EXPECT_FALSE(lm_read_whole_file((dir / "big.bin").c_str(), &out));
}

TEST(LauncherPatchers, PathExtensionsAndMsu1Targets) {
    // The extension starts at the last dot after the last slash of either kind, so the dot in
    // "dir.d" does not count. Up to 12 characters with the dot are returned, and a longer one
    // reads as ".rom". The target name ignores that limit and inserts ".msu1" before the real last
    // dot; with no extension it adds ".msu1" alone and no ".rom".
    const struct {
        const char* path;
        const char* extension;
        const char* msu1;
    } cases[] = {
        {"game.sfc", ".sfc", "game.msu1.sfc"},
        {"/roms/game.v1.smc", ".smc", "/roms/game.v1.msu1.smc"},
        {"dir.d/game", ".rom", "dir.d/game.msu1"},
        {"dir.d\\game", ".rom", "dir.d\\game.msu1"},
        {"game.abcdefghijk", ".abcdefghijk", "game.msu1.abcdefghijk"},
        {"game.abcdefghijkl", ".rom", "game.msu1.abcdefghijkl"},
        {".hidden", ".hidden", ".msu1.hidden"},
        {"", ".rom", ".msu1"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(lm_path_extension(c.path), c.extension) << c.path;
        char out[kMsu1TargetBytes];
        ASSERT_TRUE(lm_msu1_target_path(c.path, out, sizeof out)) << c.path;
        EXPECT_STREQ(out, c.msu1) << c.path;
    }
    EXPECT_STREQ(lm_path_extension(nullptr), ".rom");
    // A target that does not fit is not cut (it would name another file).
    const std::string long_name(kMsu1TargetBytes - 9, 'x');
    char out[kMsu1TargetBytes] = "old";
    EXPECT_TRUE(lm_msu1_target_path((long_name + ".sf").c_str(), out, sizeof out));
    EXPECT_FALSE(lm_msu1_target_path((long_name + ".sfc").c_str(), out, sizeof out));
    // The refused call must also wipe the name left by the successful one, or a caller that
    // ignored the result would use the wrong file.
    EXPECT_STREQ(out, "");
}

} // namespace
