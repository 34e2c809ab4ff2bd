// The built-in enhancement plugins over the bundled packages: the requests they file from their
// options, the setters they call, and the vocabularies that turn option text into codes.
#include "host/host_mod_present.h"
#include "mod_runtime/mod_activation.h"
#include "mods/api/mod_host_enh.h"
#include "mods/mod_plugin_registry.h"
#include "mods_runtime_support.h"
#include "platform/platform_process.h"
#include "psx/core/psx_mod_debug_request.h"
#include "psx/geometry/pgxp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

using namespace FenwarpV4;
using mods_runtime_test::ModsRoot;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

namespace fs = std::filesystem;

using Options = std::map<std::string, std::string>;

// A copy of the bundled packages with the given features enabled and options set.
class Builtin : public testing::Test {
  protected:
    // Each test works on its own copy because some tests change the packages on disk, deleting the
    // bezel image or adding an installed folder. PSX_DEBUG_SERVER is removed since it overrides a
    // package's request, and a value inherited from the shell would decide the debug server test.
    void SetUp() override {
        fs::copy(BUNDLED_MODS_DIR, root_.root() / "bundled", fs::copy_options::recursive);
        unsetenv("PSX_DEBUG_SERVER");
    }

    // Writes one package table and one feature table per entry. The values table must come
    // straight after its [[feature]] header, because TOML attaches [feature.values] to the latest
    // feature. Text is quoted without escaping, so ids and values must not hold quotes or
    // backslashes. An empty list leaves just the format line, which enables nothing.
    void run(const std::vector<std::tuple<std::string, std::string, Options>>& features) {
        std::string state = "format_version = 2\n";
        for (const auto& [package, feature, options] : features)
            state += "\n[[package]]\nid = \"" + package + "\"\nenabled = true\n";
        for (const auto& [package, feature, options] : features) {
            state += "\n[[feature]]\npackage_id = \"" + package + "\"\nid = \"" + feature +
                     "\"\nenabled = true\n";
            if (!options.empty()) state += "[feature.values]\n";
            for (const auto& [id, value] : options)
                state += "\"" + id + "\" = \"" + value + "\"\n";
        }
        fenwarp_test::write_file(root_.root() / "state.toml", state);
        activate();
    }

    // Commits the mods root's state.toml and activates its plugins.
    void activate() {
        std::string error;
        // A failed ASSERT ends this helper but not the test that called it, which goes on to its
        // own checks.
        ASSERT_TRUE(root_.initialize(&error)) << error;
        ASSERT_TRUE(mod_runtime_commit({}, &error, true)) << error;
        // Both resets must precede activation: a test may activate more than once, and requests
        // left from the previous round would pass for new ones.
        psx_host_enh_reset();
        debug_server_request(0);
        mod_runtime_activate_plugins();
        ASSERT_EQ(mod_runtime_activation_error(), nullptr);
    }

    // Reads the request struct as a flat array so that a test can compare it whole.
    // PsxHostEnhRequests must therefore start with 23 adjacent int32_t fields; moving or inserting
    // one shifts the index numbers used in the tests below.
    static std::vector<int32_t> fields() {
        PsxHostEnhRequests r;
        psx_host_enh_requests(&r);
        std::vector<int32_t> out(23);
        std::memcpy(out.data(), &r, sizeof(int32_t) * out.size());
        return out;
    }

    ModsRoot root_;
};

TEST_F(Builtin, LookRequestsFromOptions) {
    run({{"psx.enhancement.crt-filter",
          "crt-filter",
          {{"screen_model", "trinitron"}, {"scanlines", "off"}, {"scanline_strength", "75"}}},
         {"psx.enhancement.internal-resolution",
          "internal-resolution",
          {{"resolution", "1080p"},
           {"minimum", "720"},
           {"supersample", "1.5"},
           {"dynamic_resolution", "on"}}}});
    // The crt-filter options land at the front as 1, 3, 0, 75: requested, trinitron, scanlines
    // off, strength. The internal-resolution ones start at index 13: requested, 1080, minimum 720,
    // supersample 1.5 as 1500 thousandths, and 2 at index 17, where psx_host_enh_parse_tristate
    // alone would give 1 for "on".
    EXPECT_EQ(fields(), (std::vector<int32_t>{1, 3, 0,    75,  0,    0, 0, 0, 0, 0, 0, 0,
                                              0, 1, 1080, 720, 1500, 2, 0, 0, 0, 0, 0}));
    // With nothing enabled the reset values remain, so the zeros also show that nothing from the
    // first round survives.
    run({});
    EXPECT_EQ(fields(), std::vector<int32_t>(23, 0));
}

