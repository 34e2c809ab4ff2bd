// The config-probe command end to end, on the files of the acceptance checks.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "config_test_util.h"

using config_test::read_file;
using config_test::TempDir;
using config_test::write_file;
namespace fs = std::filesystem;

namespace {

struct ProbeRun {
    int status = -1;
    std::string out; // standard output and standard error together
};

ProbeRun probe(const std::string& args) {
    const std::string exe = CONFIG_PROBE_PATH;
    ProbeRun run;
    FILE* pipe = popen(("'" + exe + "' " + args + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    std::array<char, 512> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.out.append(buffer.data(), n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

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
    EXPECT_EQ(r.out, game.string() + ": missing [recompiler] block\n");

    write_file(game, game_table + "[recompiler]\nseeds = \"s\"\n[video]\nvsync = \"vsync\"\n"
                                  "texture_filtering = \"xbr\"\n\n[controller]\nmultitap = true\n");
    r = probe("game " + quote(game));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("video.vsync = 1\n"), std::string::npos);
    EXPECT_NE(r.out.find("video.texture_filtering = 3\n"), std::string::npos);

    const std::string before = read_file(game);
    EXPECT_EQ(probe("upsert " + quote(game) + " multitap false").status, 0);
    std::string expected = before;
    expected.replace(expected.find("multitap = true"), 15, "multitap = false");
    EXPECT_EQ(read_file(game), expected);

    const fs::path settings = dir / "settings.toml";
    write_file(settings, "[video");
    r = probe("settings " + quote(settings));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("syntax_error = true\n", 0), 0u);
    EXPECT_EQ(probe("settings-roundtrip " + quote(settings)).status, 1);
    EXPECT_EQ(read_file(settings), "[video");

    write_file(settings, "[video]\nturbo_loads = true\nvsync = \"off\"\n");
    EXPECT_EQ(probe("settings-roundtrip " + quote(settings)).status, 0);
    EXPECT_EQ(read_file(settings),
              "# fenwarp user settings - written by the launcher. Safe to hand-edit.\n"
              "# Overrides the bundled game.toml; the command line overrides this file.\n\n"
              "[video]\nvsync             = \"immediate\"\n");
    EXPECT_EQ(probe("nonsense").status, 2);
}
