// The manifest reader: format-version gates, identity checks, patch rules, path safety and the
// content tables, each checked against the exact sentence a mod author would read.
#include <gtest/gtest.h>

#include <string>

#include "mods/mod_package_manager.h"
#include "mods/mod_values.h"
#include "support/test_support_files.h"

using namespace FenwarpV4;

namespace {

// Sixty-four lowercase hex digits have the shape of a SHA-256 digest but are not the digest of a
// fixture file. It passes where the reader checks only the form, and fails with "overlay payload
// checksum failed" where the reader hashes a real file.
const std::string kSha(64, 'a');
// LUI r8, 0 followed by ORI r8, r8, 0 (little-endian words).
const std::string kLuiOri = "0000083C00000835";

// Assembles a manifest that the reader accepts as it stands, so a test changes only the part it is
// about. In TOML a bare key belongs to the table header above it, so text() has to place identity
// and top before target. A key added to tables lands in whichever table was opened last.
struct Manifest {
    // 13 is the highest version the reader takes (IdentityChecks has 14 refused). Starting there
    // keeps version gates out of the tests that look at other rules.
    int version = 13;
    // May end with a table of its own, as the [[dependency]] in PackageDefaultsAndLegacyFeature
    // does, because the next text is the [[target]] header. Plain keys must still come before such
    // a table.
    std::string top;    // top-level keys, before any table
    std::string tables; // tables after the [[target]]
    // The id matters beyond this struct: a requirement on package "gate" is refused as naming its
    // own package.
    std::string identity = "id = \"gate\"\nversion = \"1.0.0\"\nname = \"Gate\"\n";
    // The digest is included because disc overlays from a feature are refused unless the target
    // carries disc_sha256. OverlayRules replaces this field to show that refusal.
    std::string target = "[[target]]\ngame_id = \"SLUS-00000\"\ndisc_sha256 = \"" + kSha + "\"\n";

    // Each piece must end with its own newline, since nothing is inserted between them except
    // after the version line.
    std::string text() const {
        return "format_version = " + std::to_string(version) + "\n" + identity + top + target +
               tables;
    }
};

// Shared content for the rule tests: feature f owns integers n (default 0) and m (default 5), both
// from 0 to 10, and boolean b. Feature g owns nothing, so a test can add options or plugins to it
// without an id clash. Tests rely on these defaults, ranges and labels, and on f being index 0 and
// g index 1. The text ends inside option b, so whatever is appended must open with its own table
// header.
const std::string kFeatures = R"(
[[feature]]
id = "f"
name = "F"
[[feature]]
id = "g"
name = "G"
[[option]]
feature = "f"
id = "n"
label = "N"
type = "integer"
min = 0
max = 10
default = 0
[[option]]
feature = "f"
id = "m"
label = "M"
type = "integer"
min = 0
max = 10
default = 5
[[option]]
feature = "f"
id = "b"
label = "B"
type = "boolean"
default = "false"
)";

// GoogleTest builds a new fixture object for each test, so the folder and package_ are not shared
// between tests. Within one test they are reused, and package_ describes the latest read only, so
// its fields must be checked before the next call to read() or outcome().
class ManifestTest : public ::testing::Test {
  protected:
    // Writes the manifest (and the payload files the fixtures name) and reads it back.
    bool read(const std::string& text, std::string* error) {
        // The same folder is used for repeated reads in a test. Files a test has put there itself
        // stay in place, which the empty payload check in OverlayRules depends on.
        const auto folder = dir_.path() / "pkg";
        // These seven bytes must stay equal to the text hashed for kPayloadSha, and PathSafety
        // also expects an overlay size of 7. The copy under sub lets the path tests name a file in
        // a nested folder.
        fenwarp_test::write_file(folder / "payload.bin", "payload");
        fenwarp_test::write_file(folder / "sub" / "payload.bin", "payload");
        // The patch content is a placeholder. The tests read only its path and whether it exists,
        // with a made-up digest beside it.
        fenwarp_test::write_file(folder / "patch.vcdiff", "delta");
        fenwarp_test::write_file(folder / "sub" / "patch.vcdiff", "delta");
        // Kept as a member because outcome() builds the expected error prefix from it and tests
        // compare package paths with its parent folder.
        manifest_ = folder / "manifest.toml";
        fenwarp_test::write_file(manifest_, text);
        // Starts from an empty package so that lists and flags filled by an earlier read cannot
        // satisfy the checks of this one.
        package_ = ModPackage{};
        return ModPackageManager::read_manifest(manifest_, package_, error);
    }

    // The sentence after the "<path>: " prefix, or "OK".
    std::string outcome(const std::string& text) {
        // Turns success and failure into one string, so a table row can state either with a single
        // expected value.
        std::string error;
        if (read(text, &error)) return "OK";
        const std::string prefix = manifest_.string() + ": ";
        // rfind with position 0 asks whether the error starts with the prefix. If it does not, the
        // marker makes an exact comparison fail and shows the whole error, instead of cutting
        // characters off an unrelated sentence.
        if (error.rfind(prefix, 0) != 0) return "MISSING PREFIX: " + error;
        return error.substr(prefix.size());
    }

    fenwarp_test::TempDir dir_;
    std::filesystem::path manifest_;
    ModPackage package_;
};

// The digest of the text that read() writes to payload.bin, computed with the project's own
// function so that the overlay checksum passes. Changing the fixture text in one place only would
// turn the accepted overlay rows into checksum failures.
const std::string kPayloadSha = fingerprint_text("payload");

// One gate: content that is refused just below a version and accepted from that version on.
struct GateRow {
    // The first version that accepts the row, not the one that refuses it. It must be at least 2,
    // because the test also reads the row at version - 1 and format 0 is not supported.
    int version;
    std::string top;
    // Appended after kFeatures, so it may refer to f, g, n, m and b.
    std::string tables;
    // Expected at version - 1 only; at version the expected outcome is "OK".
    std::string message;
};

} // namespace