TEST_F(Builtin, OtherRequestsAndSetters) {
    host_presentation_session_start();
    int cpu_mode = -1;
    int culling = -1;
    // activate() resets the enhancement and debug server requests but does not touch PGXP, so a
    // request left by an earlier test is taken here, before run() files a new one.
    pgxp_mod_request_take(&cpu_mode, &culling);
    // The capture has to open before run(), as the bezel line is printed while the plugins
    // activate.
    CaptureStdout();
    run({{"psx.enhancement.fast-loading", "fast-loading", {{"multiplier", "12"}}},
         {"psx.enhancement.cd-speed", "cd-speed", {{"instant", "true"}}},
         {"psx.enhancement.pgxp", "pgxp", {}},
         {"psx.enhancement.image-filtering", "image-filtering", {{"texture_filtering", "xbr"}}},
         {"psx.feature.rewind", "rewind", {{"interval", "4"}}},
         {"psx.enhancement.enhanced-audio", "enhanced-audio", {}},
         {"psx.presentation.bezel", "bezel", {}}});
    const std::string out = GetCapturedStdout();
    // The bundled bezel package brings its own artwork.
    const fs::path artwork =
        root_.root() / "bundled" / "psx.presentation.bezel" / "1.0.0" / "bezel.png";
    EXPECT_NE(out.find("fenwarp: mod selected bezel artwork " + artwork.string() + "\n"),
              std::string::npos)
        << out;
    const HostModLoadRequests& host = host_mod_load_requests();
    // The option text "12" arrives as a number. The test gives no release frames and no instant
    // budget, so the 0 and the 32 are defaults. With instant on, the divisor is 0 and the budget
    // carries the setting.
    EXPECT_EQ(host.load_multiplier, 12);
    EXPECT_EQ(host.load_release_frames, 0);
    EXPECT_EQ(host.disc_divisor, 0) << "instant mode";
    EXPECT_EQ(host.disc_instant_budget, 32);
    // The call returns the request flag and fills both arguments; with no options given, both come
    // back as 0.
    EXPECT_EQ(pgxp_mod_requested(&cpu_mode, &culling), 1) << "PGXP requested";
    EXPECT_EQ(cpu_mode, 0);
    EXPECT_EQ(culling, 0);
    const std::vector<int32_t> f = fields();
    EXPECT_EQ(f[4], 1) << "image requested";
    EXPECT_EQ(f[6], 3) << "xbr";
    EXPECT_EQ(f[8], 1) << "dithering filed after the image request (native)";
    EXPECT_EQ(f[9], 1) << "audio";
    // Indexes 10 to 12 are the rewind request: flag, depth, interval. The 4 comes from the option,
    // while the depth is not given and comes out as 50, the same value the depth parser falls back
    // to.
    EXPECT_EQ(std::vector<int32_t>(f.begin() + 10, f.begin() + 13),
              (std::vector<int32_t>{1, 50, 4}));
}

TEST_F(Builtin, BezelWithoutItsArtworkSaysSo) {
    // fs::remove returns false instead of throwing when the file is absent, so if the package
    // folder is renamed the image stays in place and the test fails at the message check, not
    // here.
    fs::remove(root_.root() / "bundled" / "psx.presentation.bezel" / "1.0.0" / "bezel.png");
    CaptureStdout();
    run({{"psx.presentation.bezel", "bezel", {}}});
    EXPECT_NE(GetCapturedStdout().find("fenwarp: bezel artwork enabled with no image selected\n"),
              std::string::npos);
}

TEST_F(Builtin, DebugServerOnlyFromTheBundledPackage) {
    run({{"psx.integration.debug-server", "debug-server", {}}});
    EXPECT_EQ(debug_server_requested(), 1);
    // The variable is read at the time of the call, so setting it after activation turns the filed
    // request from 1 to 0. It is unset again before the second run so that the last 0 cannot come
    // from it.
    setenv("PSX_DEBUG_SERVER", "0", 1);
    EXPECT_EQ(debug_server_requested(), 0);
    unsetenv("PSX_DEBUG_SERVER");
    // An installed copy of the package overrides the bundled one.
    fs::create_directories(root_.root() / "installed");
    // The contents equal the bundled ones, so the place where the package lies is what decides
    // whether its request counts.
    fs::copy(root_.root() / "bundled" / "psx.integration.debug-server",
             root_.root() / "installed" / "psx.integration.debug-server",
             fs::copy_options::recursive);
    CaptureStderr();
    run({{"psx.integration.debug-server", "debug-server", {}}});
    EXPECT_NE(GetCapturedStderr().find("fenwarp: debug server request of package "
                                       "psx.integration.debug-server ignored (not bundled; set "
                                       "PSX_DEBUG_SERVER=1 to start the server)"),
              std::string::npos);
    // activate() cleared the 1 of the first run, so this 0 means the installed copy's request had
    // no effect.
    EXPECT_EQ(debug_server_requested(), 0);
}

