// Another console's settings file: which lines load into which fields, and which keys a save
// writes back.
#include "launcher/launcher_settings_file.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

using fenwarp_test::TempDir;
using fenwarp_test::write_file;

// Binary mode keeps line ends as they are on disk, since the save cases compare whole files; a
// file that cannot be opened reads as empty.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The members build on each other in this order: path comes from dir, and game keeps a pointer
// into path, so path must come before game and must not change later.
struct SettingsFile : ::testing::Test {
    TempDir dir{"settings-file"};
    std::string path = (dir / "config.ini").string();
    RecompLauncherCGameInfo game = [this] {
        RecompLauncherCGameInfo g{};
        g.console_name = "Super Nintendo";
        g.config_ini_path = path.c_str();
        return g;
    }();

    RecompLauncherCSettings load(const std::string& text) {
        write_file(path, text);
        RecompLauncherCSettings s{};
        // Fields start at 0 except these two, whose 3 and 50 make a rejected line visible as an
        // unchanged value.
        s.window_scale = 3;
        s.volume = 50;
        launcher_settings_load(&s, &game);
        return s;
    }
};

TEST_F(SettingsFile, SupportsOnlyTheOneConsoleByName) {
    // The whole name has to match, whatever its case; a longer name with the same start, an empty
    // one and null are refused.
    const struct {
        const char* name;
        bool supported;
    } cases[] = {{"SUPER NINTENDO", true},
                 {"super nintendo", true},
                 {"SUPER NINTENDO X", false},
                 {"PLAYSTATION", false},
                 {"", false},
                 {nullptr, false}};
    for (const auto& c : cases) {
        game.console_name = c.name;
        EXPECT_EQ(launcher_settings_supported(&game), c.supported) << (c.name ? c.name : "null");
    }
    EXPECT_FALSE(launcher_settings_supported(nullptr));
}

TEST_F(SettingsFile, LinesLoadByKindBoundsAndOffer) {
    game.offer_vsync = game.offer_display_aspect = game.offer_rewind = 1;
    // The member pointer says which field a case reads back. Window scale goes up to 8, so 9
    // leaves the 3 from load, as 0 does; 4x is refused whole, while a comment after a blank is cut
    // off first. A repeated key takes the last valid line: 70 followed by 71x stays 70. VSync maps
    // false to 2 and adaptive to 3, which leaves 0 for a key that was not read.
    const struct {
        const char* lines;
        int32_t RecompLauncherCSettings::*field;
        int32_t expect;
    } cases[] = {
        {"[Graphics]\nWindowScale = 8", &RecompLauncherCSettings::window_scale, 8},
        {"[Graphics]\nWindowScale = 9", &RecompLauncherCSettings::window_scale, 3},
        {"[Graphics]\nWindowScale = 0", &RecompLauncherCSettings::window_scale, 3},
        {"[Graphics]\nWindowScale = 4x", &RecompLauncherCSettings::window_scale, 3},
        {"[Graphics]\nWindowScale = 4 ; four", &RecompLauncherCSettings::window_scale, 4},
        {"[Graphics]\nWindowScale = 5 # five", &RecompLauncherCSettings::window_scale, 5},
        {"[graphics]\nwindowscale=+6", &RecompLauncherCSettings::window_scale, 6},
        {"WindowScale = 6", &RecompLauncherCSettings::window_scale, 3},
        {"[Graphics]\n; WindowScale = 6", &RecompLauncherCSettings::window_scale, 3},
        {"[Graphics\nWindowScale = 6", &RecompLauncherCSettings::window_scale, 3},
        {"[Sound]\nWindowScale = 6", &RecompLauncherCSettings::window_scale, 3},
        {"[Graphics]\nWindowScale = 6\nWindowScale = 2", &RecompLauncherCSettings::window_scale, 2},
        {"[Graphics]\nWindowScale 6", &RecompLauncherCSettings::window_scale, 3},
        {"  [ Graphics ]  \n\tWindowScale\t=\t7\t", &RecompLauncherCSettings::window_scale, 7},
        {"[Graphics]\nLinearFiltering = TRUE", &RecompLauncherCSettings::linear_filter, 1},
        {"[Graphics]\nLinearFiltering = 2", &RecompLauncherCSettings::linear_filter, 0},
        {"[Graphics]\nOutputMethod = sdl-software", &RecompLauncherCSettings::output_method, 1},
        {"[Graphics]\nOutputMethod = Vulkan", &RecompLauncherCSettings::output_method, 0},
        {"[Graphics]\nVSync = FALSE", &RecompLauncherCSettings::vsync, 2},
        {"[Graphics]\nVSync = Adaptive", &RecompLauncherCSettings::vsync, 3},
        {"[Graphics]\nVSync = 1", &RecompLauncherCSettings::vsync, 1},
        {"[Graphics]\nDisplayAspect = SquarePixels", &RecompLauncherCSettings::aspect, 1},
        {"[Graphics]\nDisplayAspect = 1:1", &RecompLauncherCSettings::aspect, 2},
        {"[Graphics]\nDisplayAspect = 16:9", &RecompLauncherCSettings::aspect, 0},
        {"[Graphics]\nFrameBlend = 1", &RecompLauncherCSettings::frame_blend, 0}, // not offered
        {"[Sound]\nAudioFreq = 7999", &RecompLauncherCSettings::sample_rate, 0},
        {"[Sound]\nAudioFreq = 96000", &RecompLauncherCSettings::sample_rate, 96000},
        {"[Rewind]\nInterval = 60", &RecompLauncherCSettings::rewind_interval, 60},
        {"[Sound]\nVolume = 99999999999999999999", &RecompLauncherCSettings::volume, 50},
        {"[Sound]\nVolume = 70\n[Sound]\nVolume = 71x", &RecompLauncherCSettings::volume, 70},
    };
    for (const auto& c : cases) {
        const RecompLauncherCSettings s = load(c.lines);
        EXPECT_EQ(s.*(c.field), c.expect) << c.lines;
    }
    // The table covers plain int32_t fields; the array is checked here, where P2 is index 1.
    EXPECT_EQ(load("[GamepadMap]\nDeadzoneP2 = 40").deadzone_pct[1], 40);
    // A line over 2,047 bytes is skipped whole; the next line still counts.
    const std::string long_line = "Volume = 7" + std::string(2040, ' ') + "\n";
    // 10 + 2,040 bytes make 2,050, over the bound. The 50 shows that the line was not cut and read
    // as 7.
    EXPECT_EQ(load("[Sound]\n" + long_line + "EnableAudio = true").volume, 50);
    EXPECT_EQ(load("[Sound]\n" + long_line + "EnableAudio = true").enable_audio, 1);
    // 10 + 2,030 bytes make 2,040, which fits; the trailing blanks do not spoil the number.
    EXPECT_EQ(load("[Sound]\nVolume = 7" + std::string(2030, ' ')).volume, 7);
}

