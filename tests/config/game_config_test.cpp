// game.toml reading: the [game], [netplay], [recompiler], load and site tables, the shared hex
// rule and the project-root search.
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_game_config.h"
#include "support/test_support_files.h"

using namespace FenwarpV4;
using fenwarp_test::TempDir;
using fenwarp_test::write_file;
namespace fs = std::filesystem;

namespace {

// Writes small game.toml files, runs load_game_config on them and compares the parsed fields or
// the exact error text; the hex, stem, root search and site checks are also called directly. The
// fixture assembles a file from these default keys, a [recompiler] table and whatever lines a test
// adds. It always writes to the same path, so a load sees the latest write. The defaults give all
// four address values, which keeps the loader from needing the executable they name.
const char* kGameKeys = "name = \"Marrowline\"\nexe = \"bin/MAIN.EXE\"\n"
                        "load_address = \"80010000\"\nentry_pc = \"80010100\"\n"
                        "text_size = \"2000\"\nstack_base = \"801FFF00\"\n";

// A game folder pinned as its own project root, with game.toml built from three parts.
class GameToml : public ::testing::Test {
  protected:
    // The licence marker ends the root search in this folder, whatever the folders above it hold.
    void SetUp() override { write_file(dir / "licenses" / "fenwarp-LICENSE", "x"); }