// The pack folder is the player's choice, else the game's folder under texture-packs.
TEST_F(Builtin, HdTexturePackFolderAndSwitches) {
    const fs::path pack = root_.dir() / "chosen";
    fs::create_directories(pack);
    // Written by hand because run() cannot add a [feature.resources] table. The text ends inside
    // the feature, so a resources table appended to it belongs to hd-textures. The two switches
    // have opposite values so that a mix-up between them would show in the printed line.
    const std::string state =
        "format_version = 2\n\n[[package]]\nid = \"psx.enhancement.hd-textures\"\nenabled = "
        "true\n\n[[feature]]\npackage_id = \"psx.enhancement.hd-textures\"\nid = "
        "\"hd-textures\"\nenabled = true\n[feature.values]\n\"replacements\" = "
        "\"false\"\n\"dump\" = \"true\"\n";
    const fs::path fallback = root_.root() / "texture-packs" / "TEST";
    // The first round has no resources table and falls back to the game's folder; the second names
    // the chosen one. The first element spells out the pair type, which the bare braces of the
    // second rely on.
    for (const auto& [resources, folder] :
         {std::pair<std::string, fs::path>{"", fallback},
          {"[feature.resources]\n\"pack\" = \"" + pack.string() + "\"\n", pack}}) {
        fenwarp_test::write_file(root_.root() / "state.toml", state + resources);
        CaptureStdout();
        activate();
        EXPECT_NE(GetCapturedStdout().find("fenwarp: HD textures: " + folder.string() +
                                           " (replacements off, dumping on)\n"),
                  std::string::npos)
            << folder;
    }
}

TEST(HostEnhParsers, Vocabularies) {
    // The parsers share one signature, so a table of function pointers can hold them. The name
    // serves the failure message, since one test runs the whole list.
    struct Case {
        int (*parse)(const char*);
        const char* name;
        const char* text;
        int result;
    };
    // Text outside a vocabulary gives that parser's fallback, not the nearest value: strength 0,
    // 101 and 7x give 50, rewind interval 5 gives 15, texture filter 2 gives -1. Supersample is in
    // thousandths and rounds: 1.0005 is 1000.5 and becomes 1001, while 4.0001 and inf give 0.
    // Internal resolution returns 1080 for 1080p but a negative code for 32x, -(100 + 32), and
    // null gives the same -104 as 4K. As a minimum, 4K is 2160 instead.
    const Case cases[] = {
        {psx_host_enh_parse_internal_resolution, "internal_resolution", "1080p", 1080},
        {psx_host_enh_parse_internal_resolution, "internal_resolution", "4K", -104},
        {psx_host_enh_parse_internal_resolution, "internal_resolution", "default", 0},
        {psx_host_enh_parse_internal_resolution, "internal_resolution", "32x", -132},
        {psx_host_enh_parse_internal_resolution, "internal_resolution", nullptr, -104},
        {psx_host_enh_parse_resolution_min, "resolution_min", "4K", 2160},
        {psx_host_enh_parse_resolution_min, "resolution_min", "auto", 0},
        {psx_host_enh_parse_resolution_min, "resolution_min", "720", 720},
        {psx_host_enh_parse_resolution_min, "resolution_min", "1", 0},
        {psx_host_enh_parse_resolution_min, "resolution_min", "8641", 0},
        {psx_host_enh_parse_resolution_min, "resolution_min", "720x", 0},
        {psx_host_enh_parse_supersample, "supersample", "1.5", 1500},
        {psx_host_enh_parse_supersample, "supersample", "4.0001", 0},
        {psx_host_enh_parse_supersample, "supersample", "1.0005", 1001},
        {psx_host_enh_parse_supersample, "supersample", "default", 0},
        {psx_host_enh_parse_supersample, "supersample", "inf", 0},
        {psx_host_enh_parse_strength, "strength", "0", 50},
        {psx_host_enh_parse_strength, "strength", "101", 50},
        {psx_host_enh_parse_strength, "strength", "100", 100},
        {psx_host_enh_parse_strength, "strength", "7x", 50},
        {psx_host_enh_parse_texture_filter, "texture_filter", "xbr", 3},
        {psx_host_enh_parse_texture_filter, "texture_filter", "2", -1},
        {psx_host_enh_parse_rewind_depth, "rewind_depth", "120", 50},
        {psx_host_enh_parse_rewind_depth, "rewind_depth", "200", 200},
        {psx_host_enh_parse_rewind_interval, "rewind_interval", "4", 4},
        {psx_host_enh_parse_rewind_interval, "rewind_interval", "5", 15},
        {psx_host_enh_parse_screen_kind, "screen_kind", "Crt", -1},
        {psx_host_enh_parse_tristate, "tristate", "on", 1},
        {psx_host_enh_parse_post_aa, "post_aa", "fxaa_hq", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.parse(c.text), c.result) << c.name << " " << (c.text ? c.text : "(null)");
}

TEST(HostEnhSettings, InternalResolutionAndAudioSync) {
    // 119 is refused and 120 accepted, yet 0 is accepted too although it lies below. Setting it
    // last removes the 120 from the process-wide state.
    EXPECT_EQ(psx_mod_set_internal_resolution(119), 0);
    EXPECT_EQ(psx_mod_set_internal_resolution(120), 1);
    EXPECT_EQ(psx_mod_internal_resolution_request(), 120u);
    EXPECT_EQ(psx_mod_set_internal_resolution(0), 1);
    psx_audio_sync_set_enabled(1);
    EXPECT_EQ(psx_audio_sync_set_target(75), 1);
    // A refused target leaves the earlier one in place, so 75 is still reported after 72 and 185,
    // and the argument 40 plays no part.
    EXPECT_EQ(psx_audio_sync_set_target(72), 0);
    EXPECT_EQ(psx_audio_sync_set_target(185), 0);
    EXPECT_EQ(psx_audio_sync_target(40), 75);
    // Switching off and on drops the chosen 75 and brings back 70. While off, the argument is
    // returned unchanged: 40 in, 40 out.
    psx_audio_sync_set_enabled(0);
    psx_audio_sync_set_enabled(1);
    EXPECT_EQ(psx_audio_sync_target(40), 70);
    psx_audio_sync_set_enabled(0);
    EXPECT_EQ(psx_audio_sync_target(40), 40);
}

} // namespace

