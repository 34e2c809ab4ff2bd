// Package archives: the ZIP reader's refusals, unpacking, publication into the installed root,
// and removal of installed versions.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>

#include "mods/mod_package_manager.h"
#include "mods_test_packages.h"
#include "mods_zip_writer.h"
#include "support/test_support_files.h"

using namespace mods_test;
namespace fs = std::filesystem;

namespace {

// Large enough sizes are built from this without overflow: 200 * kMiB is 209,715,200, and the sum
// of two such sizes still fits in 32 bits.
constexpr uint32_t kMiB = 1024 * 1024;

// The text ends inside the [[target]] table with a newline, so a caller can append further tables
// to it, as the [[derived_disc]] test does.
std::string manifest(const std::string& id = "pkg", const std::string& version = "1.0.0") {
    return "format_version = 6\nid = \"" + id + "\"\nversion = \"" + version +
           "\"\nname = \"Package\"\n[[target]]\ngame_id = \"*\"\n";
}

// Tests patch these entries by index, so the order is fixed: 0 is the manifest, 1 a folder, 2 a
// stored file and 3 a deflated file. The last argument of text_entry chooses deflate. Appended
// entries start at index 4.
ZipFixture good_archive() {
    ZipFixture zip;
    zip.entries.push_back(text_entry("manifest.toml", manifest(), true));
    zip.entries.push_back(text_entry("data/", ""));
    zip.entries.push_back(text_entry("data.bin", "stored payload"));
    zip.entries.push_back(text_entry("data/deep/text.txt", std::string(5000, 'z'), true));
    return zip;
}

// Every path below the folder, relative, sorted.
std::vector<std::string> tree(const fs::path& folder) {
    std::vector<std::string> out;
    // A missing folder counts as empty, so the checks on .staging hold whether the manager removed
    // that folder or just its contents.
    if (!fs::exists(folder)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        out.push_back(fs::relative(entry.path(), folder).generic_string());
    // Directory iteration has no defined order, so the list is sorted to make it comparable with a
    // literal one.
    std::sort(out.begin(), out.end());
    return out;
}

// Each test gets a fresh temporary folder and a manager whose root below it does not exist yet.
// The archive is written beside that root, so whatever appears under the root comes from the
// manager or from explicit setup.
class ArchiveTest : public ::testing::Test {
  protected:
    // The file name is the same on each call, so a later archive replaces the earlier one and a
    // path returned before then names the new bytes.
    fs::path write_archive(const std::vector<uint8_t>& bytes) {
        const fs::path path = dir_ / "archive.psxmod";
        fenwarp_test::write_bytes(path, bytes);
        return path;
    }
    // For tests that care about the result and the message; the reported id and version are
    // dropped.
    bool install(const std::vector<uint8_t>& bytes, std::string& error) {
        std::string id;
        std::string version;
        return manager_.install_archive(write_archive(bytes), &id, &version, &error);
    }

    // Must stay declared before manager_, whose initializer uses it. Members are destroyed in
    // reverse, so the manager goes before its folder does.
    fenwarp_test::TempDir dir_{"mod-archive"};
    ModPackageManager manager_{dir_ / "root"};
};

} // namespace

TEST_F(ArchiveTest, InstallPublishesUnderIdAndVersion) {
    ZipFixture zip = good_archive();
    // An id and version that differ from the defaults, and from the archive's file name, show that
    // the published folder is named from the manifest.
    zip.entries[0] = text_entry("manifest.toml", manifest("other-id", "2.1.0"), true);
    std::string id;
    std::string version;
    std::string error;
    ASSERT_TRUE(manager_.install_archive(write_archive(zip.bytes()), &id, &version, &error))
        << error;
    EXPECT_EQ(id, "other-id");
    EXPECT_EQ(version, "2.1.0");
    const fs::path installed = dir_ / "root" / "installed" / "other-id" / "2.1.0";
    // Folders are listed as well as files. "data.bin" sorts before "data/deep" because '.' is 0x2E
    // and '/' is 0x2F.
    EXPECT_EQ(tree(installed), (std::vector<std::string>{"data", "data.bin", "data/deep",
                                                         "data/deep/text.txt", "manifest.toml"}));
    EXPECT_EQ(fenwarp_test::read_file(installed / "data.bin"), "stored payload");
    EXPECT_EQ(fenwarp_test::read_file(installed / "data/deep/text.txt"), std::string(5000, 'z'));
    // The install itself enters the package in the catalog, with no reload in between. The
    // recorded directory has to be the published folder and not the staging one.
    const ModPackage& package = manager_.catalog.at("other-id").at("2.1.0");
    EXPECT_EQ(package.directory, installed);
    EXPECT_EQ(package.origin, ModPackageOrigin::installed);
    EXPECT_TRUE(tree(dir_ / "root" / ".staging").empty());

    // The same id and version cannot be published twice. Clearing the string first makes sure the
    // message comes from this second call.
    error.clear();
    EXPECT_FALSE(manager_.install_archive(write_archive(zip.bytes()), &id, &version, &error));
    EXPECT_EQ(error, "package version is already installed");
    EXPECT_TRUE(tree(dir_ / "root" / ".staging").empty());
}

TEST_F(ArchiveTest, UnreadableArchives) {
    std::string error;
    // Null is passed for id and version here, so a caller that does not want them may leave them
    // out on these failure paths.
    EXPECT_FALSE(manager_.install_archive(dir_ / "absent.psxmod", nullptr, nullptr, &error));
    EXPECT_EQ(error, "cannot open " + (dir_ / "absent.psxmod").string());
    const fs::path huge = write_archive(good_archive().bytes());
    // 268,435,457 is 256 MiB plus one byte. Growing the file also moves the end record far from
    // the end, so a reader that searched for it before checking the size would report a missing
    // end record instead.
    fs::resize_file(huge, 268435457); // sparse: nothing of it is read
    EXPECT_FALSE(manager_.install_archive(huge, nullptr, nullptr, &error));
    EXPECT_EQ(error, "archive is too large");
    // Both refusals come before the manager creates its root folder.
    EXPECT_FALSE(fs::exists(dir_ / "root"));
}

TEST_F(ArchiveTest, PackageFilesPointIntoThePublishedFolder) {
    // 64 hex digits have the form of a SHA-256 but are not the digest of "delta". The install
    // still succeeds, so the patch digest is not compared at this stage.
    const std::string sha(64, 'a');
    ZipFixture zip;
    zip.entries.push_back(
        text_entry("manifest.toml", manifest("dd") +
                                        "[[derived_disc]]\npatch = \"patches/delta.vcdiff\"\n"
                                        "patch_sha256 = \"" +
                                        sha +
                                        "\"\noutput_size = 2352\n"
                                        "output_sha256 = \"" +
                                        sha + "\"\n"));
    zip.entries.push_back(text_entry("patches/delta.vcdiff", "delta"));
    std::string error;
    ASSERT_TRUE(install(zip.bytes(), error)) << error;
    const ModPackage& package = manager_.catalog.at("dd").at("1.0.0");
    ASSERT_EQ(package.derived_discs.size(), 1u);
    // The manifest gives the patch as a relative path. After the install it must be resolved
    // against the published folder, since a path into .staging would point at nothing.
    EXPECT_EQ(package.derived_discs[0].patch,
              dir_ / "root" / "installed" / "dd" / "1.0.0" / "patches" / "delta.vcdiff");
    EXPECT_EQ(fenwarp_test::read_file(package.derived_discs[0].patch), "delta");
}

TEST_F(ArchiveTest, LongCommentIsFoundButNotBeyondTheWindow) {
    ZipFixture zip = good_archive();
    // 65,535 is the largest comment length the 16-bit field can hold. With the 22-byte end record
    // in front of it, the record starts 65,557 bytes before the end of the file.
    zip.comment = std::string(65535, 'c');
    std::string error;
    EXPECT_TRUE(install(zip.bytes(), error)) << error;
    zip.comment.clear();
    // Now 65,536 bytes follow the record, so it starts 65,558 bytes before the end, one byte
    // further than the search reaches.
    zip.after_end = std::vector<uint8_t>(65536, 'c');
    EXPECT_FALSE(install(zip.bytes(), error));
    // The message matters here: the first install published this id and version, so a record that
    // was found would also give false, but as "package version is already installed".
    EXPECT_EQ(error, "ZIP end record is missing");
}

TEST_F(ArchiveTest, RefusalsLeaveNothingBehind) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string error;
    };
    std::vector<Case> cases;
    // The bytes are built at once, so the shared zip variable can be reset and patched for the
    // next case without changing the ones already added.
    const auto add_case = [&](const char* name, const ZipFixture& zip, const std::string& error) {
        cases.push_back({name, zip.bytes(), error});
    };
    // An end record without a comment takes 22 bytes. One byte less cannot be a ZIP at all, while
    // 22 zero bytes are long enough to search but hold no signature.
    cases.push_back({"21 bytes", std::vector<uint8_t>(21, 0), "not a ZIP archive"});
    cases.push_back({"22 zero bytes", std::vector<uint8_t>(22, 0), "ZIP end record is missing"});
    ZipFixture zip = good_archive();
    // The declared count alone is changed; the archive still holds four entries.
    zip.count_override = 4097;
    add_case("4,097 entries", zip, "ZIP central directory is invalid");
    zip = good_archive();
    // Flag bit 0 marks an encrypted entry. Method 12 is refused as well, so the expected message
    // fixes the order: encryption is checked before the method.
    zip.entries[2].flags = 1;
    zip.entries[2].method_override = 12;
    add_case("encrypted", zip, "encrypted ZIP entries are not supported");
    zip = good_archive();
    zip.entries[2].method_override = 12;
    add_case("method 12", zip, "ZIP compression method is not supported");
    zip = good_archive();
    // Two entries of 200 MiB each are declared while the real data stays tiny, so the limit
    // applies to the sum of the declared sizes. Entry 2 is stored and now has unequal sizes too,
    // so the total is checked before that.
    for (int i : {2, 3})
        zip.entries[static_cast<size_t>(i)].uncompressed_override = 200 * kMiB;
    add_case("400 MiB declared", zip, "expanded archive exceeds the size limit");
    zip = good_archive();
    zip.entries[2].crc_override = 0x12345678;
    add_case("checksum", zip, "ZIP entry checksum failed: data.bin");
    zip = good_archive();
    // A manifest one folder down does not count; the reader does not strip a common top folder.
    zip.entries[0].name = "pkg/manifest.toml";
    add_case("manifest in a folder", zip, "archive root does not contain manifest.toml");
    zip = good_archive();
    // The trailing slash turns the entry into a folder, and its data is dropped to match. A folder
    // of the right name is no manifest.
    zip.entries[0].name = "manifest.toml/";
    zip.entries[0].data.clear();
    add_case("manifest as a folder", zip, "archive root does not contain manifest.toml");
    add_case("no entries", ZipFixture{}, "archive root does not contain manifest.toml");
    zip = good_archive();
    // The stored payload is 14 bytes long; for an entry without compression both sizes must agree.
    zip.entries[2].uncompressed_override = 3;
    add_case("stored sizes differ", zip, "stored ZIP entry has inconsistent size");
    // The data inflates to 5,000 bytes, so 4,999 and 5,001 are both declared: output that is too
    // long and too short must each fail.
    for (int delta : {-1, 1}) {
        zip = good_archive();
        zip.entries[3].uncompressed_override = 5000 + delta;
        add_case("inflated size off by one", zip, "cannot inflate ZIP entry: data/deep/text.txt");
    }
    zip = good_archive();
    // The central directory stays valid, so this reaches the separate check of the header in front
    // of the payload.
    zip.entries[3].break_local_signature = true;
    add_case("local header", zip, "ZIP local entry is invalid");
    zip = good_archive();
    // Both sizes are set to 1,048,576 so that they agree. With one of them changed, the
    // stored-size check would answer first and the bounds check would not be reached.
    zip.entries[2].compressed_override = zip.entries[2].uncompressed_override = 1 << 20;
    add_case("payload past the end", zip, "ZIP entry payload is invalid");
    std::vector<uint8_t> truncated = good_archive().bytes();
    // Without a comment the end record is the last 22 bytes, and its directory offset field begins
    // at byte 16 of the record.
    truncated[truncated.size() - 22 + 16] = 0xF0; // directory offset far past the file
    cases.push_back({"directory past the end", truncated, "ZIP central directory is invalid"});

    const std::string long_name(513, 'n');
    // Each pair is an entry name and its form in the message. Backslashes become slashes before
    // the check, so "..\\evil.txt" is caught as a climb out of the folder. Control bytes are
    // printed as \xNN: a tab, value 9, shows as \x09. Names with a zero byte need the explicit
    // length, because a string built from a plain literal would stop there. In "a/../../b" the
    // second ".." leaves the root although the name starts harmlessly.
    const std::pair<std::string, std::string> unsafe[] = {
        {"../evil.txt", "../evil.txt"},
        {"..\\evil.txt", "../evil.txt"},
        {"/abs", "/abs"},
        {"\\abs", "/abs"},
        {"C:x", "C:x"},
        {long_name, long_name},
        {std::string("a\0b", 3), "a\\x00b"},
        {std::string("..\0/x", 5), "..\\x00/x"},
        {"tab\there", "tab\\x09here"},
        {"a/../../b", "a/../../b"},
    };
    for (const auto& [name, shown] : unsafe) {
        zip = good_archive();
        // The bad entry comes after four good ones, so a refusal must also leave nothing of those
        // behind.
        zip.entries.push_back(text_entry(name, "evil"));
        add_case("unsafe name", zip, "unsafe ZIP path: " + shown);
    }

    // The cases share one manager and root. An archive that got through would publish "pkg" and
    // make the later checks for a missing installed folder fail as well.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(install(c.bytes, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_TRUE(tree(dir_ / "root" / ".staging").empty()) << c.name;
        EXPECT_FALSE(fs::exists(dir_ / "root" / "installed")) << c.name;
        // Looks at the whole temporary folder, so a file written outside the root, such as
        // evil.txt beside it, shows up here.
        for (const std::string& path : tree(dir_.path()))
            EXPECT_TRUE(path == "archive.psxmod" || path.rfind("root", 0) == 0) << path;
    }
    EXPECT_TRUE(manager_.catalog.empty());
}

