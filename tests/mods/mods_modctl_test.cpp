// modctl end to end: resolution output, selection changes that save only when they succeed,
// archives, removal, migration and donor media through the built tool.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "mods/mod_values.h"
#include "mods_zip_writer.h"
#include "support/test_support_files.h"

namespace fs = std::filesystem;
using fenwarp_test::read_file;
using fenwarp_test::write_file;

namespace {

struct Outcome {
    int code = 0;
    std::string out;
    std::string err;
};

// Wraps the text for a POSIX shell, where nothing inside single quotes is special. A quote in the
// text closes the string, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class ModctlTest : public ::testing::Test {
  protected:
    // Runs the tool through the shell and waits for it, so both output files are complete when
    // they are read. Each call overwrites them, and the caller gets copies in Outcome.
    Outcome modctl(const std::vector<std::string>& args) {
        std::string command = quote(MODCTL_PATH);
        for (const std::string& arg : args)
            command += " " + quote(arg);
        // The redirections stay outside the quotes; quoted, they would reach the tool as
        // arguments.
        command += " >" + quote((dir_ / "out").string()) + " 2>" + quote((dir_ / "err").string());
        const int status = std::system(command.c_str());
        return {WEXITSTATUS(status), read_file(dir_ / "out"), read_file(dir_ / "err")};
    }
    std::string root() const { return (dir_ / "root").string(); }
    // Puts the manifest straight into the installed tree, without the install command. A second
    // call with the same id and version replaces the first manifest, which ResolveOutput uses to
    // rewire dependencies. The body comes after the top-level keys because in TOML a key that
    // follows a table header belongs to that table.
    void package(const std::string& id, const std::string& body,
                 const std::string& version = "1.0.0") {
        write_file(dir_ / "root" / "installed" / id / version / "manifest.toml",
                   "format_version = 13\nid = \"" + id + "\"\nversion = \"" + version +
                       "\"\nname = \"Package " + id + "\"\n" + body);
    }

    fenwarp_test::TempDir dir_{"modctl"};
};

const std::string kAnyGame = "[[target]]\ngame_id = \"*\"\n";

std::string feature(const std::string& id, bool on) {
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id +
           "\"\ndefault_enabled = " + (on ? "true" : "false") + "\n";
}

} // namespace