namespace {

// Runs a program to its end; its "mod plugin audit:" lines and its exit code.
std::pair<std::string, int> audit_lines(const std::vector<std::string>& argv) {
    std::string output;
    int code = -1;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. The code starts at -1, so one that was never filled in cannot pass for the
    // 0 or 1 the tests expect.
    EXPECT_EQ(platform_process_run(argv, 60000, output, code), 1);
    std::string lines;
    size_t at = 0;
    while (at < output.size()) {
        const size_t end = output.find('\n', at);
        // The newline is kept so that matching lines join into text the caller can compare whole.
        // With a newline at index 2, substr(0, 3) takes it along; on a last line without one, npos
        // takes the rest.
        const std::string line = output.substr(at, end == std::string::npos ? end : end - at + 1);
        // rfind limited to position 0 is a prefix test, so indented lines such as the UNDECLARED
        // ones are dropped.
        if (line.rfind("mod plugin audit:", 0) == 0) lines += line;
        at = end == std::string::npos ? output.size() : end + 1;
    }
    return {lines, code};
}

TEST(BuiltinAudit, ProgramAndModctlCountTheSameIds) {
    const auto modctl = audit_lines({MODCTL_PATH, "audit", BUNDLED_MODS_DIR});
    const auto program = audit_lines({MARROWLINE_PATH, "--audit-mod-plugins", BUNDLED_MODS_DIR});
    // The game's two override-only plugins are declared but register no callbacks of their own.
    EXPECT_EQ(modctl.first, "mod plugin audit: 21 manifest(s), 21 declared id(s), 19 registered "
                            "id(s)\nmod plugin audit: PASS\n");
    EXPECT_EQ(modctl.second, 0);
    // Comparing the pairs covers the exit code as well as the audit lines.
    EXPECT_EQ(program, modctl);
}

TEST(BuiltinAudit, WithoutManifestsTheGamePluginsAreUndeclared) {
    std::string output;
    int code = -1;
    // No folder is passed, so no id is declared and the audit ends with code 1. The raw output is
    // searched because audit_lines() would drop the indented lines.
    ASSERT_EQ(platform_process_run({MARROWLINE_PATH, "--audit-mod-plugins"}, 60000, output, code),
              1);
    EXPECT_EQ(code, 1);
    EXPECT_NE(
        output.find("mod plugin audit: 0 manifest(s), 0 declared id(s), 19 registered id(s)\n"),
        std::string::npos);
    for (const char* id :
         {"marrowline.draw-distance", "marrowline.fps60", "marrowline.hq-textures",
          "marrowline.smooth-motion", "marrowline.wide-sky", "marrowline.widescreen"})
        EXPECT_NE(output.find(std::string("  UNDECLARED (can never run): ") + id + "\n"),
                  std::string::npos)
            << id;
    // These two are the gap between 21 declared and 19 registered ids: without a registration they
    // must not be listed, even when no manifest declares them.
    for (const char* id : {"marrowline.wait-skip", "marrowline.wide-edges"})
        EXPECT_EQ(output.find(id), std::string::npos) << id;
    EXPECT_NE(output.find("mod plugin audit: FAIL\n"), std::string::npos);
}

} // namespace