TEST_F(SettingsFile, TextsLoadWholeWhenOfferedAndFitting) {
    // A name field holds 40 bytes with its terminator: 39 letters fit, and 40 leave the field
    // empty instead of a cut name. Text values also keep the ; and # that start a comment after a
    // number.
    const std::string text =
        "[Graphics]\nShader = crt;v2.glsl # kept\n[Controller]\nGuidP2 = " + std::string(39, 'g') +
        "\nGuidP1 = " + std::string(40, 'h');
    // The shader has no offer yet, so its line is passed over while the controller lines load.
    RecompLauncherCSettings s = load(text);
    EXPECT_STREQ(s.shader_path, "");
    EXPECT_EQ(std::string(s.gamepad_name[1]), std::string(39, 'g'));
    EXPECT_STREQ(s.gamepad_name[0], "");
    game.offer_shader = 1;
    s = load(text);
    EXPECT_STREQ(s.shader_path, "crt;v2.glsl # kept");
    // Nothing at all for another console or without a file.
    game.console_name = "PLAYSTATION";
    EXPECT_STREQ(load(text).shader_path, "");
}

TEST_F(SettingsFile, SaveWritesOnlyChangedOfferedValidKeys) {
    const std::string original = "[Graphics]\nVSync = adaptive\n[Sound]\nVolume = 70\n";
    // Each case compares the whole file, so lines of other keys must come back unchanged. A new
    // key goes to the end of its section, as OutputMethod does after VSync; a missing section is
    // appended after a blank line. VSync 2 is written as 0, the reverse of the load. A changed
    // second source also writes EnableGamepad2. A line feed in a text would start a new line in
    // the file, so that value is not written.
    const struct {
        const char* name;
        void (*change)(RecompLauncherCSettings&);
        std::string expect;
    } cases[] = {
        {"nothing changed", [](RecompLauncherCSettings&) {}, original},
        {"volume", [](RecompLauncherCSettings& s) { s.volume = 55; },
         "[Graphics]\nVSync = adaptive\n[Sound]\nVolume = 55\n"},
        {"volume out of bounds", [](RecompLauncherCSettings& s) { s.volume = 101; }, original},
        {"vsync offered", [](RecompLauncherCSettings& s) { s.vsync = 2; },
         "[Graphics]\nVSync = 0\n[Sound]\nVolume = 70\n"},
        {"shader not offered", [](RecompLauncherCSettings& s) { s.shader_path[0] = 'x'; },
         original},
        {"text with a line feed",
         [](RecompLauncherCSettings& s) { std::snprintf(s.gamepad_name[0], 40, "a\nb"); },
         original},
        {"text", [](RecompLauncherCSettings& s) { std::snprintf(s.gamepad_name[0], 40, "pad"); },
         original + "\n[Controller]\nGuidP1 = pad\n"},
        {"second source", [](RecompLauncherCSettings& s) { s.input_source[1] = 1; },
         original + "\n[Controller]\nSourceP2 = 1\n\n[GamepadMap]\nEnableGamepad2 = false\n"},
        {"output method", [](RecompLauncherCSettings& s) { s.output_method = 1; },
         "[Graphics]\nVSync = adaptive\nOutputMethod = SDL-Software\n[Sound]\nVolume = 70\n"},
    };
    game.offer_vsync = 1;
    for (const auto& c : cases) {
        write_file(path, original);
        // before mirrors the file, 70 for the volume and 3 for adaptive, so the change made by the
        // case is the one difference to now.
        RecompLauncherCSettings before{};
        before.window_scale = 1;
        before.volume = 70;
        before.vsync = 3;
        RecompLauncherCSettings now = before;
        c.change(now);
        launcher_settings_save(&now, &before, &game);
        EXPECT_EQ(read_file(path), c.expect) << c.name;
    }
    RecompLauncherCSettings before{};
    RecompLauncherCSettings now{};
    // The 10 differs from the file and from before, so it would be written if the null previous
    // settings or the other console did not stop the save.
    now.volume = 10;
    write_file(path, original);
    launcher_settings_save(&now, nullptr, &game);
    game.console_name = "PLAYSTATION";
    launcher_settings_save(&now, &before, &game);
    EXPECT_EQ(read_file(path), original);
}

} // namespace