TEST_F(ArchiveTest, BrokenManifestAndStaleStaging) {
    ZipFixture zip = good_archive();
    // This manifest has a format version but no id. The entry exists, so the archive itself is
    // accepted and the failure comes from reading the manifest, after which staging must be empty
    // again.
    zip.entries[0] = text_entry("manifest.toml", "format_version = 6\n");
    std::string error;
    EXPECT_FALSE(install(zip.bytes(), error));
    EXPECT_NE(error.find("manifest.toml: "), std::string::npos) << error;
    EXPECT_TRUE(tree(dir_ / "root" / ".staging").empty());

    // What a crash during unpacking leaves behind stops the next install of the same archive.
    const std::vector<uint8_t> bytes = good_archive().bytes();
    // The staging folder is named after the CRC-32 of the whole archive in decimal, so identical
    // bytes lead to the same folder. The test computes it with zlib to place leftovers exactly
    // there.
    const fs::path stale =
        dir_ / "root" / ".staging" /
        ("install-" + std::to_string(crc32(0, bytes.data(), static_cast<uInt>(bytes.size()))));
    fenwarp_test::write_file(stale / "half.bin", "x");
    EXPECT_FALSE(install(bytes, error));
    EXPECT_EQ(error, "install staging path already exists; remove " + stale.string());
    // The manager reports the leftovers but does not delete them; that is left to the user, as the
    // message says.
    EXPECT_EQ(fenwarp_test::read_file(stale / "half.bin"), "x");
    fs::remove_all(stale);
    EXPECT_TRUE(install(bytes, error)) << error;
}

