// The config-probe command end to end, on the files of the acceptance checks.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "support/test_support_files.h"

using fenwarp_test::read_file;
using fenwarp_test::TempDir;
using fenwarp_test::write_file;
namespace fs = std::filesystem;

namespace {

// A status of -1 means that the command gave no exit code: the pipe did not open, or the process
// ended abnormally.
struct ProbeRun {
    int status = -1;
    std::string out; // standard output and standard error together
};

// Runs the command through the shell and collects its output. The arguments go in as shell text,
// so callers wrap each path with quote().
ProbeRun probe(const std::string& args) {
    const std::string exe = CONFIG_PROBE_PATH;
    ProbeRun run;
    FILE* pipe = popen(("'" + exe + "' " + args + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    std::array<char, 512> buffer;
    size_t n;
    // Reads to the end before closing, so a long output cannot fill the pipe and leave the child
    // blocked on its write.
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.out.append(buffer.data(), n);
    const int raw = pclose(pipe);
    // The raw value packs exit code and signal together, so it must be decoded before comparing. A
    // child killed by a signal reports -1, which no expected status equals.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

// Keeps a path with spaces as one shell argument.
std::string quote(const fs::path& p) {
    return "'" + p.string() + "'";
}

} // namespace

TEST(ConfigProbe, GameSettingsAndUpsert) {
    TempDir dir;
    write_file(dir / "licenses" / "fenwarp-LICENSE", "");
    const fs::path game = dir / "game.toml";
    const std::string game_table = "[game]\nname = \"m\"\nexe = \"a.exe\"\n"
                                   "load_address = \"80010000\"\ntext_size = \"1000\"\n";
    write_file(game, game_table);
    ProbeRun r = probe("game " + quote(game));
    EXPECT_EQ(r.status, 1);
    // Compares the whole output, so a refused file prints its message and no partial listing.
    EXPECT_EQ(r.out, game.string() + ": missing [recompiler] block\n");

    write_file(game, game_table + "[recompiler]\nseeds = \"s\"\n[video]\nvsync = \"vsync\"\n"
                                  "texture_filtering = \"xbr\"\n\n[controller]\nmultitap = true\n");
    r = probe("game " + quote(game));
    EXPECT_EQ(r.status, 0);
    // The probe prints the stored numbers, not the words from the file: "vsync" is 1 and "xbr" is
    // 3.
    EXPECT_NE(r.out.find("video.vsync = 1\n"), std::string::npos);
    EXPECT_NE(r.out.find("video.texture_filtering = 3\n"), std::string::npos);

    const std::string before = read_file(game);
    EXPECT_EQ(probe("upsert " + quote(game) + " multitap false").status, 0);
    std::string expected = before;
    // The replaced text is 15 characters long. Everything else must stay byte for byte, including
    // the blank line and the other tables.
    expected.replace(expected.find("multitap = true"), 15, "multitap = false");
    EXPECT_EQ(read_file(game), expected);

    const fs::path settings = dir / "settings.toml";
    write_file(settings, "[video");
    r = probe("settings " + quote(settings));
    // Reading broken settings is not a failure: the exit status is 0 and the first output line
    // reports the syntax error.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("syntax_error = true\n", 0), 0u);
    // Writing back is refused for the same file, so a user's text with a typo is not overwritten
    // by defaults.
    EXPECT_EQ(probe("settings-roundtrip " + quote(settings)).status, 1);
    EXPECT_EQ(read_file(settings), "[video");

    write_file(settings, "[video]\nturbo_loads = true\nvsync = \"off\"\n");
    // The round trip normalises the file: the turbo_loads key is dropped, "off" is written as
    // "immediate", and the header comment is added.
    EXPECT_EQ(probe("settings-roundtrip " + quote(settings)).status, 0);
    EXPECT_EQ(read_file(settings),
              "# fenwarp user settings - written by the launcher. Safe to hand-edit.\n"
              "# Overrides the bundled game.toml; the command line overrides this file.\n\n"
              "[video]\nvsync             = \"immediate\"\n");
    // Status 2 marks a wrong call, as opposed to 1 for a file that was refused.
    EXPECT_EQ(probe("nonsense").status, 2);
}

TEST(ConfigProbe, HashOptionsAndBiosProfile) {
    TempDir dir;
    write_file(dir / "licenses" / "fenwarp-LICENSE", "");
    const fs::path game = dir / "game.toml";
    const std::string game_text = "[game]\nname = \"m\"\nexe = \"a.exe\"\n"
                                  "load_address = \"80010000\"\ntext_size = \"1000\"\n"
                                  "[recompiler]\nseeds = \"s\"\n";
    write_file(game, game_text);
    ProbeRun r = probe("game " + quote(game));
    EXPECT_EQ(r.status, 0);
    const size_t at = r.out.find("codegen_hash = gc");
    // Stops the test here if the line is missing, because taking a substring at npos would throw.
    ASSERT_NE(at, std::string::npos);
    const std::string hash_line = r.out.substr(at, r.out.find('\n', at) - at);
    // Eight characters must follow the gc prefix, the width of a 32-bit hash in hex.
    EXPECT_EQ(hash_line.size(), std::string("codegen_hash = gc").size() + 8);
    // A [video] change keeps the hash; a widescreen cull site changes it.
    write_file(game, game_text + "[video]\nvsync = \"vsync\"\n");
    // The added newline makes the match run to the end of the line, so a longer value could not
    // pass.
    EXPECT_NE(probe("game " + quote(game)).out.find(hash_line + "\n"), std::string::npos);
    write_file(game, game_text + "[widescreen.cull]\nbias_sites = [\"80010000\"]\n");
    EXPECT_EQ(probe("game " + quote(game)).out.find(hash_line + "\n"), std::string::npos);

    const fs::path options = dir / "game_options.toml";
    write_file(options, "[[option]]\nname = \"speed\"\naddr = \"800A0000\"\nsize = 2\nmax = 3\n");
    r = probe("options " + quote(options));
    EXPECT_EQ(r.status, 0);
    // The option text gives no init_store_pc and no lower bound; both come out as 0.
    EXPECT_EQ(r.out, "option.count = 1\n"
                     "option = \"speed\" addr 0x800A0000 size 2 init_store_pc 0x00000000 "
                     "range 0..3\n");
    write_file(options, "[[option]]\nname = \"speed\"\naddr = \"800A0000\"\nsize = 4\n");
    r = probe("options " + quote(options));
    EXPECT_EQ(r.status, 1);
    // A size of 4 is refused, and the message names both the option and the value found.
    EXPECT_EQ(r.out, "game_options [[option]] 'speed' size must be 1 or 2: 4\n");

    const fs::path bios = dir / "bios.toml";
    const std::string bios_text = "[program]\nname = \"OpenBIOS\"\nrom = \"openbios.bin\"\n"
                                  "load_address = \"BFC00000\"\ntext_size = \"80000\"\n"
                                  "[recompiler]\nseeds = \"s\"\n";
    write_file(bios, bios_text);
    r = probe("bios " + quote(bios));
    EXPECT_EQ(r.status, 0);
    // No entry address is given, so the load address is printed in its place.
    EXPECT_NE(r.out.find("entry_pc = 0xBFC00000\n"), std::string::npos);
    EXPECT_NE(r.out.find("recompiler.out_stem = \"openbios\"\n"), std::string::npos);
    // The table header alone, with no keys under it, is enough to have the profile refused.
    write_file(bios, "[runtime]\n" + bios_text);
    r = probe("bios " + quote(bios));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.out.rfind(bios.string() + ": a BIOS profile has no [runtime] block \xE2\x80\x94 ", 0),
        0u);
}

// The code generator's site list: every listed site by kind, from the reader that fills the
// runtime's tables; a refused file writes nothing.
TEST(ConfigProbe, SiteListForTheCodeGenerator) {
    TempDir dir;
    const fs::path game = dir / "game.toml";
    const fs::path list = dir / "game.sites";
    const std::string head = "[game]\nname = \"m\"\nexe = \"a.exe\"\nload_address = \"80010000\"\n"
                             "text_size = \"1000\"\n[recompiler]\nseeds = \"s\"\n";
    // Every address differs, so a site listed under the wrong kind would show. The bgez list is
    // written before the slti list to check that the output follows its own order of kinds, not
    // the file's.
    write_file(game, head + "[widescreen.cull]\nbgez_sites = [\"0x80010008\"]\n"
                            "slti_sites = [\"0x80010010\", \"0x80010014\"]\n"
                            "clip_edge_x_load_sites = [\"0x80010020\"]\n"
                            "[[widescreen.cull.keep]]\naddress = \"0x8001002C\"\n"
                            "expected = \"0x28820140\"\nresult = 1\n"
                            "[[widescreen.cull.sxy]]\nkind = \"tri\"\nvertex_regs = [5, 6, 7]\n"
                            "fold_addresses = [\"0x80010034\", \"0x80010038\", \"0x8001003C\"]\n"
                            "fold_expected = [\"0x00A95024\", \"0x00CA5024\", \"0x00EA5024\"]\n"
                            "consumer_address = \"0x80010040\"\n"
                            "consumer_expected = \"0x11400002\"\n"
                            "[widescreen.backdrop]\nx_sites = [\"0x80010024\"]\n"
                            "[[mod_immediate.sites]]\naddress = \"0x80010018\"\n"
                            "expected = \"0x24030005\"\ngroup = 3\nvalues = [9]\n");
    ProbeRun r = probe("sites " + quote(game) + " " + quote(list));
    ASSERT_EQ(r.status, 0) << r.out;
    // Line shapes differ by kind. Most have only an address, cull_keep adds its expected word and
    // result, and cull_sxy gives one line per fold with that fold's word. The sxy consumer at
    // 0x80010040 gets no line.
    EXPECT_EQ(read_file(list), "# Guest-code sites of " + game.string() +
                                   "\n"
                                   "cull_slti 0x80010010\ncull_slti 0x80010014\n"
                                   "cull_bgez 0x80010008\ncull_clip_edge_x_load 0x80010020\n"
                                   "backdrop_x 0x80010024\n"
                                   "cull_keep 0x8001002C 0x28820140 1\n"
                                   "cull_sxy 0x80010034 0x00A95024\n"
                                   "cull_sxy 0x80010038 0x00CA5024\n"
                                   "cull_sxy 0x8001003C 0x00EA5024\n"
                                   "mod_immediate 0x80010018\n");

    // A fresh output path, since the list from the first run would still be there and hide a stray
    // write.
    const fs::path refused = dir / "refused.sites";
    // An expected word of zero is what gets this site refused; the rest matches the entry accepted
    // above.
    write_file(game, head + "[[mod_immediate.sites]]\naddress = \"0x80010018\"\n"
                            "expected = \"0x00000000\"\ngroup = 3\nvalues = [9]\n");
    r = probe("sites " + quote(game) + " " + quote(refused));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("mod_immediate site 0x80010018"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(refused));
    // Leaving out the output path is a wrong call, so the status is 2 and not 1.
    EXPECT_EQ(probe("sites " + quote(game)).status, 2);
}
