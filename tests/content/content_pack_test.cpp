// Pack creation: the root, the replacements scan, indexing with ambiguity, notes, and config.yaml
// settings and aliases.
#include "content/texpack_pack.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <string>

using fenwarp_test::TempDir;
using fenwarp_test::write_bytes;
using fenwarp_test::write_file;
namespace fs = std::filesystem;

namespace {

// The hash digits are in upper case on purpose: the scan test pairs this name with a lower-case
// spelling to show that both give one key. The files built from it hold just "x", so opening a
// pack indexes names without decoding the images.
constexpr const char* kC16 = "texupload-C16-620797930AB0991A-64x64-0-0-64x64";

// Result of one open, kept after the pack is gone. Tests read root and diagnostic from the strings
// here, because the pointers of the same names inside info came from a pack that is already
// destroyed. After a failed open only result and error are filled; the rest keeps its defaults.
struct Opened {
    int result = 0;
    int linear = 0;
    std::string error;
    std::string root;
    std::string diagnostic;
    TexPackInfo info;
    TexPackConfig config;
    TexPackBudgets budgets;
};

// Opens, reads everything and destroys in one call, so no test has to own a pack. The getters must
// run before texpack_destroy.
Opened open_pack(const fs::path& root) {
    Opened o;
    TexPack* pack = nullptr;
    char error[1024] = {};
    o.result = texpack_create(root.string().c_str(), &pack, error, sizeof error);
    o.error = error;
    if (o.result == 0) {
        // A failed create must leave the out pointer null, otherwise a caller could go on to use
        // or destroy something that was never opened.
        EXPECT_EQ(pack, nullptr);
        return o;
    }
    texpack_get_info(pack, &o.info);
    // Assigning to a std::string copies the characters, and it also requires a non-null pointer,
    // so every successful open has to supply both root and diagnostic, even if they are empty.
    o.root = o.info.root;
    o.diagnostic = o.info.diagnostic;
    texpack_get_config(pack, &o.config);
    texpack_get_budgets(pack, &o.budgets);
    o.linear = texpack_linear_filter(pack);
    texpack_destroy(pack);
    return o;
}

// Opens a pack whose only content is the given config.yaml.
Opened open_with_config(const std::string& yaml) {
    // The directory object ends with this function. That works because Opened carries only copied
    // results.
    TempDir dir("texpack");
    write_file(dir / "config.yaml", yaml);
    return open_pack(dir.path());
}

// Two files share one key because hash digits compare without regard to case, so they count as one
// replacement and one ambiguity. The alias to alias/a.png adds the second replacement. Five things
// are noted: the .bmp, the vram-write name, the bad boolean, Version and the ../ path. The readme
// and a.png have no texture name and pass without a note.
TEST(TexPackCreate, ScanIndexesNotesAndAliasesInOrder) {
    TempDir dir("texpack");
    const fs::path rep = dir / "replacements";
    write_file(rep / (std::string(kC16) + ".png"), "x");
    write_file(rep / "sub" / "texupload-C16-620797930ab0991a-64x64-0-0-64x64.webp", "x");
    write_file(rep / "readme.txt", "x");
    write_file(rep / (std::string(kC16) + ".bmp"), "x");
    write_file(rep / "vram-write-0001.png", "x");
    write_file(rep / "alias" / "a.png", "x");
    write_file(dir / "config.yaml",
               "MaxVRAMWriteSplits: 3 # x\n"
               "DumpTexturePages: enabled\n"
               "Version: 1\n"
               "MaxHashCacheEntries: 100000\n"
               "Aliases:\n"
               "    texupload-C16-0000000000000002-64x64-0-0-64x64: alias/a.png\n"
               "    texupload-C16-0000000000000003-64x64-0-0-64x64: ../b.png\n");
    // The notes come in the order of the work: first the folder scan, then config.yaml from top to
    // bottom.
    const Opened o = open_pack(dir.path());
    ASSERT_EQ(o.result, 1) << o.error;
    EXPECT_EQ(o.root, dir.path().string());
    EXPECT_EQ(o.info.replacement_count, 2u);
    EXPECT_EQ(o.info.ambiguous_count, 1u);
    EXPECT_EQ(o.info.ignored_count, 5u);
    EXPECT_EQ(o.diagnostic, "unsupported replacement image format; invalid or unsupported "
                            "replacement filename; invalid config.yaml boolean: DumpTexturePages; "
                            "unsupported config.yaml option: Version; unsupported alias path");
    // The trailing comment is stripped because a space stands before its hash sign. The value
    // "enabled" is no accepted switch word, so DumpTexturePages below stays at 0.
    EXPECT_EQ(o.config.MaxVRAMWriteSplits, 3);
    EXPECT_EQ(o.config.DumpTexturePages, 0);
    // A valid number above the ceiling is lowered without a note: 100000 becomes 4096.
    EXPECT_EQ(o.budgets.rect_hash_capacity, 4096u);
}

// A folder that does not exist opens as an empty pack without notes, while a path that exists but
// is a plain file is refused. Callers therefore cannot take a result of 1 as proof that a pack is
// there.
TEST(TexPackCreate, RootForms) {
    TempDir dir("texpack");
    const Opened missing = open_pack(dir / "nothing-here");
    ASSERT_EQ(missing.result, 1);
    EXPECT_EQ(missing.info.replacement_count, 0u);
    EXPECT_EQ(missing.info.ignored_count, 0u);
    EXPECT_EQ(missing.diagnostic, "");

    write_file(dir / "file", "x");
    const Opened file = open_pack(dir / "file");
    EXPECT_EQ(file.result, 0);
    EXPECT_EQ(file.error, "texture pack root is not a directory");

    // Picking the replacements folder itself moves the root up to its parent. The capital R shows
    // that the folder name is matched without regard to case, both when stepping up and when
    // scanning.
    write_file(dir / "pack" / "Replacements" / (std::string(kC16) + ".png"), "x");
    const Opened upper = open_pack(dir / "pack" / "Replacements");
    ASSERT_EQ(upper.result, 1);
    EXPECT_EQ(upper.root, (dir / "pack").string());
    EXPECT_EQ(upper.info.replacement_count, 1u);

    // A non-null starting value that is never dereferenced; it proves that a refused create clears
    // the out pointer instead of leaving it alone.
    TexPack* pack = reinterpret_cast<TexPack*>(1);
    char error[64] = {};
    EXPECT_EQ(texpack_create("", &pack, error, sizeof error), 0);
    EXPECT_EQ(pack, nullptr);
    EXPECT_STREQ(error, "texture pack root is unset");
    EXPECT_EQ(texpack_create("x", nullptr, error, sizeof error), 0);

    TexPackInfo info;
    // The 9 must be overwritten: asking about a null pack resets the struct, and root becomes
    // null, so it may not be turned into a string unchecked.
    info.replacement_count = 9;
    texpack_get_info(nullptr, &info);
    EXPECT_EQ(info.replacement_count, 0u);
    EXPECT_EQ(info.root, nullptr);
}

// Covers two limits: how deep the scan goes, and how long the joined diagnostic text may get.
TEST(TexPackCreate, DeepFilesAreNotedAndNotesStopGrowing) {
    TempDir dir("texpack");
    fs::path deep = dir / "replacements";
    for (int i = 0; i < 16; ++i)
        deep /= "d";
    write_file(deep / (std::string(kC16) + ".png"), "x"); // depth 16: indexed, noted
    write_file(deep / "e" / "texupload-C16-0000000000000009-1x1-0-0-1x1.png", "x"); // depth 17
    const Opened o = open_pack(dir.path());
    ASSERT_EQ(o.result, 1) << o.error;
    // Only the file sixteen folders down is counted; the one in "e" lies a level deeper and is
    // left out.
    EXPECT_EQ(o.info.replacement_count, 1u);
    EXPECT_NE(o.diagnostic.find("replacement nesting exceeds 16 levels"), std::string::npos);

    // Each line yields one note of at most 42 characters plus a two-character separator, so 200 of
    // them would need well over 8,000 characters.
    std::string many;
    for (int i = 0; i < 200; ++i)
        many += "Unknown" + std::to_string(i) + ": 1\n";
    const Opened noisy = open_with_config(many);
    // Every ignored line is still counted after the text has stopped growing, so the count and not
    // the text tells how much was skipped.
    EXPECT_EQ(noisy.info.ignored_count, 200u);
    // The two bounds allow a whole note to cross the 2,048 mark: 2,047 + 44 = 2,091, which is
    // below 2,100.
    EXPECT_LT(noisy.diagnostic.size(), 2100u);
    EXPECT_GT(noisy.diagnostic.size(), 2047u);
}

TEST(TexPackConfigYaml, LinesSetOrNote) {
    // A comment needs a space before its hash sign, so "3#x" is a bad integer. A fully quoted key
    // or value is unquoted, but a quoted value followed by a comment is refused. A byte order mark
    // counts as part of the first key, which then is unknown. A top-level line such as Version
    // ends the Aliases section, so the indented alias after it is only a nested option.
    const struct {
        std::string yaml;
        // The whole text is compared, so an extra note fails the case as well. Several notes are
        // joined by "; ".
        std::string diagnostic;
        // The value left after the last line. A refused line changes nothing: 2 followed by 70000
        // leaves 2, as 70000 is above the 16-bit maximum of 65535.
        uint16_t splits;
    } cases[] = {
        {"", "", 0},
        {"\r\n   \n# comment\nMaxVRAMWriteSplits: 3\r\n", "", 3},
        {"MaxVRAMWriteSplits: 3#x\n", "invalid config.yaml integer: MaxVRAMWriteSplits", 0},
        {"'MaxVRAMWriteSplits': \"7\"\n", "", 7},
        {"MaxVRAMWriteSplits: \"7\" # c\n", "invalid config.yaml integer: MaxVRAMWriteSplits", 0},
        {"MaxVRAMWriteSplits: 2\nMaxVRAMWriteSplits: 70000\n",
         "invalid config.yaml integer: MaxVRAMWriteSplits", 2},
        {"MaxVRAMWriteSplits: -1\n", "invalid config.yaml integer: MaxVRAMWriteSplits", 0},
        {"MaxVRAMWriteSplits: 0x3\n", "invalid config.yaml integer: MaxVRAMWriteSplits", 0},
        {"just words\n", "unsupported config.yaml syntax", 0},
        {"  MaxVRAMWriteSplits: 3\n", "unsupported nested config.yaml option: MaxVRAMWriteSplits",
         0},
        {"Version: 1\n", "unsupported config.yaml option: Version", 0},
        {"\xEF\xBB\xBFMaxVRAMWriteSplits: 3\n",
         "unsupported config.yaml option: \xEF\xBB\xBFMaxVRAMWriteSplits", 0},
        {"MaxVRAMWriteSplits: " + std::string(4100, '1') + "\n", "oversized config.yaml line", 0},
        {"MaxHashCacheEntries: x\n", "invalid config.yaml cache limit: MaxHashCacheEntries", 0},
        {"MaxHashCacheEntries: 4294967296\n",
         "invalid config.yaml cache limit: MaxHashCacheEntries", 0},
        {"Aliases:\n  bad-name: a.png\n", "invalid alias key", 0},
        {"Aliases:\nVersion: 2\n  texupload-C16-0000000000000002-64x64-0-0-64x64: a.png\n",
         "unsupported config.yaml option: Version; unsupported nested config.yaml option: "
         "texupload-C16-0000000000000002-64x64-0-0-64x64",
         0},
    };
    for (const auto& c : cases) {
        const Opened o = open_with_config(c.yaml);
        // None of these lines makes the open fail; a bad setting is only noted and the pack stays
        // usable.
        ASSERT_EQ(o.result, 1) << c.yaml;
        EXPECT_EQ(o.diagnostic, c.diagnostic) << c.yaml;
        EXPECT_EQ(o.config.MaxVRAMWriteSplits, c.splits) << c.yaml;
    }
}

// Switch words are accepted in several spellings and in any of the letter cases used here. Limits
// are turned into byte budgets or entry counts.
TEST(TexPackConfigYaml, SwitchesAndCacheLimits) {
    const Opened on = open_with_config("DumpTexturePages: YES\nDumpC16Textures: On\n"
                                       "ReducePaletteRange: off\nConvertCopiesToWrites: true\n"
                                       "ReplacementScaleLinearFilter: 1\n"
                                       "MaxHashCacheVRAMUsageMB: 0\n"
                                       "MaxReplacementCacheVRAMUsage: 128\n"
                                       "MaxHashCacheEntries: 10\n");
    EXPECT_EQ(on.diagnostic, "");
    EXPECT_EQ(on.config.DumpTexturePages, 1);
    EXPECT_EQ(on.config.DumpC16Textures, 1);
    EXPECT_EQ(on.config.ReducePaletteRange, 0);
    EXPECT_EQ(on.config.ConvertCopiesToWrites, 1);
    EXPECT_EQ(on.config.ReplacementScaleLinearFilter, 1);
    EXPECT_EQ(on.linear, 1);
    // Zero is kept as a real budget of nothing and is not replaced by the default, which is 64 MiB
    // as checked further down.
    EXPECT_EQ(on.budgets.snapshot_budget, 0u);
    // The setting asks for 128, yet the budget is 64 x 1,048,576 = 67,108,864 bytes.
    EXPECT_EQ(on.budgets.decode_budget, 67108864u);
    EXPECT_EQ(on.budgets.rect_hash_capacity, 10u);

    // ReducePaletteRange is on by default, which makes "off" above a real change and not a value
    // that was there anyway.
    const Opened defaults = open_with_config("");
    EXPECT_EQ(defaults.linear, 0);
    EXPECT_EQ(texpack_linear_filter(nullptr), 0);
    EXPECT_EQ(defaults.config.DumpTextureWidthThreshold, 16);
    EXPECT_EQ(defaults.config.DumpVRAMWriteWidthThreshold, 128);
    EXPECT_EQ(defaults.config.DumpVRAMWriteForceAlphaChannel, 1);
    EXPECT_EQ(defaults.config.ReducePaletteRange, 1);
    EXPECT_EQ(defaults.budgets.rect_hash_capacity, 256u);
    EXPECT_EQ(defaults.budgets.snapshot_budget, 67108864u);

    // Valid lines, but the file is one byte too large: all defaults and one note.
    std::string big = "MaxVRAMWriteSplits: 3\n";
    // The first line takes 22 bytes and newlines fill up to 1,048,577, one more than 1 MiB. Blank
    // lines give no notes, so the size alone causes the one expected, and the splits line must not
    // have been applied.
    big += std::string(1048577 - big.size(), '\n');
    const Opened oversized = open_with_config(big);
    EXPECT_EQ(oversized.diagnostic, "config.yaml exceeds 1 MiB");
    EXPECT_EQ(oversized.config.MaxVRAMWriteSplits, 0);
}

// An alias adds an entry only for a key not yet known and a path inside replacements that leads to
// an existing image. A key may carry an image extension, which is dropped, so the second line
// repeats the first and is passed over in silence.
TEST(TexPackConfigYaml, AliasesAddEntriesForExistingImagesOnly) {
    TempDir dir("texpack");
    const fs::path rep = dir / "replacements";
    write_file(rep / (std::string(kC16) + ".png"), "x");
    write_file(rep / "img" / "a.png", "x");
    write_file(rep / "notes.txt", "x");
    write_file(dir / "config.yaml",
               "Aliases:\n"
               "    texupload-C16-0000000000000002-64x64-0-0-64x64: img/a.png\n"     // new entry
               "    texupload-C16-0000000000000002-64x64-0-0-64x64.png: img/a.png\n" // known
               "    " +
                   std::string(kC16) +
                   ": img/a.png\n" // scanned
                   "    texupload-C16-0000000000000003-64x64-0-0-64x64: |\n"
                   "        img\\a.png\n" // continued
                   "    texupload-C16-0000000000000004-64x64-0-0-64x64: |\n"
                   "  img/a.png\n" // too shallow
                   "    texupload-C16-0000000000000005-64x64-0-0-64x64: C:/img/a.png\n"
                   "    texupload-C16-0000000000000006-64x64-0-0-64x64: /img/a.png\n"
                   "    texupload-C16-0000000000000007-64x64-0-0-64x64: notes.txt\n"
                   "    texupload-C16-0000000000000008-64x64-0-0-64x64: img/missing.png\n"
                   "    texupload-C16-0000000000000009-64x64-0-0-64x64: >\n");
    const Opened o = open_pack(dir.path());
    ASSERT_EQ(o.result, 1) << o.error;
    // One scanned name plus the keys ending in 2 and 3. The alias for the scanned name neither
    // adds an entry nor makes it ambiguous.
    EXPECT_EQ(o.info.replacement_count, 3u);
    EXPECT_EQ(o.info.ambiguous_count, 0u);
    // In line order, keys 4 to 9 give one note each. A block value must be indented deeper than
    // its key, so key 4 fails, and its shallow line gets no note of its own. A drive letter, a
    // leading slash and a non-image extension are all path errors, although notes.txt exists; only
    // img/missing.png passes the path rules and then lacks a file.
    EXPECT_EQ(o.diagnostic, "unsupported alias block; unsupported alias path; unsupported alias "
                            "path; unsupported alias path; alias target missing; unsupported "
                            "alias block");
}

} // namespace