TEST_F(ModctlTest, ResolveOutput) {
    fs::create_directories(dir_ / "root");
    Outcome r = modctl({"resolve", root(), "game", "--identity"});
    EXPECT_EQ(r.code, 0);
    // The fingerprint of an empty plan is pinned here, so a change to the way it is computed shows
    // up as a failure.
    EXPECT_EQ(r.out,
              "ok=1 fingerprint=21030b12b8aebc0d759d56d37deff28f08b576762138d3cd6e28de73cd65c87b\n"
              "packages:\nsource_disc=\n");

    package("x", kAnyGame + feature("f", true) + "[[dependency]]\nid = \"z\"\n");
    package("y", kAnyGame + feature("f", true));
    package("z", kAnyGame + feature("f", true));
    r = modctl({"resolve", root(), "game", "--disc", "d"});
    EXPECT_EQ(r.code, 0);
    // x needs z, so z moves ahead of it; y has no dependency and stays behind x.
    EXPECT_NE(r.out.find("\npackages: z x y\n"), std::string::npos) << r.out;

    package("y", kAnyGame + feature("f", true) + "[[dependency]]\nid = \"x\"\n");
    package("z", kAnyGame + feature("f", true) + "[[dependency]]\nid = \"y\"\n");
    // The manifest of x is still the first one, so the chain now runs from x to z to y and back to
    // x.
    r = modctl({"resolve", root(), "game"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "ok=0\npackages:\nerror: dependency cycle includes x\n");
}

TEST_F(ModctlTest, ResolveMatchesTheImageDigests) {
    const std::string exe(64, 'e');
    package("q",
            "[[target]]\ngame_id = \"game\"\nexe_sha256 = \"" + exe + "\"\n" + feature("f", true));
    // Without --exe there is no digest to hold against the target, and the package is refused even
    // though the game id fits.
    Outcome r = modctl({"resolve", root(), "game"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "ok=0\npackages:\nerror: package does not target this game/image: q\n");
    r = modctl({"resolve", root(), "game", "--exe", exe, "--defer", "--identity"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("\npackages: q\nsource_disc=\nq@1.0.0\nfeature:f=enabled\n"),
              std::string::npos)
        << r.out;
    // The digest fits but the game id doesn't: a target needs both.
    EXPECT_EQ(modctl({"resolve", root(), "other", "--exe", exe}).code, 1);
    // An unknown option exits with 2, distinct from the 1 of a failed resolve.
    EXPECT_EQ(modctl({"resolve", root(), "game", "--bogus"}).code, 2);
}

TEST_F(ModctlTest, SelectionChangesSaveOnlyWhenTheySucceed) {
    package("p", kAnyGame + feature("hd", false) + feature("base", false) +
                     "[[option]]\nfeature = \"base\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = "
                     "\"choice\"\ndefault = \"soft\"\n[[option.choice]]\nvalue = \"soft\"\nlabel = "
                     "\"Soft\"\n[[option.choice]]\nvalue = \"sharp\"\nlabel = \"Sharp\"\n"
                     "[[option]]\nfeature = \"base\"\nid = \"lo\"\nlabel = \"Low\"\ntype = "
                     "\"integer\"\ndefault = 1\nmin = 0\nmax = 9\n"
                     "[[option]]\nfeature = \"base\"\nid = \"hi\"\nlabel = \"High\"\ntype = "
                     "\"integer\"\ndefault = 5\nmin = 0\nmax = 9\n"
                     "[[constraint]]\nfeature = \"hd\"\nkind = \"requires_feature\"\n"
                     "requires_feature = \"base\"\nrequires_option = \"mode\"\nrequires_value = "
                     "\"sharp\"\n"
                     "[[constraint]]\nfeature = \"base\"\nkind = \"ordered_integer\"\ndirection = "
                     "\"nondecreasing\"\noptions = [\"lo\", \"hi\"]\n");
    // hd needs base with mode set to sharp, so this one command also turns base on and moves mode
    // away from its default, soft.
    Outcome r = modctl({"enable", root(), "p", "hd", "on"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "ok\n");
    r = modctl({"state", root()});
    EXPECT_NE(r.out.find("  feature base enabled true\n    value mode = sharp\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  feature hd enabled true\n"), std::string::npos) << r.out;

    // Switching off base takes hd with it, because hd's requirement would otherwise be broken in
    // the saved state.
    ASSERT_EQ(modctl({"enable", root(), "p", "base", "off"}).code, 0);
    r = modctl({"state", root()});
    EXPECT_NE(r.out.find("  feature hd enabled false\n"), std::string::npos) << r.out;

    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // 7 lies within lo's range of 0 to 9, but hi is still at its default 5, so just the ordering
    // rule is broken. The other rows fail on the kind of package, a version that isn't there and a
    // resource the manifest doesn't declare.
    const std::vector<Case> refused = {
        {{"option", root(), "p", "base", "lo", "7"},
         "p/base: Low must be less than or equal to High\n"},
        {{"set-enabled", root(), "p", "on"},
         "feature-style packages must be enabled per feature\n"},
        {{"select", root(), "p", "2.0.0"}, "package version is not installed\n"},
        {{"resource", root(), "p", "base", "r", "/x"}, "unknown feature resource\n"},
    };
    for (const Case& c : refused) {
        // The cascade above left base off. Switching it on comes before the snapshot, so the
        // comparison sees just what the refused command does.
        ASSERT_EQ(modctl({"enable", root(), "p", "base", "on"}).code, 0);
        const std::string before = read_file(dir_ / "root" / "state.toml");
        r = modctl(c.args);
        EXPECT_EQ(r.code, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        // The whole text is compared, so even a rewrite with a different layout would count as a
        // change.
        EXPECT_EQ(read_file(dir_ / "root" / "state.toml"), before);
    }
}

TEST_F(ModctlTest, RequirementsAcrossPackages) {
    package("a", kAnyGame + feature("f", true) +
                     "[[requirement]]\nfeature = \"f\"\npackage = \"b\"\nrequires_feature = "
                     "\"t\"\n");
    // Package b isn't written yet, so the requirement can't be met. The same text appears as an
    // error and, with the resource it concerns, as a diagnostic.
    Outcome r = modctl({"resolve", root(), "game"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "ok=0\npackages:\n"
                     "error: a/f requires b/t, but package b is not in this build's mod catalog\n"
                     "diagnostic: a/f requires b/t, but package b is not in this build's mod "
                     "catalog | resource=requirement:b/t\n");
    package("b", kAnyGame + feature("t", false));
    // t is off by default and now also by an explicit choice, and the requirement of a/f still
    // switches it on for the plan.
    ASSERT_EQ(modctl({"enable", root(), "b", "t", "off"}).code, 0);
    r = modctl({"resolve", root(), "game"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("\npackages: a b\nimplicit: b/t required by a/f\n"), std::string::npos)
        << r.out;
}

TEST_F(ModctlTest, InstallRemoveMigrateAndMedia) {
    mods_test::ZipFixture zip;
    // The option is boolean but its default is written as the string "false", and install must
    // accept that.
    zip.entries.push_back(mods_test::text_entry(
        "manifest.toml",
        "format_version = 13\nid = \"crt\"\nversion = \"1.0.0\"\nname = \"CRT\"\n" + kAnyGame +
            "[[feature]]\nid = \"crt-filter\"\nname = \"CRT\"\n"
            "[[option]]\nfeature = \"crt-filter\"\nid = \"scanlines\"\nlabel = \"S\"\ntype = "
            "\"boolean\"\ndefault = \"false\"\n",
        true));
    fenwarp_test::write_bytes(dir_ / "crt.psxmod", zip.bytes());
    Outcome r = modctl({"install", root(), (dir_ / "crt.psxmod").string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "installed crt 1.0.0\n");
    r = modctl({"install", root(), (dir_ / "crt.psxmod").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "package version is already installed\n");

    ASSERT_EQ(modctl({"enable", root(), "crt", "crt-filter", "on"}).code, 0);
    r = modctl({"remove", root(), "crt", "1.0.0"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "cannot remove an active package version\n");
    r = modctl({"remove", root(), "crt", "9.0.0"});
    EXPECT_EQ(r.err, "package version is not installed\n");
    write_file(dir_ / "root" / "bundled" / "ship" / "1.0.0" / "manifest.toml",
               "format_version = 13\nid = \"ship\"\nversion = \"1.0.0\"\nname = \"S\"\n" +
                   kAnyGame + feature("f", false));
    r = modctl({"remove", root(), "ship", "1.0.0"});
    EXPECT_EQ(r.err, "cannot remove a bundled package; it ships with the game\n");
    // With its one feature off the package counts as inactive, which lifts the refusal seen above.
    ASSERT_EQ(modctl({"enable", root(), "crt", "crt-filter", "off"}).code, 0);
    r = modctl({"remove", root(), "crt", "1.0.0"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "root" / "installed" / "crt" / "1.0.0"));

    // The migrated settings land in this package. Its defaults, off and 40, differ from the values
    // expected below, which shows that those come from the settings file.
    write_file(dir_ / "root" / "bundled" / "psx.enhancement.crt-filter" / "1.0.0" / "manifest.toml",
               "format_version = 13\nid = \"psx.enhancement.crt-filter\"\nversion = \"1.0.0\"\n"
               "name = \"CRT\"\n" +
                   kAnyGame + feature("crt-filter", false) +
                   "[[option]]\nfeature = \"crt-filter\"\nid = \"scanlines\"\nlabel = \"S\"\n"
                   "type = \"choice\"\ndefault = \"off\"\n[[option.choice]]\nvalue = \"on\"\n"
                   "label = \"On\"\n[[option.choice]]\nvalue = \"off\"\nlabel = \"Off\"\n"
                   "[[option]]\nfeature = \"crt-filter\"\nid = \"scanline_strength\"\nlabel = "
                   "\"T\"\ntype = \"integer\"\ndefault = 40\nmin = 1\nmax = 100\n");
    // true becomes the choice on, and 0.5 becomes the integer 50, on the option's scale of 1 to
    // 100.
    write_file(dir_ / "settings.toml", "[video]\nscanlines = true\nscanline_strength = 0.5\n");
    r = modctl({"migrate", root(), (dir_ / "settings.toml").string()});
    EXPECT_EQ(r.code, 0) << r.err;
    r = modctl({"state", root()});
    EXPECT_NE(r.out.find("  feature crt-filter enabled true\n    value scanline_strength = 50\n"
                         "    value scanlines = on\n"),
              std::string::npos)
        << r.out;
    const std::string migrated = read_file(dir_ / "root" / "state.toml");
    // The unclosed table header makes the file invalid TOML; the saved state must come through
    // unchanged.
    write_file(dir_ / "settings.toml", "[video\n");
    r = modctl({"migrate", root(), (dir_ / "settings.toml").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.rfind("legacy video settings: ", 0), 0u) << r.err;
    EXPECT_EQ(read_file(dir_ / "root" / "state.toml"), migrated);

    std::vector<uint8_t> rom(1048576, 7);
    // These are the header bytes 80 37 12 40 with each pair exchanged; the 7s after them look the
    // same either way.
    rom[0] = 0x37, rom[1] = 0x80, rom[2] = 0x40, rom[3] = 0x12;
    fenwarp_test::write_bytes(dir_ / "rom.v64", rom);
    r = modctl({"media", (dir_ / "rom.v64").string(), "n64-rom", "1048576", std::string(64, 'a')});
    EXPECT_EQ(r.err, "donor SHA-256 does not match\n");
    std::vector<uint8_t> big = rom;
    for (size_t i = 0; i < big.size(); i += 2)
        std::swap(big[i], big[i + 1]);
    // The digest is taken over the big-endian copy because the loader reorders the ROM before
    // hashing; the digest of the file as stored wouldn't match.
    r = modctl({"media", (dir_ / "rom.v64").string(), "n64-rom", "1048576",
                FenwarpV4::fingerprint_bytes(big)});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "ok 1048576\n");
    r = modctl({"media", (dir_ / "rom.v64").string(), "file", "0", std::string(64, 'a')});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "invalid donor size or SHA-256\n");
}
