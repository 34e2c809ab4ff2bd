// settings.toml: the record's defaults, the forgiving reader, the writer and folder-relative
// paths.
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "config/config_relative_path.h"
#include "config/config_user_settings.h"
#include "support/test_support_files.h"

using namespace FenwarpV4;
using fenwarp_test::read_file;
using fenwarp_test::TempDir;
using fenwarp_test::write_file;
namespace fs = std::filesystem;

namespace {

// Exact bytes the writer puts out for a record with no has_ flag set. It ends with the [video]
// header, so expected video keys follow it directly, while the other sections start with a blank
// line.
const std::string kHead = "# fenwarp user settings - written by the launcher. Safe to hand-edit.\n"
                          "# Overrides the bundled game.toml; the command line overrides this "
                          "file.\n\n[video]\n";

// Goes through a real file because the loader takes a path. Each call overwrites the same
// settings.toml, so a case can't inherit keys from the one before.
UserSettings read_text(const TempDir& dir, const std::string& text) {
    write_file(dir / "settings.toml", text);
    return load_user_settings(dir / "settings.toml");
}

// Uses EXPECT rather than ASSERT because gtest's fatal checks need a void function. After a failed
// save the read still runs and returns whatever the file holds.
std::string saved_text(const TempDir& dir, const UserSettings& s) {
    EXPECT_TRUE(save_user_settings(dir / "settings.toml", s));
    return read_file(dir / "settings.toml");
}

} // namespace

// Pins the values a key falls back to when the file leaves it out. The has_ flags start false and
// are kept apart from the values, which lets the writer tell a chosen value from a default.
TEST(UserSettings, FreshRecordDefaults) {
    const UserSettings s;
    EXPECT_EQ(s.renderer, 1);
    EXPECT_EQ(s.window_width, 1280);
    EXPECT_EQ(s.fov_scale, 1.0);
    EXPECT_EQ(s.vsync, 1);
    EXPECT_EQ(s.fast_forward_speed, 4.0);
    EXPECT_EQ(s.aspect_width, 4);
    EXPECT_EQ(s.aspect_height, 3);
    EXPECT_EQ(s.disc_selected, 1);
    EXPECT_EQ(s.device[0], "keyboard");
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(s.device[i], "none");
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s.pad_mode[i], 1);
        EXPECT_EQ(s.pad_deadzone[i], 3277);
        EXPECT_FALSE(s.has_device[i] || s.has_pad_mode[i] || s.has_pad_deadzone[i]);
    }
    EXPECT_EQ(s.language, "en");
    EXPECT_EQ(s.timing_mode, "stock");
    EXPECT_TRUE(s.enable1 && s.enable2 && s.multitap && s.multitap_analog);
    EXPECT_FALSE(s.syntax_error || s.has_renderer || s.has_bios_path || s.has_deadzone);
}