TEST_F(ManifestTest, FormatVersionGates) {
    // Stops before expected so that each row can supply a guard of the length it needs. The
    // address is a multiple of four, which the LUI/ORI encoding row requires.
    const std::string patch_head =
        "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80010000\n";
    // A row may use only content that its own version already allows, or the accepting half fails.
    // Content from older gates is fine: the resource overlay row declares size and sha256, which
    // need version 8, yet at version 9 it is refused for the overlay alone. In the same way the
    // last row's slider passes at 12, leaving only display_divisor to be refused.
    const std::vector<GateRow> rows = {
        {2, "",
         patch_head + "expected = \"00\"\nreplace_from = { option = \"n\", encoding = \"u8\" }\n",
         "replace_from requires format_version 2"},
        {3, "",
         "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection = "
         "\"nondecreasing\"\noptions = [\"n\", \"m\"]\n",
         "constraints require format_version 3"},
        {3, "",
         patch_head + "expected = \"" + kLuiOri +
             "\"\nreplace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\" }\n",
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {3, "",
         patch_head + "expected = \"00\"\nreplace_from = { option = \"n\", encoding = \"u8\", "
                      "omit_when_default = true }\n",
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {4, "", patch_head + "expected = \"0000\"\nfields = [{ offset = 1, replace = \"01\" }]\n",
         "sparse patch fields require format_version 4"},
        {4, "",
         patch_head +
             "expected = \"00\"\nreplace = \"01\"\nwhen_integer = { option = \"n\", op = \"lt\", "
             "value = 5 }\n",
         "when_integer requires format_version 4"},
        {4, "",
         "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"g\"\n",
         "requires_feature constraints require format_version 4"},
        {4, "",
         "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nfile = "
         "\"payload.bin\"\nsha256 = \"" +
             kPayloadSha +
             "\"\nwhen_feature = { package = \"other\", feature = \"x\", enabled = true }\n",
         "overlay when_feature requires format_version 4"},
        {5, "", "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n",
         "resources require format_version 5"},
        {5, "", "[[plugin]]\nfeature = \"f\"\nid = \"p\"\n", "plugins require format_version 5"},
        {6, "", "[[feature]]\nid = \"h\"\nname = \"H\"\nchannel = \"experimental\"\n",
         "per-feature channel requires format_version 6"},
        {7, "", "[[requirement]]\nfeature = \"f\"\npackage = \"other\"\nrequires_feature = \"x\"\n",
         "requirements require format_version 7"},
        {8, "",
         "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nsize = 10\nsha256 = \"" + kSha +
             "\"\n",
         "verified media requires format_version 8"},
        {9, "prepare = \"prep\"\n", "",
         "media preparation requires format_version 9 and a valid provider id"},
        {9, "", "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nhidden = true\n",
         "source bindings require format_version 9"},
        {10, "",
         "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nwhen_option = "
         "\"b\"\nwhen_value "
         "= \"true\"\n",
         "conditional resources require format_version 10"},
        {10, "",
         "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nsize = 30\nsha256 = \"" + kSha +
             "\"\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nresource = "
             "\"r\"\nsize = 10\nsha256 = \"" +
             kSha + "\"\nexpected_sha256 = \"" + kSha + "\"\n",
         "resource overlays require format_version 10"},
        {11, "", "[[feature]]\nid = \"h\"\nname = \"H\"\nvsync = \"off\"\n",
         "feature vsync requires format_version 11"},
        {11, "", "[[plugin]]\nfeature = \"g\"\nid = \"p\"\nnetplay = \"host_only\"\n",
         "plugin netplay = \"host_only\" requires format_version 11"},
        {12, "",
         "[[option]]\nfeature = \"g\"\nid = \"k\"\nlabel = \"K\"\ntype = \"binding\"\ndefault = "
         "\"none\"\n",
         "binding/slider options require format_version 12"},
        {13, "",
         "[[option]]\nfeature = \"g\"\nid = \"s\"\nlabel = \"S\"\ntype = \"integer\"\nslider = "
         "true\ndisplay_divisor = 10\nmin = 0\nmax = 100\ndefault = 0\n",
         "display_divisor requires a format-13 integer slider"},
    };
    // Reading every row on both sides of its gate catches a gate set too low as well as one set
    // too high. For the row with version 6, format 5 must give the channel sentence and format 6
    // must give "OK".
    for (const GateRow& row : rows) {
        Manifest manifest;
        manifest.top = row.top;
        // kFeatures is read at versions as low as 1 here, so it must not gain anything that has a
        // version gate.
        manifest.tables = kFeatures + row.tables;
        manifest.version = row.version - 1;
        EXPECT_EQ(outcome(manifest.text()), row.message) << "version " << row.version;
        // The same text with only the version raised. This proves that the refusal above came from
        // the gate and not from a mistake in the row's content.
        manifest.version = row.version;
        EXPECT_EQ(outcome(manifest.text()), "OK") << row.message;
    }
}

TEST_F(ManifestTest, IdentityChecks) {
    // The version rows sit just outside the accepted range on both sides: 0 and -1 below it, 14
    // above it. The row with version 99 and a bad channel expects the channel sentence, so it also
    // fixes the order of the checks: channel is looked at before the version range. "Declarative"
    // and conflict id "B" show that upper case is not accepted there.
    const struct {
        std::string top; // replaces the version line and adds top-level keys
        std::string message;
    } cases[] = {
        {"format_version = 0\n", "unsupported format_version"},
        {"format_version = 14\n", "unsupported format_version"},
        {"format_version = -1\n", "unsupported format_version"},
        {"format_version = 99\nchannel = \"beta\"\n",
         "channel must be stable, experimental or developer"},
        {"format_version = 1\nsource_url = \"ftp://x\"\n", "source URL must use http or https"},
        {"format_version = 1\nresolver = \"Declarative\"\n",
         "resolver must be declarative or builtin:<id>"},
        {"format_version = 1\nresolver = \"builtin:\"\n", "OK"},
        {"format_version = 1\nsave_compatibility = \"private\"\n",
         "save_compatibility must be shared or isolated"},
        {"format_version = 1\nconflicts = [\"a\", \"B\"]\n", "invalid conflict id"},
    };
    for (const auto& c : cases) {
        Manifest manifest;
        const std::string text = manifest.text();
        // Cuts the generated format_version line, up to and including its newline. Each row brings
        // its own version line, and leaving both in would make a duplicate key, which TOML rejects
        // before the identity checks run.
        const std::string body = text.substr(text.find('\n') + 1);
        // Top-level keys must come before the first table.
        const size_t table = body.find("[[target]]");
        EXPECT_EQ(outcome(c.top + body.substr(0, table) + body.substr(table)), c.message) << c.top;
    }
}

TEST_F(ManifestTest, VersionTextsThatCouldNameOtherFolders) {
    for (const char* version : {"1.0.0-x/../../../t", "1.0.0-a\\\\b", "1.0.0-a\\u0000"}) {
        Manifest manifest;
        manifest.identity =
            std::string("id = \"gate\"\nversion = \"") + version + "\"\nname = \"Gate\"\n";
        EXPECT_EQ(outcome(manifest.text()), "invalid semantic version") << version;
    }
    // The counterpart: a prerelease suffix with a hyphen and a dot is ordinary and must still
    // pass.
    Manifest ok;
    ok.identity = "id = \"gate\"\nversion = \"1.0.0-rc.1\"\nname = \"Gate\"\n";
    EXPECT_EQ(outcome(ok.text()), "OK");
}

// No feature table is given here, which is the only way to see the feature that the reader creates
// by itself.
TEST_F(ManifestTest, PackageDefaultsAndLegacyFeature) {
    Manifest manifest;
    // source_url comes before [[dependency]], otherwise it would become a key of the dependency.
    // Neither source_name nor the dependency version is given, so the checks below see the
    // defaults.
    manifest.top = "source_url = \"https://example.org\"\n[[dependency]]\nid = \"base\"\n";
    ASSERT_EQ(outcome(manifest.text()), "OK");
    EXPECT_EQ(package_.source_name, "Project page");
    ASSERT_EQ(package_.dependencies.size(), 1u);
    EXPECT_EQ(package_.dependencies[0].version, "*");
    // With no feature key at all, the reader makes one feature with id "legacy" and takes its name
    // from the package, here "Gate".
    ASSERT_EQ(package_.features.size(), 1u);
    EXPECT_TRUE(package_.features[0].legacy);
    EXPECT_EQ(package_.features[0].id, "legacy");
    EXPECT_EQ(package_.features[0].name, "Gate");
    EXPECT_EQ(package_.directory, manifest_.parent_path());
    EXPECT_EQ(package_.resolver, "declarative");

    Manifest no_target;
    no_target.target = "";
    EXPECT_EQ(outcome(no_target.text()), "package has no [[target]] entries");
    Manifest empty_game;
    // The disc digest is left out as well, and the sentence about game_id is still the one
    // reported.
    empty_game.target = "[[target]]\ngame_id = \"\"\n";
    EXPECT_EQ(outcome(empty_game.text()), "target game_id is empty");
    Manifest no_features;
    // An empty array is not the same as an absent key. The absent key above produced the legacy
    // feature, while a feature list that is present but empty is an error.
    no_features.top = "feature = []\n";
    EXPECT_EQ(outcome(no_features.text()), "package has no [[feature]] entries");
}

TEST_F(ManifestTest, TomlErrorsKeepThePathPrefix) {
    std::string error;
    // The array is never closed, so parsing itself fails before a field can be read. The path must
    // still lead the sentence. Only the prefix is compared, since the rest comes from the parser.
    EXPECT_FALSE(read("format_version = [\n", &error));
    EXPECT_EQ(error.rfind(manifest_.string() + ": ", 0), 0u) << error;
    Manifest conflicts;
    // A string where a list is expected. The test asks only for a refusal and does not fix the
    // wording.
    conflicts.top = "conflicts = \"a\"\n";
    EXPECT_NE(outcome(conflicts.text()), "OK");
}

// A literal string that is not UTF-8 made the TOML library read outside its buffers while it
// reported the error; the manifest is refused as text that is not UTF-8.
TEST_F(ManifestTest, TextThatIsNotUtf8IsRefused) {
    // Three kinds of bad bytes in three kinds of TOML string: 0xFF, which never occurs in UTF-8; a
    // three-byte sequence cut off after two bytes; and C0 AF, an overlong form of a slash.
    for (const char* name : {"'\xff'", "'''\xe2\x82'''", "\"\xc0\xaf\""}) {
        Manifest manifest;
        manifest.identity =
            std::string("id = \"gate\"\nversion = \"1.0.0\"\nname = ") + name + "\n";
        std::string error;
        EXPECT_FALSE(read(manifest.text(), &error)) << name;
        EXPECT_EQ(error.rfind(manifest_.string() + ": ", 0), 0u) << error;
    }
    Manifest accented;
    // The C++ literal is split after \xa2 because a hex escape takes in every hex digit that
    // follows. Joined up, the letters c and e would become part of the escape.
    accented.identity = "id = \"gate\"\nversion = \"1.0.0\"\nname = 'Gr\xc3\xa2"
                        "ce'\n";
    ASSERT_EQ(outcome(accented.text()), "OK");
    // The two bytes of the accented letter come back unchanged, so the UTF-8 check refuses bad
    // text without limiting names to ASCII.
    EXPECT_EQ(package_.name, "Gr\xc3\xa2"
                             "ce");
}

TEST_F(ManifestTest, OptionRules) {
    // Puts the option on feature g, where id "o" is free. Since body comes last, a row can add
    // keys to the option or open a nested [[option.choice]] after them.
    const auto option = [](const std::string& body) {
        return "[[option]]\nfeature = \"g\"\nid = \"o\"\nlabel = \"O\"\n" + body;
    };
    // Integer defaults must be reachable from min in whole steps: with min 0 and step 3, 9 passes
    // (three steps) but 10 is refused although it equals max. A step of 0 is refused too. A
    // decimal default is a quoted number within bounds, or the word "default". The disabled_by row
    // names n, which is an integer and belongs to f while the option belongs to g. Choice values
    // are compared with case, so "Fast" does not match "fast".
    const struct {
        std::string tables;
        std::string message;
    } cases[] = {
        {option("type = \"boolean\"\ndefault = true\n"), "OK"},
        {option("type = \"boolean\"\ndefault = \"yes\"\n"),
         "boolean default must be true or false"},
        {option("type = \"integer\"\nmin = 0\nmax = 10\nstep = 3\ndefault = 9\n"), "OK"},
        {option("type = \"integer\"\nmin = 0\nmax = 10\nstep = 3\ndefault = 10\n"),
         "invalid integer bounds/default"},
        {option("type = \"integer\"\nmin = 0\nmax = 10\nstep = 0\ndefault = 0\n"),
         "invalid integer bounds/default"},
        {option("type = \"decimal\"\nmin = 0\nmax = 2\ndefault = \"1.5\"\n"), "OK"},
        {option("type = \"decimal\"\nmin = 0\nmax = 2\ndefault = \"3\"\n"),
         "invalid decimal bounds/default"},
        {option("type = \"decimal\"\nmin = 0\nmax = 2\ndefault = \"default\"\n"), "OK"},
        {option("type = \"choice\"\ndefault = \"Fast\"\n[[option.choice]]\nvalue = \"fast\"\nlabel "
                "= \"Fast\"\n"),
         "choice default is not declared"},
        {option("type = \"binding\"\ndefault = \"wheel:up\"\n"), "invalid input binding default"},
        {option("type = \"binding\"\nallow_wheel = true\ndefault = \"wheel:up\"\n"), "OK"},
        {option("type = \"integer\"\nallow_wheel = true\nmin = 0\nmax = 1\ndefault = 0\n"),
         "allow_wheel requires a binding option"},
        {option("type = \"boolean\"\nslider = true\n"), "slider requires an integer option"},
        {option(
             "type = \"integer\"\nslider = true\ndisplay_divisor = 20\nmin = 0\nmax = 1\ndefault "
             "= 0\n"),
         "display_divisor must be a power of ten from 1 to 1000000"},
        {option("type = \"text\"\n"), "unknown option type"},
        {"[[option]]\nfeature = \"zz\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n",
         "option references unknown feature"},
        {option("type = \"boolean\"\n") + option("type = \"boolean\"\n"),
         "invalid or duplicate option id"},
        {option("type = \"boolean\"\ndisabled_by = \"o\"\n"),
         "option disabled_by references itself"},
        {option("type = \"boolean\"\ndisabled_by = \"n\"\n"),
         "option disabled_by must name a boolean option in the same feature"},
        {"[[feature]]\nid = \"f\"\nname = \"again\"\n", "invalid or duplicate feature id"},
        {"[[feature]]\nid = \"h\"\nname = \"\"\n", "feature name is empty"},
        {"[[feature]]\nid = \"h\"\nname = \"H\"\nvsync = \"on\"\n",
         "feature vsync must be \"off\""},
    };
    for (const auto& c : cases) {
        Manifest manifest;
        // kFeatures comes first so that rows can collide with it on purpose, as the second
        // [[feature]] with id "f" does.
        manifest.tables = kFeatures + c.tables;
        EXPECT_EQ(outcome(manifest.text()), c.message) << c.tables;
    }
    Manifest manifest;
    // An unquoted TOML boolean is accepted, but default_value holds the string "false" afterwards.
    // Only the quoted form is checked against "true" and "false", as the "yes" row above shows.
    manifest.tables = kFeatures + option("type = \"boolean\"\ndefault = true\n");
    ASSERT_EQ(outcome(manifest.text()), "OK");
    // back() is the option added by this test because it is the last one in the manifest.
    EXPECT_EQ(package_.options.back().default_value, "false");
}

TEST_F(ManifestTest, Conditions) {
    // A complete patch that would be accepted without a condition. The condition goes at the end,
    // where its keys still belong to the [[patch]] table.
    const auto patch = [](const std::string& when) {
        return "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0\nexpected = "
               "\"00\"\nreplace = \"01\"\n" +
               when;
    };
    // A condition can be written as the when_option/when_value pair, as a when table, or both.
    // Both may name the same option if they agree: n = "1" twice is fine, "1" against "2" is a
    // conflict. Values are strings even for integer options, and they must be valid for the
    // option, so "maybe" is refused for boolean b.
    const struct {
        std::string when;
        std::string message;
    } cases[] = {
        {"when_option = \"b\"\n", "patch condition requires both when_option and when_value"},
        {"when_option = \"n\"\nwhen_value = \"1\"\nwhen = { n = \"1\" }\n", "OK"},
        {"when_option = \"n\"\nwhen_value = \"1\"\nwhen = { n = \"2\" }\n",
         "patch has conflicting conditions for n"},
        {"when = { zz = \"1\" }\n", "patch references unknown option"},
        {"when = { b = \"maybe\" }\n", "patch condition has invalid option value"},
    };
    for (const auto& c : cases) {
        Manifest manifest;
        manifest.tables = kFeatures + patch(c.when);
        EXPECT_EQ(outcome(manifest.text()), c.message) << c.when;
    }
    Manifest manifest;
    // n is written first on purpose: the single when_option pair below nevertheless reports b,
    // while conditions keeps both entries. Code that reads only the pair would miss the condition
    // on n.
    manifest.tables = kFeatures + patch("when = { n = \"3\", b = \"true\" }\n");
    ASSERT_EQ(outcome(manifest.text()), "OK");
    EXPECT_EQ(package_.patches[0].when_option, "b");
    EXPECT_EQ(package_.patches[0].when_value, "true");
    EXPECT_EQ(package_.patches[0].conditions.size(), 2u);
}

TEST_F(ManifestTest, PatchChecks) {
    // Opens the patch on feature f, which owns the options n, m and b that the dynamic rows refer
    // to. The target and position are left to the row because they decide which checks apply.
    const auto patch = [](const std::string& body) {
        return "[[patch]]\nfeature = \"f\"\n" + body;
    };
    // Shared by the rows that work in raw sectors of 2352 bytes. A three-byte patch at 2349 ends
    // exactly at 2352 and passes, while one at 2350 would end at 2353. The "disc" target has the
    // same limit, and disc_user counts 2048-byte sectors, so 2046 plus 3 crosses.
    const std::string disc = "target = \"disc_raw\"\n";
    // The address rows sit on the end of the 32-bit space: four bytes at 0xFFFFFFFC end exactly at
    // 2^32 and pass, five bytes do not, and 4294967296 is 2^32 itself. The large disc offset is
    // 2^32 times 2352, so its sector number is the first that no longer fits in 32 bits.
    const struct {
        // In the rows for the LUI/ORI encoding, the guard must load and complete one register.
        // kLuiOri uses r8 throughout. The first bad guard has ORI write r0 instead of r8, and the
        // second has LUI load r0 while ORI reads r8. Address 0x80010002 fails because it is not a
        // multiple of four.
        std::string body;
        // Dynamic values are checked over the option's whole range when the manifest is read, not
        // when a value is picked. With n up to 10 and addend 250 the result can reach 260, which
        // does not fit u8. A u16le value needs two bytes, so a one-byte guard is too short.
        std::string message;
    } cases[] = {
        {disc + "offset = 2349\nexpected = \"000000\"\nreplace = \"010101\"\n", "OK"},
        {disc + "offset = 2350\nexpected = \"000000\"\nreplace = \"010101\"\n",
         "disc patch may not cross a sector boundary"},
        {"target = \"disc\"\noffset = 2350\nexpected = \"000000\"\nreplace = \"010101\"\n",
         "disc patch may not cross a sector boundary"},
        {"target = \"disc_user\"\noffset = 2046\nexpected = \"000000\"\nreplace = \"010101\"\n",
         "disc patch may not cross a sector boundary"},
        {"target = \"main_exe\"\naddress = 0xFFFFFFFC\nexpected = \"00000000\"\nreplace = "
         "\"01010101\"\n",
         "OK"},
        {"target = \"main_exe\"\naddress = 0xFFFFFFFC\nexpected = \"0000000000\"\nreplace = "
         "\"0101010101\"\n",
         "main_exe patch exceeds 32-bit guest address space"},
        {"target = \"main_exe\"\naddress = 4294967296\nexpected = \"00\"\nreplace = \"01\"\n",
         "main_exe patch exceeds 32-bit guest address space"},
        {disc + "offset = 10101763080192\nexpected = \"00\"\nreplace = \"01\"\n",
         "disc patch LBA exceeds runtime index range"},
        {"target = \"main_exe\"\naddress = 0\nexpected = \"zz\"\nreplace = \"01\"\n",
         "patch expected must be non-empty hex"},
        {"target = \"main_exe\"\naddress = 0\nexpected = \"ABC\"\nreplace = \"01\"\n",
         "patch expected must be non-empty hex"},
        {"target = \"main_exe\"\naddress = 0\nexpected = \"  \"\nreplace = \"01\"\n",
         "patch expected must be non-empty hex"},
        {"target = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"0101\"\n",
         "patch expected/replace must be equal-length non-empty hex"},
        {"target = \"main_exe\"\naddress = 0\nexpected = \"00\"\n",
         "patch requires exactly one of replace, replace_from, or fields"},
        {"target = \"ram\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\n",
         "patch target must be main_exe, disc_raw, or disc_user"},
        {"target = \"main_exe\"\naddress = -4\nexpected = \"00\"\nreplace = \"01\"\n",
         "patch address is negative"},
        {"target = \"main_exe\"\naddress = 0x80010000\nexpected = \"0000083C00000035\"\n"
         "replace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\" }\n",
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {"target = \"main_exe\"\naddress = 0x80010000\nexpected = \"0000003C00000035\"\n"
         "replace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\" }\n",
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {"target = \"main_exe\"\naddress = 0x80010002\nexpected = \"" + kLuiOri +
             "\"\nreplace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\" }\n",
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at "
         "offset zero without an addend"},
        {"target = \"main_exe\"\naddress = 0x80010000\nexpected = \"" + kLuiOri +
             "\"\nreplace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\" }\n",
         "OK"},
        {"target = \"main_exe\"\naddress = 0\nexpected = \"00\"\n"
         "replace_from = { option = \"n\", encoding = \"u8\", addend = 250 }\n",
         "replace_from option range/addend does not fit encoding"},
        {"target = \"main_exe\"\naddress = 0\nexpected = \"00\"\n"
         "replace_from = { option = \"n\", encoding = \"u16le\" }\n",
         "replace_from value exceeds expected byte range"},
        {"target = \"main_exe\"\naddress = 0\nexpected = \"00\"\n"
         "replace_from = { option = \"n\", encoding = \"u8\", extra = 1 }\n",
         "replace_from has unknown field: extra"},
        {"target = \"main_exe\"\naddress = 0\nexpected = \"00\"\n"
         "replace_from = { option = \"b\", encoding = \"u8\" }\n",
         "replace_from must reference a same-feature integer option"},
        {"target = \"main_exe\"\naddress = 0\nexpected = \"00\"\n"
         "replace_from = { option = \"n\", encoding = \"u24\" }\n",
         "replace_from encoding is unsupported"},
        {"target = \"main_exe\"\naddress = 0x80010000\nexpected = \"" + kLuiOri +
             "\"\nfields = [{ option = \"n\", encoding = \"mips_lui_ori_u32\" }, { offset = 2, "
             "option = \"m\", encoding = \"u16le\" }]\n",
         "OK"},
        {"target = \"main_exe\"\naddress = 0x80010000\nexpected = \"" + kLuiOri +
             "\"\nfields = [{ option = \"n\", encoding = \"mips_lui_ori_u32\" }, { offset = 1, "
             "option = \"m\", encoding = \"u16le\" }]\n",
         "sparse patch fields overlap"},
        {"target = \"main_exe\"\naddress = 0\nexpected = \"0000\"\n"
         "fields = [{ replace = \"01\", addend = 1 }]\n",
         "sparse patch field requires exactly one of literal replace or option encoding"},
        {"target = \"main_exe\"\naddress = 0\nexpected = \"0000\"\nfields = [{ encoding = \"u8\" "
         "}]\n",
         "sparse dynamic field requires option and encoding"},
        {"target = \"main_exe\"\naddress = 0\nexpected = \"0000\"\nfields = []\n",
         "sparse patch fields must not be empty"},
        {"target = \"main_exe\"\naddress = 0\nexpected = \"0000\"\n"
         "fields = [{ offset = 1, replace = \"0101\" }]\n",
         "sparse patch field exceeds expected guard"},
        {"target = \"main_exe\"\naddress = 0\nexpected = \"0000\"\n"
         "fields = [{ offset = \"x\", replace = \"01\" }]\n",
         "OK"},
        {"target = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\n"
         "when_integer = { option = \"m\", op = \"eq\", value = 11 }\n",
         "when_integer value is outside option bounds"},
        {"target = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\n"
         "when_integer = { option = \"m\", op = \"like\", value = 1 }\n",
         "when_integer op must be eq, ne, lt, le, gt, or ge"},
    };
    // Field overlap is judged by the bytes that change. The LUI/ORI pair writes only the two
    // immediates, bytes 0-1 and 4-5 of the eight. A u16le field at offset 2 covers bytes 2-3 and
    // passes, while at offset 1 it covers bytes 1-2 and hits the first immediate. A literal of two
    // bytes at offset 1 ends at 3, past a two-byte guard.
    for (const auto& c : cases) {
        Manifest manifest;
        manifest.tables = kFeatures + patch(c.body);
        EXPECT_EQ(outcome(manifest.text()), c.message) << c.body;
    }
}

TEST_F(ManifestTest, WhenIntegerEqualityNeedsASelectableValue) {
    // Needs an option with a step, which the options in kFeatures do not have. Here s can be 0, 5,
    // 10, 15 or 20. The text ends inside the [[patch]] table, so the when_integer line appended
    // below becomes a key of that patch.
    const std::string tables = kFeatures + R"(
[[option]]
feature = "g"
id = "s"
label = "S"
type = "integer"
min = 0
max = 20
step = 5
default = 0
[[patch]]
feature = "g"
target = "main_exe"
address = 0
expected = "00"
replace = "01"
)";
    Manifest eq;
    // 7 lies within 0 to 20 but no step lands on it, so an equality test could never be true and
    // the reader refuses it.
    eq.tables = tables + "when_integer = { option = \"s\", op = \"eq\", value = 7 }\n";
    EXPECT_EQ(outcome(eq.text()), "when_integer equality value is not selectable");
    Manifest lt;
    // The same 7 is allowed with lt, because it still divides the selectable values: 0 and 5 are
    // below it, 10 and up are not.
    lt.tables = tables + "when_integer = { option = \"s\", op = \"lt\", value = 7 }\n";
    EXPECT_EQ(outcome(lt.text()), "OK");
    EXPECT_TRUE(package_.patches[0].has_when_integer);
    EXPECT_EQ(package_.patches[0].when_integer_op, ModIntegerPredicateOp::lt);
}

TEST_F(ManifestTest, PathSafety) {
    // The path is put in single quotes, which TOML takes literally. In double quotes the
    // backslashes of the test paths would be read as escapes and the path rule would not see them.
    const auto overlay = [](const std::string& file) {
        return kFeatures +
               "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nfile = '" + file +
               "'\nsha256 = \"" + kPayloadSha + "\"\n";
    };
    // A resource default follows the same path rule as an overlay file but reports it in its own
    // sentence, so it is tested separately.
    const auto resource = [](const std::string& path) {
        return kFeatures + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\ndefault = '" +
               path + "'\n";
    };
    // Leaves out kFeatures because a derived disc is refused in a package that declares features.
    // With them, even the good path below could not pass.
    const auto derived = [](const std::string& path) {
        return "[[derived_disc]]\npatch = '" + path + "'\npatch_sha256 = \"" + kSha +
               "\"\noutput_size = 10\noutput_sha256 = \"" + kSha + "\"\n";
    };
    // The paths climb out of the package, start at a root, name a drive, climb out with
    // backslashes after entering sub, or end in a separator. The Windows forms are expected to
    // fail on every platform, so a package is judged alike wherever it is read.
    for (const std::string bad : {"../payload.bin", "/payload.bin", "\\payload.bin",
                                  "C:payload.bin", "sub\\..\\..\\payload.bin", "sub/"}) {
        Manifest m;
        m.tables = overlay(bad);
        EXPECT_EQ(outcome(m.text()), "overlay file path is unsafe") << bad;
        m.tables = resource(bad);
        EXPECT_EQ(outcome(m.text()),
                  "resource default must be a safe package-relative file or folder")
            << bad;
        m.tables = derived(bad);
        EXPECT_EQ(outcome(m.text()), "derived_disc patch path is unsafe") << bad;
    }

    Manifest m;
    // A backslash inside the package is allowed and acts as a separator, which is why the expected
    // path below is built from the separate parts.
    m.tables = overlay("sub\\payload.bin");
    ASSERT_EQ(outcome(m.text()), "OK");
    EXPECT_EQ(package_.overlays[0].file, manifest_.parent_path() / "sub" / "payload.bin");
    // The table gives no size, so the 7 is taken from the payload file itself.
    EXPECT_EQ(package_.overlays[0].size, 7);
    m.tables = resource("sub\\payload.bin");
    ASSERT_EQ(outcome(m.text()), "OK");
    // Unlike the overlay file, the default is kept as written: relative and with its backslash.
    // Code that uses it has to resolve it against the package folder.
    EXPECT_EQ(package_.resources[0].default_path, "sub\\payload.bin");
    m.tables = derived("sub\\patch.vcdiff");
    ASSERT_EQ(outcome(m.text()), "OK");
    EXPECT_EQ(package_.derived_discs[0].patch, manifest_.parent_path() / "sub" / "patch.vcdiff");
}

TEST_F(ManifestTest, OverlayRules) {
    // Leaves target and source to the row, so that a bad target or a missing source can be tried.
    const auto overlay = [](const std::string& body) {
        return kFeatures + "[[overlay]]\nfeature = \"f\"\noffset = 0\n" + body;
    };
    const std::string file = "target = \"disc_raw\"\nfile = \"payload.bin\"\n";
    // Declares 30 bytes of media with a digest but no file in the package. That total is what the
    // slices below are measured against.
    const std::string resource = "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nsize = "
                                 "30\nsha256 = \"" +
                                 kSha + "\"\n";
    // Builds an overlay that takes size bytes of the resource from resource_offset on. kSha is
    // enough for the digests, since there is no package file to hash while the manifest is read. A
    // slice at 10 with 20 bytes ends at 30 and passes; with 21 it ends at 31 and is out of bounds.
    const auto slice = [&](int offset, int size) {
        return resource +
               "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\n"
               "resource = \"r\"\nresource_offset = " +
               std::to_string(offset) + "\nsize = " + std::to_string(size) + "\nsha256 = \"" +
               kSha + "\"\nexpected_sha256 = \"" + kSha + "\"\n";
    };
    // The digest rows separate form from content. Upper case or 63 characters fail the form check,
    // while kSha has a good form and gets as far as the comparison with the payload.
    const struct {
        std::string tables;
        std::string message;
    } cases[] = {
        {overlay("target = \"disc\"\nfile = \"payload.bin\"\nsha256 = \"" + kPayloadSha + "\"\n"),
         "overlay target must be disc_raw or disc_user"},
        {overlay(file + "sha256 = \"" + std::string(64, 'A') + "\"\n"),
         "overlay hashes must be lowercase SHA-256"},
        {overlay(file + "sha256 = \"" + kPayloadSha + "\"\nexpected_sha256 = \"" +
                 std::string(63, 'a') + "\"\n"),
         "overlay hashes must be lowercase SHA-256"},
        {overlay(file + "sha256 = \"" + kSha + "\"\n"), "overlay payload checksum failed"},
        {overlay(file + "sha256 = \"" + kPayloadSha + "\"\nsize = 99\n"), "OK"},
        {overlay("target = \"disc_raw\"\nfile = \"missing.bin\"\nsha256 = \"" + kSha + "\"\n"),
         "cannot open "},
        {overlay("target = \"disc_raw\"\nsha256 = \"" + kSha + "\"\n"),
         "overlay requires exactly one file or resource"},
        {kFeatures + slice(10, 20), "OK"},
        {kFeatures + slice(10, 21), "overlay resource slice is out of bounds"},
        {overlay(file + "sha256 = \"" + kPayloadSha +
                 "\"\nwhen_feature = { package = \"a\", "
                 "feature = \"b\", enabled = true, extra = 1 }\n"),
         "overlay when_feature has unknown field: extra"},
    };
    for (const auto& c : cases) {
        Manifest m;
        m.tables = c.tables;
        const std::string result = outcome(m.text());
        // The rest of this sentence depends on the file that could not be opened, so only its
        // start is compared. The row's message doubles as the marker for this case, and the two
        // strings must stay the same.
        if (c.message == "cannot open ")
            EXPECT_EQ(result.rfind("cannot open ", 0), 0u) << result;
        else
            EXPECT_EQ(result, c.message) << c.tables;
    }

    // A target known only by its game id. The overlay itself is valid, so the refusal comes from
    // the missing disc digest alone.
    Manifest no_digest;
    no_digest.target = "[[target]]\ngame_id = \"SLUS-00000\"\n";
    no_digest.tables = overlay(file + "sha256 = \"" + kPayloadSha + "\"\n");
    EXPECT_EQ(outcome(no_digest.text()),
              "feature disc overlays require an exact disc_sha256 on every [[target]]");
    // The digest is required for disc overlays, not in general: a main_exe patch carries its own
    // expected bytes and is accepted without it.
    no_digest.tables = kFeatures + "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = "
                                   "0\nexpected = \"00\"\nreplace = \"01\"\n";
    EXPECT_EQ(outcome(no_digest.text()), "OK");

    // Written before the read, because the reader opens the payload while it reads the manifest.
    // The digest given for it is wrong as well, so the sentence below also shows that emptiness is
    // reported before the checksum.
    fenwarp_test::write_file(dir_.path() / "pkg" / "empty.bin", "");
    Manifest empty;
    empty.tables =
        overlay("target = \"disc_raw\"\nfile = \"empty.bin\"\nsha256 = \"" + kSha + "\"\n");
    // read() rewrites the fixtures but leaves other files alone.
    EXPECT_EQ(outcome(empty.text()), "overlay payload is empty");
}

TEST_F(ManifestTest, ResourceRules) {
    // body ends the resource table. A row that adds a second resource passes an empty body and
    // opens a new table after it, as the duplicate id row does.
    const auto res = [](const std::string& body) {
        return kFeatures + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n" + body;
    };
    // Only half of a media identity: it needs a size beside it.
    const std::string sha = "sha256 = \"" + kSha + "\"\n";
    // The size limit depends on the format: psx-mode2 takes 1051200000 bytes and refuses one more,
    // while a resource with no format given is already refused at 536870913, one above 2^29. A
    // folder cannot have a size and digest at all. shared_source needs input_only, and input_only
    // in turn needs a package with a preparer, so those two rows fail for want of the next piece.
    const struct {
        std::string tables;
        std::string message;
    } cases[] = {
        {res("format = \"psx-mode2\"\nsize = 1051200000\n" + sha), "OK"},
        {res("format = \"psx-mode2\"\nsize = 1051200001\n" + sha),
         "invalid verified media identity or format"},
        {res("size = 536870913\n" + sha), "invalid verified media identity or format"},
        {res("format = \"folder\"\nsize = 1\n" + sha), "invalid verified media identity or format"},
        {res("size = 1\nsha256 = \"" + std::string(64, 'A') + "\"\n"),
         "invalid verified media identity or format"},
        {res("format = \"psx-disc\"\nsize = 1\n" + sha + "default = \"x\"\n"),
         "resource default must be a safe package-relative file or folder"},
        {res("shared_source = \"disc\"\n"),
         "shared_source requires an input resource and valid id"},
        {res("input_only = true\n"), "source inputs require a trusted preparer"},
        {res("format = \"zip\"\n"), "unsupported resource format"},
        {kFeatures + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"\"\n",
         "resource label is empty"},
        {kFeatures + "[[resource]]\nfeature = \"zz\"\nid = \"r\"\nlabel = \"R\"\n",
         "resource references unknown feature"},
        {res("") + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n",
         "invalid or duplicate resource id"},
    };
    for (const auto& c : cases) {
        Manifest m;
        m.tables = c.tables;
        EXPECT_EQ(outcome(m.text()), c.message) << c.tables;
    }
    // A digest without a size has to be refused, but the wording is left open.
    Manifest missing_size;
    missing_size.tables = res(sha);
    EXPECT_NE(outcome(missing_size.text()), "OK");

    // The accepted form of the two refused rows above: the top-level prepare key permits
    // input_only, and input_only permits shared_source.
    Manifest prepared;
    prepared.top = "prepare = \"prep\"\n";
    prepared.tables = res("input_only = true\nshared_source = \"disc\"\nrequired = true\n");
    ASSERT_EQ(outcome(prepared.text()), "OK");
    EXPECT_TRUE(package_.resources[0].input_only);
    EXPECT_EQ(package_.resources[0].shared_source, "disc");
}

TEST_F(ManifestTest, ConstraintAndRequirementRules) {
    // Adds a third integer c with default 3 to feature f, so the defaults are n = 0, m = 5 and c =
    // 3. The list is inserted as raw TOML, which lets a row choose both the members and their
    // order.
    const auto ordered = [](const std::string& options) {
        return kFeatures + R"(
[[option]]
feature = "f"
id = "c"
label = "C"
type = "integer"
min = 0
max = 10
default = 3
[[constraint]]
feature = "f"
kind = "ordered_integer"
direction = "nondecreasing"
options = )" + options +
               "\n";
    };
    // The owning feature is fixed to f, and the row supplies the package and the rest of the
    // table.
    const auto requirement = [](const std::string& body) {
        return kFeatures + "[[requirement]]\nfeature = \"f\"\n" + body;
    };
    // The defaults themselves must satisfy an ordering. For n, m, c the reader finds 0 <= 5 but
    // then 5 <= 3 fails, and the sentence names the option labels M and C, not the ids. For n, c
    // it finds 0 <= 3 and accepts. An option condition on a required feature needs both its name
    // and its value, and "1" is not a value of boolean b.
    const struct {
        std::string tables;
        std::string message;
    } cases[] = {
        {ordered("[\"n\", \"m\", \"c\"]"),
         "constraint defaults are invalid: M must be less than or "
         "equal to C"},
        {ordered("[\"n\"]"), "ordered_integer requires at least two options"},
        {ordered("[\"n\", \"b\"]"), "ordered_integer must reference same-feature integer options"},
        {ordered("[\"n\", \"n\"]"), "ordered_integer contains a duplicate option"},
        {ordered("[\"n\", \"c\"]"), "OK"},
        {kFeatures + "[[constraint]]\nfeature = \"f\"\nkind = \"exclusive\"\n",
         "unknown constraint kind"},
        {kFeatures + "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\n"
                     "requires_feature = \"f\"\nrequires_option = \"b\"\n",
         "requires_feature option constraint requires both requires_option and requires_value"},
        {kFeatures + "[[constraint]]\nfeature = \"g\"\nkind = \"requires_feature\"\n"
                     "requires_feature = \"f\"\nrequires_option = \"b\"\nrequires_value = \"1\"\n",
         "requires_feature references invalid option value"},
        {requirement("package = \"gate\"\nrequires_feature = \"x\"\n"),
         "requirement names its own package; use a requires_feature [[constraint]] instead"},
        {requirement("package = \"other\"\nrequires_feature = \"x\"\nnotes = \"n\"\n"),
         "requirement has unknown field: notes"},
        {requirement("package = \"other\"\nrequires_feature = \"x\"\nversion = \"\"\n"),
         "requirement version is empty"},
        {requirement("package = \"Other\"\nrequires_feature = \"x\"\n"),
         "requirement references an invalid id"},
    };
    for (const auto& c : cases) {
        Manifest m;
        m.tables = c.tables;
        EXPECT_EQ(outcome(m.text()), c.message) << c.tables;
    }
    // Without a [[feature]] table the reader creates the feature "legacy", but a requirement may
    // not attach to it even when it uses that exact id.
    Manifest legacy;
    legacy.tables =
        "[[requirement]]\nfeature = \"legacy\"\npackage = \"a\"\nrequires_feature = \"b\"\n";
    EXPECT_EQ(outcome(legacy.text()), "requirements require explicit [[feature]] ownership");
}

TEST_F(ManifestTest, PluginsAndHostOnlyRule) {
    // A feature with a host_only plugin may not contribute anything that the other side would also
    // need. The rows add one more item to the same feature g to see which kinds are tolerated.
    const std::string host = "[[plugin]]\nfeature = \"g\"\nid = \"p\"\nnetplay = \"host_only\"\n";
    // A patch is refused, and so is a plugin with no netplay value, since leaving it out does not
    // count as host_only. A resource passes because it is a local file.
    const struct {
        std::string tables;
        std::string message;
    } cases[] = {
        {host + "[[patch]]\nfeature = \"g\"\ntarget = \"main_exe\"\naddress = 0\nexpected = "
                "\"00\"\nreplace = \"01\"\n",
         "feature g: a netplay = \"host_only\" plugin's feature may contribute only host_only "
         "plugins and local files"},
        {host + "[[plugin]]\nfeature = \"g\"\nid = \"q\"\n",
         "feature g: a netplay = \"host_only\" plugin's feature may contribute only host_only "
         "plugins and local files"},
        {host + "[[resource]]\nfeature = \"g\"\nid = \"r\"\nlabel = \"R\"\n", "OK"},
        {"[[plugin]]\nfeature = \"g\"\nid = \"p\"\nnetplay = \"spectator\"\n",
         "plugin netplay must be \"local_view\", \"input\", \"host_output\" or \"host_only\""},
        {"[[plugin]]\nfeature = \"g\"\nid = \"P\"\n", "invalid plugin id"},
    };
    for (const auto& c : cases) {
        Manifest m;
        m.tables = kFeatures + c.tables;
        EXPECT_EQ(outcome(m.text()), c.message) << c.tables;
    }
    Manifest ok;
    // The plain plugin sits in f this time. The rule works per feature, so it does not clash with
    // the host_only plugin in g.
    ok.tables = kFeatures + host + "[[plugin]]\nfeature = \"f\"\nid = \"q\"\n";
    ASSERT_EQ(outcome(ok.text()), "OK");
    // The flag is set on the feature as well as on its plugin, so code that looks at features need
    // not search their plugins.
    EXPECT_TRUE(package_.features[1].host_only);
    EXPECT_FALSE(package_.features[0].host_only);
    EXPECT_TRUE(package_.plugins[0].netplay_host_only);
    // A plugin that states no netplay value gets none of the four flags, so it must be told apart
    // by their absence.
    const ModPlugin& plain = package_.plugins[1];
    EXPECT_FALSE(plain.netplay_local_view || plain.netplay_input || plain.netplay_host_output ||
                 plain.netplay_host_only);
    // The second plugin in the manifest has order 1, although it belongs to a different feature
    // from the first.
    EXPECT_EQ(plain.order, 1);

    Manifest legacy;
    // As with requirements, naming the id "legacy" does not make the implied feature a valid owner
    // for a plugin.
    legacy.tables = "[[plugin]]\nfeature = \"legacy\"\nid = \"p\"\n";
    EXPECT_EQ(outcome(legacy.text()), "plugins require explicit [[feature]] ownership");
}

TEST_F(ManifestTest, DerivedDiscRules) {
    // The digests come first and body last, so a row can add keys such as kind to the same table.
    // No features are declared here, because this table is accepted only in packages without them.
    const auto derived = [](const std::string& body) {
        return "[[derived_disc]]\npatch_sha256 = \"" + kSha + "\"\noutput_sha256 = \"" + kSha +
               "\"\n" + body;
    };
    // "sub" is a folder that read() creates. It passes the path rule but is not a file, so it is
    // reported as a missing asset. The last row repeats a valid table together with kFeatures, so
    // the features are the only reason for its refusal.
    const struct {
        std::string tables;
        std::string message;
    } cases[] = {
        {derived("patch = \"sub\"\noutput_size = 1\n"), "derived_disc patch asset is missing: sub"},
        {derived("patch = \"patch.vcdiff\"\noutput_size = 0\n"),
         "derived_disc output_size must be positive"},
        {derived("patch = \"patch.vcdiff\"\noutput_size = 1\nkind = 5\n"), "OK"},
        {derived("patch = \"patch.vcdiff\"\noutput_size = 1\nkind = \"bsdiff\"\n"),
         "derived_disc kind must be vcdiff"},
        {kFeatures + derived("patch = \"patch.vcdiff\"\noutput_size = 1\n"),
         "derived_disc is a legacy conversion artifact and may not be used by feature-style "
         "packages"},
    };
    for (const auto& c : cases) {
        Manifest m;
        m.tables = c.tables;
        EXPECT_EQ(outcome(m.text()), c.message) << c.tables;
    }
}