TEST_F(ArchiveTest, RemovalRules) {
    ModPackageManager& m = manager_;
    // Creates just the version folder with its manifest. The packages enter the catalog through
    // add, without an archive, so the test controls each field.
    const auto folder = [&](const std::string& id, const std::string& version) {
        const fs::path path = dir_ / "root" / "installed" / id / version;
        fenwarp_test::write_file(path / "manifest.toml", manifest(id, version));
        return path;
    };
    // No selection is stored, so the feature's default of true is what makes this package active.
    // Of its two versions, 1.0.0 is the active one.
    ModPackage active = package("act", "1.0.0", {feature("f", true)});
    active.directory = folder("act", "1.0.0");
    add(m, active);
    ModPackage older = active;
    older.version = "0.9.0";
    // The copy still carries the folder of 1.0.0. Without a new one, removing 0.9.0 would aim at
    // the wrong directory.
    older.directory = folder("act", "0.9.0");
    add(m, older);
    ModPackage needs = package("needs", "1.0.0", {feature("f", true)});
    // Just dep 2.0.0 satisfies this range. It is therefore refused below, while dep 1.0.0 can be
    // removed.
    needs.dependencies.push_back({"dep", ">=2.0.0"});
    needs.directory = folder("needs", "1.0.0");
    add(m, needs);
    for (const char* version : {"1.0.0", "2.0.0"}) {
        ModPackage dep = package("dep", version, {feature("f")});
        dep.directory = folder("dep", version);
        add(m, dep);
    }
    ModPackage requiring = package("req", "1.0.0", {feature("f", true)});
    // A requirement of one feature on a feature of another package. Its refusal names package and
    // feature, "req/f", where a package dependency names the package alone.
    ModFeatureRequirement r;
    r.feature = "f";
    r.package = "target";
    r.requires_feature = "t";
    requiring.requirements.push_back(r);
    add(m, requiring);
    ModPackage target = package("target", "1.0.0", {feature("t")});
    target.directory = folder("target", "1.0.0");
    add(m, target);
    ModPackage bundled = package("shipped", "1.0.0", {feature("f")});
    // The feature is off by default and nothing depends on the package, so its origin is the
    // reason for the refusal.
    bundled.origin = ModPackageOrigin::bundled;
    add(m, bundled);

    struct Case {
        std::string id;
        std::string version;
        std::string error;
    };
    const Case refused[] = {
        {"act", "1.0.0", "cannot remove an active package version"},
        {"dep", "2.0.0", "cannot remove a version required by needs"},
        {"target", "1.0.0", "cannot remove a version required by req/f"},
        {"shipped", "1.0.0", "cannot remove a bundled package; it ships with the game"},
        {"act", "3.0.0", "package version is not installed"},
        {"absent", "1.0.0", "package version is not installed"},
    };
    // The refusals run before the removals below, which take away entries this table relies on.
    for (const Case& c : refused) {
        std::string error;
        EXPECT_FALSE(m.remove_version(c.id, c.version, &error)) << c.id;
        EXPECT_EQ(error, c.error);
    }
    EXPECT_TRUE(fs::exists(dir_ / "root" / "installed" / "act" / "1.0.0"));

    // A link inside a version folder goes, its target stays.
    fenwarp_test::write_file(dir_ / "outside.txt", "keep");
    fs::create_symlink(dir_ / "outside.txt", older.directory / "link.txt");
    std::string error;
    EXPECT_TRUE(m.remove_version("act", "0.9.0", &error)) << error;
    EXPECT_FALSE(fs::exists(older.directory));
    EXPECT_EQ(fenwarp_test::read_file(dir_ / "outside.txt"), "keep");
    // The id stays in the catalog as long as another version, here 1.0.0, remains.
    EXPECT_EQ(m.catalog.at("act").count("0.9.0"), 0u);
    EXPECT_TRUE(m.remove_version("dep", "1.0.0", &error)) << error;
    // An explicit off overrides the feature's default, so act 1.0.0 is no longer active and may
    // go. It is the last version, and the id leaves the catalog with it.
    m.selections["act"].features["f"] = {false, true, {}, {}};
    EXPECT_TRUE(m.remove_version("act", "1.0.0", &error)) << error;
    EXPECT_EQ(m.catalog.count("act"), 0u);
}