// A literal string that is not UTF-8 made the TOML library read outside its buffers while it
// reported the error; any text that is not UTF-8 is a broken file like any other syntax error.
TEST(UserSettings, TextThatIsNotUtf8IsASyntaxError) {
    TempDir dir;
    // A hex escape in C++ swallows as many hex digits as follow it. Here each escape is followed
    // by another backslash or by 'r' or 'm', which are not hex digits, so it ends where intended.
    const std::string name = "J\xc3\xa9r\xc3\xb4me";
    // Bad bytes are placed in a literal string, a multi-line literal, a basic string and a
    // comment, so the check has to cover the whole text and not just values. The last row shows
    // that valid multi-byte text still loads.
    const struct {
        std::string text;
        bool broken;
    } cases[] = {
        {"[video]\nrenderer = '\xff'\n", true},
        {"[video]\nrenderer = '''\xc3'''\n", true},
        {"[video]\nrenderer = \"\xed\xa0\x80\"\n", true},
        {"# \xf4\x90\x80\x80\n[video]\n", true},
        {"[netplay]\nplayer_name = '" + name + "'\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_text(dir, c.text).syntax_error, c.broken) << c.text;
    EXPECT_EQ(read_text(dir, "[netplay]\nplayer_name = '" + name + "'\n").player_name, name);
}

TEST(UserSettings, MissingBrokenAndOddFiles) {
    TempDir dir;
    // A missing file and an empty path give a usable default record, not a broken one. The
    // difference matters because a record marked syntax_error can't be saved.
    EXPECT_FALSE(load_user_settings(dir / "absent.toml").syntax_error);
    EXPECT_FALSE(load_user_settings("").syntax_error);
    UserSettings s = read_text(dir, "[video\nrenderer = \"software\"\n");
    EXPECT_TRUE(s.syntax_error);
    // The text asks for "software", but parsing fails at the unclosed header, so the default 1
    // stays.
    EXPECT_EQ(s.renderer, 1);
    fs::create_directories(dir / "folder.toml");
    // A folder at the path is reported as broken, unlike a path where nothing exists.
    EXPECT_TRUE(load_user_settings(dir / "folder.toml").syntax_error);
    // A known section that is no table is skipped.
    s = read_text(dir, "video = 1\n[launcher]\nskip_launcher = true\n");
    EXPECT_FALSE(s.syntax_error);
    EXPECT_TRUE(s.has_skip_launcher);
}

// One document with many odd values: a bad value affects its own key and the rest still load. Some
// keys are dropped with the flag clear, others are kept with a corrected value.
TEST(UserSettings, ReaderRules) {
    TempDir dir;
    UserSettings s = read_text(dir, "[video]\nrenderer = \"OpenGL\"\nwindow_width = 639\n"
                                    "fullscreen = 7\nframe_interpolation_fps = 60\n"
                                    "fov_scale = 2\nturbo_loads = true\nvsync = \"vrr\"\n"
                                    "aspect_ratio = \"21:9\"\n"
                                    "[hotkeys]\nfast_forward_speed = 2.26\nrewind_pad = -1\n"
                                    "save_state_menu_pad = 2098151\nfast_forward_pad = 2098152\n"
                                    "fast_forward_mode = \"toggle\"\n"
                                    "[disc]\nselected = 0\n[netplay]\nplayer_name = \"\"\n"
                                    "[wobbin_timing]\nmode = \"Medium\"\nextra_early = 61\n"
                                    "[memcard]\ncard1 = \"cards/a.mcd\"\nenable2 = 0\n");
    EXPECT_FALSE(s.has_renderer);
    EXPECT_FALSE(s.has_window_width);
    EXPECT_TRUE(s.has_fullscreen);
    // An integer outside the known modes counts as present but reads as 0, so the flag and the
    // value must be checked separately.
    EXPECT_EQ(s.fullscreen, 0);
    // 60 leaves the flag clear although the value reads 60, while 90 sets the flag further down.
    EXPECT_FALSE(s.has_frame_interpolation_fps);
    EXPECT_EQ(s.frame_interpolation_fps, 60);
    // A TOML integer is accepted for a floating-point field.
    EXPECT_EQ(s.fov_scale, 2.0);
    EXPECT_TRUE(s.has_turbo_loads);
    EXPECT_EQ(s.vsync, 2);
    EXPECT_EQ(s.aspect_width, 21);
    // Speeds are rounded to one decimal: 2.26 becomes 2.3. The comparison allows for
    // floating-point error in that rounding.
    EXPECT_DOUBLE_EQ(s.fast_forward_speed, 2.3);
    EXPECT_FALSE(s.has_rewind_pad);
    // 2098151 is the largest pad value accepted here; one more, in fast_forward_pad, is refused,
    // as is -1.
    EXPECT_TRUE(s.has_save_state_menu_pad);
    EXPECT_FALSE(s.has_fast_forward_pad);
    EXPECT_TRUE(s.fast_forward_mode);
    EXPECT_TRUE(s.has_disc_selected);
    // A disc number of 0 is raised to 1 and still counts as set, unlike the out-of-range width
    // above, which is dropped.
    EXPECT_EQ(s.disc_selected, 1);
    EXPECT_FALSE(s.has_player_name);
    EXPECT_EQ(s.timing_mode, "medium");
    EXPECT_FALSE(s.has_extra_early);
    EXPECT_EQ(s.card1, fs::path("cards/a.mcd")); // returned as written
    // The integer 0 is not taken as a boolean, so the flag stays clear.
    EXPECT_FALSE(s.has_enable2);

    struct Case {
        const char* video;
        bool has_window, has_fullscreen;
        int fullscreen;
    };
    // The width range is 640 to 7680 with both ends included, so 7681 is dropped. Fullscreen takes
    // a boolean or an integer, while the string "1" is ignored and leaves 0.
    const Case cases[] = {{"window_width = 640\nfullscreen = true\n", true, true, 1},
                          {"window_width = 7680\nfullscreen = \"1\"\n", true, false, 0},
                          {"window_width = 7681\nfullscreen = 2\n", false, true, 2}};
    for (const Case& c : cases) {
        s = read_text(dir, std::string("[video]\n") + c.video);
        EXPECT_EQ(s.has_window_width, c.has_window) << c.video;
        EXPECT_EQ(s.has_fullscreen, c.has_fullscreen) << c.video;
        EXPECT_EQ(s.fullscreen, c.fullscreen) << c.video;
    }
    s = read_text(dir, "[hotkeys]\nfast_forward_speed = 3\n");
    EXPECT_EQ(s.fast_forward_speed, 3.0);
    // On reading, a speed outside the range is dropped, not clamped. The writer differs: it turns
    // 9 into 5.
    EXPECT_FALSE(read_text(dir, "[hotkeys]\nfast_forward_speed = 5.5\n").has_fast_forward_speed);
    EXPECT_FALSE(read_text(dir, "[hotkeys]\nfast_forward_speed = 0.5\n").has_fast_forward_speed);
    EXPECT_TRUE(
        read_text(dir, "[video]\nframe_interpolation_fps = 90\n").has_frame_interpolation_fps);
}

TEST(UserSettings, ControllerSection) {
    TempDir dir;
    UserSettings s =
        read_text(dir, "[controller]\ndeadzone = 5000\np3_deadzone = 100\n"
                       "p2_analog = false\np2_mode = \"Hybrid\"\np4_mode = \"digital\"\n"
                       "p1_device = \"gamepad\"\np5_device = \"\"\n");
    // The shared deadzone fills all five slots and marks them set, then a per-player key overrides
    // its own slot. Player numbers start at 1, so p3_deadzone lands at index 2.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(s.has_pad_deadzone[i]);
        EXPECT_EQ(s.pad_deadzone[i], i == 2 ? 100 : 5000);
    }
    // With p2_analog = false and p2_mode = "Hybrid" both present, the slot ends at 1, the mode for
    // "Hybrid".
    EXPECT_EQ(s.pad_mode[1], 1);
    EXPECT_EQ(s.pad_mode[3], 2);
    EXPECT_TRUE(s.has_device[0]);
    EXPECT_FALSE(s.has_device[4]);
    // An empty device name counts as unset, so the default "none" remains.
    EXPECT_EQ(s.device[4], "none");
}

TEST(UserSettings, FreshRecordWritesOnlyTheHead) {
    TempDir dir;
    EXPECT_EQ(saved_text(dir, UserSettings{}), kHead);
}

TEST(UserSettings, BrokenFileIsNeverReplaced) {
    TempDir dir;
    write_file(dir / "settings.toml", "[video");
    UserSettings s = load_user_settings(dir / "settings.toml");
    ASSERT_TRUE(s.syntax_error);
    // Gives the record something to write, so the refusal below comes from the syntax error and
    // not from an empty record.
    s.has_vsync = true;
    EXPECT_FALSE(save_user_settings(dir / "settings.toml", s));
    EXPECT_EQ(read_file(dir / "settings.toml"), "[video");
}

TEST(UserSettings, WriterLinesAndRoundTrip) {
    TempDir dir;
    UserSettings s;
    s.has_renderer = true;
    // Out-of-range values are set on purpose here and below. The writer must still produce text
    // the reader accepts: renderer 7 becomes "software", vsync -3 becomes "adaptive" and speed 9
    // becomes 5.
    s.renderer = 7;
    s.has_fov_scale = true;
    s.fov_scale = 1.5;
    s.has_vsync = true;
    s.vsync = -3;
    s.has_turbo_loads = true;
    // Turbo loads is flagged and true, yet the expected text has no line for it, so it is lost on
    // the round trip.
    s.turbo_loads = true;
    s.has_aspect_ratio = true;
    s.aspect_width = 16;
    s.aspect_height = 9;
    s.has_fast_forward_speed = true;
    s.fast_forward_speed = 9;
    s.has_disc_selected = true;
    s.disc_selected = 2;
    s.has_player_name = true;
    s.player_name = "a\"b\\c";
    s.has_pad_mode[2] = true;
    s.pad_mode[2] = 0;
    s.has_pad_deadzone[0] = true;
    s.pad_deadzone[0] = 2000;
    s.has_deadzone = true;
    // The shared key is written from the first player's slot, not from this field: the output says
    // 2000, not 5000.
    s.deadzone = 5000;
    s.has_timing_mode = true;
    s.timing_mode = "easy";
    EXPECT_EQ(saved_text(dir, s),
              kHead + "renderer          = \"software\"\nfov_scale         = 1.5\n"
                      "vsync             = \"adaptive\"\naspect_ratio      = \"16:9\"\n"
                      "\n[hotkeys]\nfast_forward_speed = 5\n"
                      "\n[netplay]\nplayer_name = \"a\\\"b\\\\c\"\n"
                      "\n[disc]\nselected = 2\n"
                      "\n[controller]\np1_deadzone = 2000\np3_mode   = \"analog\"\n"
                      "deadzone  = 2000\n"
                      "\n[wobbin_timing]\nmode = \"easy\"\n");
    // Reading the file back shows that the quote and backslash escapes in the name are undone and
    // that the clamped speed is what persists.
    const UserSettings back = load_user_settings(dir / "settings.toml");
    EXPECT_EQ(back.player_name, s.player_name);
    EXPECT_EQ(back.fov_scale, 1.5);
    EXPECT_EQ(back.fast_forward_speed, 5.0);
    EXPECT_FALSE(back.has_turbo_loads);

    UserSettings one;
    one.has_fov_scale = true; // 1.0 is written "1" and reads back as 1.0
    one.has_multitap = true;
    EXPECT_EQ(saved_text(dir, one),
              kHead + "fov_scale         = 1\n\n[controller]\nmultitap  = true\n");
    EXPECT_EQ(load_user_settings(dir / "settings.toml").fov_scale, 1.0);
}

TEST(UserSettings, AudioAndRewindTables) {
    TempDir dir;
    struct Case {
        const char* text;
        bool volume, rewind, depth, interval;
    };
    // The rows sit on the range edges: volume 101, depth 0 and interval 61 are refused, while
    // depth 200 and interval 60 pass. The integer 1 is no boolean and "40" is no number.
    const Case cases[] = {
        {"[audio]\nvolume = 40\n[rewind]\nenabled = true\ndepth = 100\ninterval = 4\n", true, true,
         true, true},
        {"[audio]\nvolume = 101\n[rewind]\nenabled = 1\ndepth = 0\ninterval = 61\n", false, false,
         false, false},
        {"[audio]\nvolume = \"40\"\n[rewind]\ndepth = 200\ninterval = 60\n", false, false, true,
         true},
    };
    for (const Case& c : cases) {
        const UserSettings s = read_text(dir, c.text);
        EXPECT_EQ(s.has_volume, c.volume) << c.text;
        EXPECT_EQ(s.has_rewind, c.rewind) << c.text;
        EXPECT_EQ(s.has_rewind_depth, c.depth) << c.text;
        EXPECT_EQ(s.has_rewind_interval, c.interval) << c.text;
    }
    UserSettings s;
    s.has_volume = s.has_rewind = s.has_rewind_depth = s.has_rewind_interval = true;
    // Zero is a real volume, so the writer must go by the flag and not by whether the value is
    // non-zero.
    s.volume = 0;
    s.rewind = true;
    s.rewind_depth = 150;
    s.rewind_interval = 8;
    EXPECT_EQ(saved_text(dir, s), kHead + "\n[audio]\nvolume = 0\n"
                                          "\n[rewind]\nenabled  = true\ndepth    = 150\n"
                                          "interval = 8\n");
    const UserSettings back = load_user_settings(dir / "settings.toml");
    EXPECT_EQ(back.volume, 0);
    EXPECT_TRUE(back.rewind);
    EXPECT_EQ(back.rewind_depth, 150);
    EXPECT_EQ(back.rewind_interval, 8);
}

TEST(UserSettings, PathsInsideTheFolderAreStoredRelative) {
    TempDir dir;
    UserSettings s;
    s.has_bios_path = true;
    // Nothing is created at this path, so making it relative can't depend on the file existing.
    // Paths outside the folder or already relative are written as they are, and the folder itself
    // becomes ".".
    s.bios_path = dir / "bios" / "OpenBIOS.BIN";
    s.has_disc_path = true;
    s.disc_path = "/elsewhere/game.cue";
    s.has_memcard_dir = true;
    s.memcard_dir = dir.path();
    s.has_card1 = true;
    s.card1 = "relative/card1.mcd";
    EXPECT_EQ(saved_text(dir, s), kHead + "\n[bios]\npath = \"bios/OpenBIOS.BIN\"\n"
                                          "\n[disc]\npath = \"/elsewhere/game.cue\"\n"
                                          "\n[memcard]\ndir     = \".\"\n"
                                          "card1   = \"relative/card1.mcd\"\n");
}

TEST(UserSettings, WriteCreatesFoldersKeepsModeAndFollowsLinks) {
    TempDir dir;
    UserSettings s;
    s.has_language = true;
    s.language = "pt";
    EXPECT_TRUE(save_user_settings(dir / "a" / "b" / "settings.toml", s));
    EXPECT_EQ(load_user_settings(dir / "a" / "b" / "settings.toml").language, "pt");

    write_file(dir / "real.toml", "");
    // An unusual mode makes it visible if the save replaces the file with a freshly created one.
    chmod((dir / "real.toml").c_str(), 0640);
    fs::create_symlink(dir / "real.toml", dir / "link.toml");
    // The save must write through the link. Renaming a new file over link.toml would destroy the
    // link and leave real.toml empty.
    EXPECT_TRUE(save_user_settings(dir / "link.toml", s));
    EXPECT_TRUE(fs::is_symlink(dir / "link.toml"));
    EXPECT_EQ(load_user_settings(dir / "real.toml").language, "pt");
    EXPECT_EQ(fs::status(dir / "real.toml").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(RelativeToFolder, Cases) {
    TempDir dir;
    fs::create_directories(dir / "sub");
    EXPECT_EQ(relative_to_folder(dir / "sub" / "x.bin", dir.path()), fs::path("sub/x.bin"));
    // The path is normalised before the comparison, so "sub/../y" becomes "y".
    EXPECT_EQ(relative_to_folder(dir / "sub" / ".." / "y", dir.path()), fs::path("y"));
    EXPECT_EQ(relative_to_folder(dir.path(), dir.path()), fs::path("."));
    EXPECT_EQ(relative_to_folder("/other/x", dir.path()), fs::path("/other/x"));
    // After normalising, this path lies outside the folder, so the caller gets it back unchanged
    // with its ".." still in place.
    EXPECT_EQ(relative_to_folder(dir / ".." / "x", dir.path()), dir / ".." / "x");
    EXPECT_EQ(relative_to_folder("rel/x", dir.path()), fs::path("rel/x"));
    EXPECT_EQ(relative_to_folder("", dir.path()), fs::path());
    EXPECT_EQ(relative_to_folder("/a/b", ""), fs::path("/a/b"));
}