    // game_extra lands inside [game] and recompiler_extra inside [recompiler]. rest has to open
    // its own table, or its keys would join the table before it. Passing game_keys replaces the
    // defaults completely, which is how tests leave out an address key.
    fs::path write(const std::string& game_extra, const std::string& recompiler_extra = "",
                   const std::string& rest = "", const std::string& game_keys = kGameKeys) {
        const fs::path file = dir / "game.toml";
        write_file(file, "[game]\n" + game_keys + game_extra +
                             "\n[recompiler]\nseeds = "
                             "\"seeds.txt\"\n" +
                             recompiler_extra + "\n" + rest);
        return file;
    }
    GameConfig load(const std::string& game_extra, const std::string& recompiler_extra = "",
                    const std::string& rest = "") {
        return load_game_config(write(game_extra, recompiler_extra, rest));
    }
    std::string error(const std::string& game_extra, const std::string& recompiler_extra = "",
                      const std::string& rest = "") {
        return error_of(write(game_extra, recompiler_extra, rest));
    }
    // Returns the exception text, or "(no error)" when the file loads, so an unexpected success
    // shows up as a readable mismatch.
    static std::string error_of(const fs::path& file) {
        try {
            load_game_config(file);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(no error)";
    }
    std::string path_text() const { return (dir / "game.toml").string(); }

    TempDir dir;
};

// A minimal PS-X EXE image: header words at 0x10, 0x18, 0x1C and 0x30, then the text.
void write_exe(const fs::path& path, uint32_t entry, uint32_t load, uint32_t size, uint32_t stack) {
    // The body is as long as the size word says, so the parser's length check passes.
    std::string image(2048 + size, '\0');
    std::memcpy(image.data(), "PS-X EXE", 8);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            image[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(0x10, entry);
    put(0x18, load);
    put(0x1C, size);
    put(0x30, stack);
    write_file(path, image);
}

} // namespace

TEST(ParseHex, FollowsTheUnsignedLongConversion) {
    struct Case {
        const char* text;
        uint32_t value;
    };
    // The conversion skips leading blanks, takes a sign and an optional 0x, and stops at the first
    // character that is not a hex digit. That is why "0x" and "0xg" give the 0 before the x, and
    // why "-1" wraps to all ones.
    const Case ok[] = {{"80010000", 0x80010000u},
                       {"0x80010000", 0x80010000u},
                       {" 0X80010000zz", 0x80010000u},
                       {"-1", 0xFFFFFFFFu},
                       {"FFFFFFFF", 0xFFFFFFFFu},
                       {"+10", 0x10u},
                       {"0x", 0u},
                       {"0xg", 0u}};
    for (const Case& c : ok)
        EXPECT_EQ(parse_hex(c.text, "f"), c.value) << c.text;
    // "100000000" is 2^32, one more than 32 bits hold. With a 64-bit unsigned long, "-100000000"
    // turns into 0xFFFFFFFF00000000 and is refused, while "-1" turns into the larger
    // 0xFFFFFFFFFFFFFFFF and is accepted, so a single upper limit on the converted value cannot
    // express the rule.
    for (const char* bad : {"100000000", "xyz", "", " ", "-", "-100000000"}) {
        try {
            parse_hex(bad, "game.load_address");
            // Reached only when nothing was thrown; the failure is recorded and the loop goes on
            // to the next text.
            ADD_FAILURE() << "accepted " << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("config field 'game.load_address': expected hex string, got '") +
                          bad + "' (stoul)");
        }
    }
}

TEST(DeriveOutStem, DropsOnlyTheTwoEndings) {
    // The ending is matched in either case and only at the end of the name. ".exe" leaves an empty
    // stem, "exe" has no dot to match, and the .bin inside "a.bin.x" stays.
    const std::pair<const char*, const char*> cases[] = {
        {"GAME.BIN", "GAME"},     {"game.Exe", "game"}, {".exe", ""},          {"exe", "exe"},
        {"game.iso", "game.iso"}, {"MAIN.EXE", "MAIN"}, {"a.bin.x", "a.bin.x"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(derive_out_stem(in), out) << in;
}

TEST(FindProjectRoot, SourceTreeShippedFolderAndSearchDepth) {
    TempDir dir;
    // Source tree: game.toml two folders below a folder holding .git.
    write_file(dir / "src" / ".git" / "HEAD", "ref");
    const fs::path game = dir / "src" / "games" / "m" / "game.toml";
    write_file(game, "");
    EXPECT_EQ(find_project_root(game), dir / "src");

    // A shipped folder wins over the source tree around it.
    write_file(dir / "src" / "games" / "m" / "licenses" / "fenwarp-LICENSE", "");
    EXPECT_EQ(find_project_root(game), dir / "src" / "games" / "m");

    // A marker in the eighth ancestor is out of reach; one in the seventh is found.
    fs::path deep = dir / "d";
    // Eight nested folders put "d" eight levels above game.toml's folder and "d/x" seven above.
    // The search therefore looks at eight folders, the starting one included.
    for (int i = 0; i < 8; ++i)
        deep /= "x";
    write_file(deep / "game.toml", "");
    write_file(dir / "d" / "CMakeLists.txt", "");
    // With no marker in reach, the root falls back to the folder that holds game.toml.
    EXPECT_EQ(find_project_root(deep / "game.toml"), deep);
    write_file(dir / "d" / "x" / ".gitignore", "");
    EXPECT_EQ(find_project_root(deep / "game.toml"), dir / "d" / "x");
}

TEST_F(GameToml, GameTableMembers) {
    // The discs list takes precedence over the single disc key, so "ignored.cue" must not turn up
    // among the results.
    const GameConfig c =
        load("id = \"SLUS-00001\"\nplayers = 2\ndiscs = [\"a.cue\", \"/abs/b.cue\"]\n"
             "disc = \"ignored.cue\"\ndisc_serials = [\"S1\"]\ndisc_crc = \"DEADBEEF\"\n"
             "disc_sha1 = \"ABCDEF\"\n");
    EXPECT_EQ(c.config_path, dir / "game.toml");
    EXPECT_EQ(c.project_root, dir.path());
    EXPECT_EQ(c.name, "Marrowline");
    EXPECT_EQ(c.id, "SLUS-00001");
    EXPECT_EQ(c.players, 2);
    EXPECT_EQ(c.exe_path, dir / "bin/MAIN.EXE");
    EXPECT_EQ(c.load_address, 0x80010000u);
    EXPECT_EQ(c.entry_pc, 0x80010100u);
    EXPECT_EQ(c.text_size, 0x2000u);
    EXPECT_EQ(c.stack_base, 0x801FFF00u);
    ASSERT_EQ(c.discs.size(), 2u);
    // A relative disc path is joined to the game folder, while an absolute one is kept as written.
    EXPECT_EQ(c.discs[0], dir / "a.cue");
    EXPECT_EQ(c.discs[1], fs::path("/abs/b.cue"));
    EXPECT_TRUE(c.has_disc_crc);
    EXPECT_EQ(c.disc_crc, 0xDEADBEEFu);
    // Hash text is folded to lower case, so later comparisons need not care how the file spelled
    // it.
    EXPECT_EQ(c.disc_sha1, "abcdef");
    // Defaults of the other tables.
    EXPECT_EQ(c.out_stem, "MAIN");
    // The rest of the block relies on keys the file does not set. The stem just above comes from
    // the exe path, "bin/MAIN.EXE", without its folder and ending.
    EXPECT_EQ(c.discovery, "whole-image");
    EXPECT_TRUE(c.strict);
    EXPECT_EQ(c.out_dir, dir / "generated");
    EXPECT_EQ(c.seeds_path, dir / "seeds.txt");
    EXPECT_TRUE(c.ws_native_wide);
    EXPECT_TRUE(c.ws_offer);
    EXPECT_EQ(c.runtime.language, "en");
}

TEST_F(GameToml, ExecutableHeaderFillsMissingKeys) {
    // The text size is 0x1001, one byte over a 0x1000 page, to show the rounding below.
    write_exe(dir / "MAIN.EXE", 0x80010200u, 0x80010000u, 0x1001, 0x801FF000u);
    // No address key is given and the path comes from rom, so all four values have to come from
    // the header.
    GameConfig c = load_game_config(write("", "", "", "name = \"g\"\nrom = \"MAIN.EXE\"\n"));
    EXPECT_EQ(c.load_address, 0x80010000u);
    EXPECT_EQ(c.entry_pc, 0x80010200u);
    EXPECT_EQ(c.text_size, 0x2000u); // one byte above a page rounds up
    EXPECT_EQ(c.stack_base, 0x801FF000u);
    EXPECT_EQ(c.out_stem, "MAIN");

    // A zero stack word in the header does not count as a stack address; the default 0x801FFFF0 is
    // used in its place.
    write_exe(dir / "MAIN.EXE", 0x80010200u, 0x80010000u, 0x1000, 0);
    c = load_game_config(
        write("", "", "", "name = \"g\"\nrom = \"MAIN.EXE\"\ntext_size = \"10\"\n"));
    // The given 0x10 is also taken as it stands, without the page rounding applied to the header's
    // size.
    EXPECT_EQ(c.text_size, 0x10u); // a given key overrides the header
    EXPECT_EQ(c.stack_base, 0x801FFFF0u);
    c = load_game_config(write("", "", "", "name = \"g\"\nrom = \"MAIN.EXE\"\n"));
    EXPECT_EQ(c.text_size, 0x1000u); // an exact page is kept
}

TEST_F(GameToml, UnreadableExecutableFallbacks) {
    // All four keys given: the missing executable is never opened.
    EXPECT_EQ(load("").exe_path, dir / "bin/MAIN.EXE");
    // Neither file exists, and exe wins over rom. The entry point can fall back on the load
    // address and the stack on a fixed default, but the load address and text size have no
    // substitute, as the two errors below show.
    const GameConfig c = load_game_config(
        write("", "", "",
              "name = \"g\"\nexe = \"x.exe\"\nrom = \"y.bin\"\nload_address = \"80020000\"\n"
              "text_size = \"100\"\n"));
    EXPECT_EQ(c.exe_path, dir / "x.exe");
    EXPECT_EQ(c.entry_pc, 0x80020000u);
    EXPECT_EQ(c.stack_base, 0x801FFFF0u);
    EXPECT_EQ(c.out_stem, "x");
    // Both keys without a substitute are absent here, and the load address is the one reported.
    EXPECT_EQ(error_of(write("", "", "", "name = \"g\"\nexe = \"x.exe\"\n")),
              "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE "
              "header");
    // A load address of "0" counts as given, so the complaint moves on to the text size.
    EXPECT_EQ(error_of(write("", "", "", "name = \"g\"\nexe = \"x.exe\"\nload_address = \"0\"\n")),
              "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");
}

TEST_F(GameToml, ProgramTableReadsLikeGame) {
    const fs::path file = dir / "game.toml";
    write_file(file, std::string("[program]\n") + kGameKeys +
                         "required_disc_fps = []\n[recompiler]\nseeds = \"s\"\n");
    // Messages keep the "game." prefix even when the table is called [program].
    EXPECT_EQ(error_of(file), "game.required_disc_fps must not be empty");
    write_file(file, std::string("[program]\n") + kGameKeys + "[recompiler]\nseeds = \"s\"\n");
    EXPECT_EQ(load_game_config(file).name, "Marrowline");
}

TEST_F(GameToml, HashLists) {
    const std::string upper(64, 'A');
    const GameConfig c = load("required_disc_sha256 = [\"" + upper + "\"]\n");
    ASSERT_EQ(c.required_disc_sha256.size(), 1u);
    EXPECT_EQ(c.required_disc_sha256[0], std::string(64, 'a'));
    // The lengths 63 and 65 sit on either side of the required 64. The third text has the right
    // length but ends in "g", so the length test alone would let it through.
    const std::string bad_hashes[] = {std::string(63, 'a'), std::string(65, 'a'),
                                      std::string(63, 'a') + "g"};
    for (const std::string& bad : bad_hashes)
        EXPECT_EQ(error("required_disc_fps = [\"" + bad + "\"]\n"),
                  "game.required_disc_fps requires 64 hexadecimal characters per hash");
}

TEST_F(GameToml, FileLevelFailures) {
    const std::string p = path_text();
    EXPECT_EQ(error_of(dir / "missing.toml"),
              "game config not found: " + (dir / "missing.toml").string());
    write_file(dir / "game.toml", "[video\n");
    // rfind with position 0 tests for a prefix. What follows the colon is the parser's own wording
    // and is left open.
    EXPECT_EQ(error_of(dir / "game.toml").rfind("TOML syntax error in " + p + ": ", 0), 0u);
    write_file(dir / "game.toml", "[other]\n");
    EXPECT_EQ(error_of(dir / "game.toml"), p + ": missing [game] (or [program]) block");
    write_file(dir / "game.toml", "[game]\nname = \"x\"\n");
    EXPECT_EQ(error_of(dir / "game.toml"), p + ": [game] missing 'exe' or 'rom' field");
    // The [game] table is complete here, so the missing [recompiler] block is the next thing to be
    // reported.
    write_file(dir / "game.toml", std::string("[game]\n") + kGameKeys);
    EXPECT_EQ(error_of(dir / "game.toml"), p + ": missing [recompiler] block");
    // A folder passes the existence test and fails in the parser.
    fs::create_directories(dir / "folder.toml");
    EXPECT_NE(error_of(dir / "folder.toml").find("file open error"), std::string::npos);
    // A relative path is made absolute against the working folder.
    fs::current_path(dir.path());
    write("");
    EXPECT_EQ(load_game_config("game.toml").config_path, dir / "game.toml");
}

// Each row adds its text to a file that otherwise loads, and the whole message is compared,
// including the path prefix where there is one.
TEST_F(GameToml, CheckMessages) {
    const std::string p = path_text();
    // The first three members are passed to error() in this order; an empty one leaves that part
    // of the file at its default.
    struct Case {
        std::string game, recompiler, rest, message;
    };
    // Several rows sit on a limit: port 65536 is one too high, 0x80010002 is two bytes off a
    // 4-byte boundary, and 0x80800000 is the first address past main RAM. The patch with an empty
    // id is misaligned too, so the id is checked first. 80010000 and 00010000 count as duplicates
    // because both name physical address 0x00010000. The vsync_query row gives four of the five
    // addresses, leaving out timer1_cache_addr.
    const Case cases[] = {
        {"", "", "[quality]\n",
         p + ": [quality.*] graphics presets are no longer supported; delete the [quality] tables "
             "(the title's [video] keys are its only look, and players adjust it through the "
             "built-in CRT Filter and Image Filtering mods, docs/config_schema.md)"},
        {"", "", "[video]\nframe_interpolation_fps = 60\n",
         "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"", "", "[runtime]\ndebug_port = 65536\n",
         "[runtime] debug_port out of range (0..65535): 65536"},
        {"", "discovery = \"Reachable\"\n", "",
         p + ": [recompiler].discovery must be 'whole-image' or 'reachable'"},
        {"",
         "[[recompiler.patch]]\nid = \"\"\naddress = \"80010001\"\nexpected = \"0\"\n"
         "replacement = \"0\"\n",
         "", "recompiler.patch.id must not be empty"},
        {"",
         "[[recompiler.patch]]\nid = \"a\"\naddress = \"80010002\"\nexpected = \"0\"\n"
         "replacement = \"0\"\n",
         "", p + ": recompiler patch 'a' address 0x80010002 is not instruction-aligned"},
        {"",
         "[[recompiler.patch]]\nid = \"a\"\naddress = \"80010000\"\nexpected = \"0\"\n"
         "replacement = \"0\"\n[[recompiler.patch]]\nid = \"b\"\naddress = \"00010000\"\n"
         "expected = \"1\"\nreplacement = \"0\"\n",
         "",
         p + ": duplicate [[recompiler.patch]] physical address 0x00010000 (KUSEG/KSEG "
             "aliases are one site)"},
        {"",
         "[[recompiler.patch]]\nid = \"a\"\naddress = \"80010000\"\nexpected = \"0\"\n"
         "replacement = \"0\"\n[[recompiler.patch]]\nid = \"a\"\naddress = \"80020000\"\n"
         "expected = \"1\"\nreplacement = \"0\"\n",
         "", p + ": duplicate [[recompiler.patch]] id 'a'"},
        {"", "mod_instruction_sites = [\"80800000\"]\n", "",
         "mod instruction site must be aligned main RAM"},
        {"", "mod_instruction_sites = [\"80010002\"]\n", "",
         "mod instruction site must be aligned main RAM"},
        {"", "",
         "[load_accel.vsync_query]\nfunc = \"1\"\ncounter_addr = \"1\"\n"
         "gpustat_ptr_addr = \"1\"\ntimer1_ptr_addr = \"1\"\n",
         p + ": [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, "
             "and timer1_cache_addr must be set together"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error(c.game, c.recompiler, c.rest), c.message) << c.rest << c.recompiler;
    }
    // A top-level "quality" key of any type is refused too.
    write_file(dir / "game.toml",
               std::string("quality = 1\n[game]\n") + kGameKeys + "[recompiler]\nseeds = \"s\"\n");
    // The key stands before [game] because TOML would otherwise read it as game.quality. Only the
    // start is compared, since the full text is checked in the table above.
    EXPECT_EQ(error_of(dir / "game.toml").rfind(p + ": [quality.*]", 0), 0u);
    // text_size is missing as well, but the malformed load address is reported first.
    EXPECT_EQ(error_of(write("", "", "", "name = \"g\"\nexe = \"x\"\nload_address = \"xyz\"\n")),
              "config field 'game.load_address': expected hex string, got 'xyz' (stoul)");
    // No [recompiler] in an otherwise valid file.
    write_file(dir / "game.toml",
               std::string("[game]\n") + kGameKeys + "[video]\nvsync = \"on\"\n");
    EXPECT_EQ(error_of(dir / "game.toml"), p + ": missing [recompiler] block");
}

TEST_F(GameToml, RecompilerAndLoadTables) {
    const GameConfig c = load(
        "",
        "bios_thunks = \"t.txt\"\nout_dir = \"/out\"\nstrict = false\ndiscovery = \"reachable\"\n"
        "hot_funcs = [\"80010000\"]\nload_charge_batch = true\n"
        "mod_instruction_sites = [\"A0010000\"]\n"
        "[[recompiler.patch]]\nid = \"p\"\naddress = \"80010000\"\nexpected = \"1\"\n"
        "replacement = \"2\"\n",
        "[video]\noffer_vulkan = true\n[data_shards]\nfuncs = [\"80030000\"]\n"
        "[load_accel.vsync_query]\nevent_horizon_sites = [\"1\"]\n");
    EXPECT_EQ(c.bios_thunks_path, dir / "t.txt");
    // A path key that is not given stays empty instead of becoming the game folder.
    EXPECT_TRUE(c.bios_config_path.empty());
    EXPECT_EQ(c.out_dir, fs::path("/out"));
    EXPECT_FALSE(c.strict);
    EXPECT_EQ(c.discovery, "reachable");
    ASSERT_EQ(c.patches.size(), 1u);
    EXPECT_EQ(c.patches[0].replacement, 2u);
    // With load_charge_batch on, the hot_funcs addresses come back in this list.
    EXPECT_EQ(c.load_charge_batch_funcs, std::vector<uint32_t>{0x80010000u});
    // The address keeps its KSEG1 form and is not reduced to the physical one.
    EXPECT_EQ(c.mod_instruction_sites, std::vector<uint32_t>{0xA0010000u});
    EXPECT_EQ(c.data_shard_funcs, std::vector<uint32_t>{0x80030000u});
    EXPECT_TRUE(c.offer_vulkan);
    // One [video] key fills both the top-level field and its copy in runtime, so the two have to
    // be set together.
    EXPECT_TRUE(c.runtime.offer_vulkan);
    // Giving none of the five addresses is allowed and drops this list without an error, while
    // giving only some of them is refused.
    EXPECT_TRUE(c.event_horizon_sites.empty()); // read only with the five addresses
}

TEST_F(GameToml, NetplayTable) {
    const GameConfig c =
        load("", "",
             "[netplay]\nrequired_leadout_lba = 0\nlocal_viewport = \"Vertical_Split\"\n"
             "local_viewport_renderer = \"projection\"\n"
             "local_viewport_width_sites = [\"80010000\"]\nrequired_disc_fp = \"AB\"\n");
    // Zero is a real value for this key, so a separate flag has to tell "given as 0" from "not
    // given".
    EXPECT_TRUE(c.netplay_has_required_leadout_lba);
    EXPECT_EQ(c.netplay_local_viewport, "vertical_split");
    EXPECT_EQ(c.netplay_required_disc_fp, "ab");

    // Seventeen entries, one over the limit. std::to_string writes decimal digits, so the fourth
    // is "12", which reads as hex 0x12 and is not aligned. The expected message is about the
    // count, so the count must be checked before the single addresses.
    const std::string sites17 = [] {
        std::string s = "[";
        for (int i = 0; i < 17; ++i)
            s += (i ? ", \"" : "\"") + std::to_string(i * 4) + "\"";
        return s + "]";
    }();
    // The rows follow the dependencies between the keys: aspect and renderer need local_viewport,
    // width sites need the projection renderer, and the state address and values need each other.
    // An empty renderer string is an error, not an absent key, and an empty values list counts as
    // given but has its own message. Duplicate sites are found by physical address, as 80010000
    // and 00010000 show.
    const std::pair<std::string, std::string> cases[] = {
        {"local_viewport_aspect = \"16:9\"\n",
         "[netplay] local_viewport_aspect requires local_viewport"},
        {"local_viewport = \"x\"\n",
         "[netplay] local_viewport must be \"vertical_split\", got 'x'"},
        {"local_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"\"\n",
         "[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got ''"},
        {"local_viewport_renderer = \"projection\"\n",
         "[netplay] local_viewport_renderer requires local_viewport"},
        {"local_viewport_width_sites = [\"80010000\"]\n",
         "[netplay] local_viewport_width_sites requires projection renderer"},
        {"local_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n"
         "local_viewport_width_sites = " +
             sites17 + "\n",
         "[netplay] local_viewport_width_sites supports at most 16 sites"},
        {"local_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n"
         "local_viewport_width_sites = [\"80010000\", \"00010000\"]\n",
         "[netplay] duplicate local_viewport_width_sites address"},
        {"local_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n"
         "local_viewport_width_sites = [\"80800000\"]\n",
         "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
        {"local_viewport_state_values = [\"1\"]\n",
         "[netplay] local_viewport_state_addr and local_viewport_state_values must be set "
         "together"},
        {"local_viewport = \"vertical_split\"\nlocal_viewport_state_addr = \"1\"\n"
         "local_viewport_state_values = []\n",
         "[netplay] local_viewport_state_values must not be empty"},
    };
    for (const auto& [table, message] : cases)
        EXPECT_EQ(error("", "", "[netplay]\n" + table), message) << table;
}

TEST(DrawDistanceClampReads, AluShapes) {
    // Packs a MIPS immediate instruction with the opcode in bits 31..26, rs in 25..21 and rt in
    // 20..16. itype(9, 4, 2) is 0x24820000, ADDIU $2,$4,0.
    auto itype = [](uint32_t op, uint32_t rs, uint32_t rt) {
        return op << 26 | rs << 21 | rt << 16;
    };
    // Register form: the opcode is 0, funct selects the operation, and the destination is fixed at
    // $1.
    auto special = [](uint32_t funct, uint32_t rs, uint32_t rt) {
        return rs << 21 | rt << 16 | (1u << 11) | funct;
    };
    struct Case {
        uint32_t word, reg;
        bool reads;
    };
    // A register counts only if the instruction really reads it. LUI (15) ignores its rs field,
    // SLL (funct 0) reads rt but not rs, and ADDU (0x21) reads both. MULT (0x18) is refused
    // although it reads $4, because its result goes to HI and LO. Register 0 is constant zero, and
    // 32 does not exist.
    const Case cases[] = {
        {itype(9, 4, 2), 4, true},       {itype(9, 4, 2), 5, false},
        {itype(15, 4, 2), 4, false},     {special(0x00, 0, 4), 4, true},
        {special(0x00, 4, 0), 4, false}, {special(0x21, 4, 5), 4, true},
        {special(0x21, 5, 4), 4, true},  {special(0x18, 4, 5), 4, false},
        {special(0x28, 4, 5), 4, false}, {itype(9, 0, 2), 0, false},
        {itype(9, 4, 2), 32, false},     {itype(14, 7, 2), 7, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(draw_distance_clamp_reads(c.word, c.reg), c.reads) << std::hex << c.word;
}

TEST_F(GameToml, SiteTables) {
    const std::string p = path_text();
    // ADDIU $2,$4,0x10 reads reg 4.
    const std::string clamp = "[[draw_distance.clamp]]\naddress = \"80010000\"\n"
                              "expected = \"24820010\"\nreg = 4\n";
    // The lowest signed 32-bit value is accepted; a case below goes one past the highest.
    GameConfig c = load("", "", clamp + "max = -2147483648\n");
    ASSERT_EQ(c.draw_distance_clamps.size(), 1u);
    EXPECT_EQ(c.draw_distance_clamps[0].max, INT32_MIN);

    // Builds one site entry with the group fixed at 3. values is pasted in as raw TOML, so a test
    // can also pass a list that is not made of integers.
    auto immediate = [](const std::string& address, const std::string& expected,
                        const std::string& values) {
        return "[[mod_immediate.sites]]\naddress = \"" + address + "\"\nexpected = \"" + expected +
               "\"\ngroup = 3\nvalues = " + values + "\n";
    };
    // The first two sites share physical address 0x00010000 but expect different instruction
    // words, and both are kept. The duplicate case further down repeats the word as well, so a
    // site is identified by address and expected word together.
    c = load("", "",
             immediate("80010000", "24420010", "[65535, -32768]") +
                 immediate("00010000", "24420004", "[1]") +
                 immediate("80010004", "80420000", "[1]"));
    ASSERT_EQ(c.mod_immediate_sites.size(), 3u);
    // Values may be written signed or unsigned, from -32768 to 65535, and are stored as their
    // 16-bit pattern, so -32768 becomes 0x8000.
    EXPECT_EQ(c.mod_immediate_sites[0].values, (std::vector<uint16_t>{0xFFFF, 0x8000}));

    std::string sixteen = "[1";
    // Adds fifteen entries to the first one, making sixteen, one over the limit.
    for (int i = 1; i < 16; ++i)
        sixteen += ", 1";
    sixteen += "]";
    // 0x3C020010 is a LUI, which reads no register, so it cannot use reg 4. The top six bits of
    // 0x9C420000 are 0x27, which falls in the gap between the load and store opcodes. Unlike
    // immediate sites, clamps at 80010000 and A0010000 with the same word clash even though the
    // segment differs, because the physical address is the same.
    const std::pair<std::string, std::string> cases[] = {
        {clamp + "max = 2147483648\n",
         p + ": draw-distance clamp at 0x80010000: max is not a signed 32-bit value"},
        {"[[draw_distance.clamp]]\naddress = \"80010000\"\nexpected = \"24820010\"\nreg = 0\n"
         "max = 1\n",
         p + ": draw-distance clamp at 0x80010000: reg must be 1..31"},
        {clamp + "max = 1\n[[draw_distance.clamp]]\naddress = \"A0010000\"\n"
                 "expected = \"24820010\"\nreg = 4\nmax = 1\n",
         p + ": duplicate draw-distance clamp address 0xA0010000"},
        {"[[draw_distance.clamp]]\naddress = \"80010000\"\nexpected = \"3C020010\"\nreg = 4\n"
         "max = 1\n",
         p + ": draw-distance clamp at 0x80010000: expected 0x3C020010 must be an ALU "
             "instruction that reads reg 4"},
        {immediate("80010000", "24420010", "[65536]"),
         p + ": mod_immediate site 0x80010000: value 65536 does not fit 16 bits"},
        {immediate("80010000", "24420010", "[-32769]"),
         p + ": mod_immediate site 0x80010000: value -32769 does not fit 16 bits"},
        {immediate("80010000", "9C420000", "[1]"),
         p + ": mod_immediate site 0x80010000: expected is not an I-type ALU/load/store "
             "instruction (ADDI..LUI or LB..SW)"},
        {immediate("80010000", "24420010", sixteen),
         p + ": mod_immediate site 0x80010000: at most 15 values"},
        {immediate("80800000", "24420010", "[1]"),
         p + ": mod_immediate site 0x80800000: address is not main RAM"},
        {immediate("80010000", "24420010", "[1]") + immediate("00010000", "24420010", "[2]"),
         p + ": duplicate mod_immediate site 0x00010000"},
    };
    for (const auto& [rest, message] : cases)
        EXPECT_EQ(error("", "", rest), message) << rest;
    // A fraction is rejected by the TOML library, so only a trace of its message is looked for.
    EXPECT_NE(error("", "", immediate("80010000", "24420010", "[1.5]")).find("toml::"),
              std::string::npos);
}

TEST(ModImmediateSiteError, FirstProblemWins) {
    // Starts with several bad fields and repairs them step by step, which pins the order of the
    // checks: alignment, main RAM, group, then values. A caller sees one problem at a time.
    ModImmediateSite s;
    s.address = 0x80010002;
    s.expected = 0;
    s.group = 99;
    EXPECT_EQ(mod_immediate_site_error(s), "address is not instruction-aligned");
    // Aligned, but in KSEG2, which does not map main RAM.
    s.address = 0xC0000000;
    EXPECT_EQ(mod_immediate_site_error(s), "address is not main RAM");
    s.address = 0x80010000;
    // The top six bits are 8, the first opcode of the accepted ADDI..LUI range, so the word passes
    // and the group of 99 is reported.
    s.expected = 0x20000000; // LB
    EXPECT_EQ(mod_immediate_site_error(s), "group must be 0..63");
    s.group = 0;
    EXPECT_EQ(mod_immediate_site_error(s), "values must list at least one immediate");
    // Fifteen values are the most a site may list, and an empty result means the site is valid.
    s.values.assign(15, 1);
    EXPECT_EQ(mod_immediate_site_error(s), "");
}