// Entry names are not tested for duplicates: a later file entry of the same name (after the
// backslash rewrite) replaces the earlier one's content, in central-directory order. A file and a
// folder of one name cannot both be unpacked, and the refusal leaves nothing behind.
TEST_F(ArchiveTest, RepeatedEntryNamesUnpackInDirectoryOrder) {
    ZipFixture zip = good_archive();
    // With the entry already in the fixture, three entries now share one path: 5,000 z's, "second"
    // stored and "third" deflated. The winner depends on position and not on compression.
    zip.entries.push_back(text_entry("data/deep/text.txt", "second", false));
    zip.entries.push_back(text_entry("data\\deep\\text.txt", "third", true));
    std::string error;
    ASSERT_TRUE(install(zip.bytes(), error)) << error;
    const fs::path installed = dir_ / "root" / "installed" / "pkg" / "1.0.0";
    EXPECT_EQ(fenwarp_test::read_file(installed / "data/deep/text.txt"), "third");

    // The order within a pair decides which step fails: opening a file where a folder is, creating
    // a folder where a file is, or creating a parent below a file.
    const struct {
        const char* first;
        const char* second;
        const char* error;
    } clashes[] = {
        {"x/", "x", "cannot extract archive entry: x"},
        {"y", "y/", "cannot create archive directory: "},
        {"z", "z/inner.txt", "cannot create archive parent directory: "},
    };
    for (const auto& c : clashes) {
        zip = good_archive();
        // A new id is needed because pkg 1.0.0 was installed above, and its folder could not show
        // whether a refused archive was published.
        zip.entries[0] = text_entry("manifest.toml", manifest("clash"), true);
        zip.entries.push_back(text_entry(c.first, ""));
        zip.entries.push_back(text_entry(c.second, ""));
        error.clear();
        EXPECT_FALSE(install(zip.bytes(), error)) << c.first << " then " << c.second;
        // Compared as a prefix, since a path or system text may follow.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_TRUE(tree(dir_ / "root" / ".staging").empty()) << c.first;
        EXPECT_FALSE(fs::exists(dir_ / "root" / "installed" / "clash"));
    }
}
