// The runtime tables of game.toml: [localization], [runtime], [wobbin_timing], [timing],
// [video], [launcher], [audio] and [controller].
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "config/config_runtime_config.h"

using namespace FenwarpV4;
namespace fs = std::filesystem;

namespace {

// Relative paths in the tables are expected to come back joined to this root, as memcard_dir and
// post_shader are below.
const fs::path kRoot = "/project";

// Parses from memory, so no test here needs a file; "game.toml" is just the name the TOML library
// puts in its own messages. Syntax errors and refused values both leave as exceptions.
RuntimeConfig parse(const std::string& text) {
    std::istringstream in(text);
    return parse_runtime_block(toml::parse(in, "game.toml"), kRoot);
}

// Drops the parsed result and keeps the message. A text that parses gives "(no error)", which then
// fails the comparison with the expected message.
std::string error(const std::string& text) {
    try {
        parse(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// Both pointers are borrowed. Where a case uses c_str() of a built string, that string must
// outlive the call to expect_errors.
struct ErrorCase {
    const char* text;
    const char* message;
};

// Takes a half-open range so that case arrays of different lengths can share it. The comparison
// covers the whole message, and a mismatch prints the TOML text and moves on to the next case.
void expect_errors(const ErrorCase* begin, const ErrorCase* end) {
    for (const ErrorCase* c = begin; c != end; ++c)
        EXPECT_EQ(error(c->text), c->message) << c->text;
}

} // namespace

// An empty document must still give a complete configuration, so a change to one of these defaults
// has to be made here as well.
TEST(RuntimeBlock, DefaultsWithoutTables) {
    const RuntimeConfig r = parse("");
    EXPECT_EQ(r.language, "en");
    EXPECT_TRUE(r.openbios);
    EXPECT_TRUE(r.bios_hle);
    EXPECT_TRUE(r.hle_scheduler);
    EXPECT_EQ(r.wobbin_timing_mode, "stock");
    EXPECT_TRUE(r.warm_cd_routes.empty());
    EXPECT_EQ(r.renderer, 1);
    EXPECT_EQ(r.vsync, 1);
    EXPECT_EQ(r.aspect_w, 4);
    EXPECT_EQ(r.aspect_h, 3);
    EXPECT_EQ(r.buffer_ms, 180);
    EXPECT_EQ(r.p1_pad_mode, 1);
    EXPECT_EQ(r.dynamic_resolution_min, 720);
}

TEST(RuntimeBlock, LanguagesAndRuntimeKeys) {
    RuntimeConfig r = parse("[localization]\nlanguage = \"it\"\ndefault = \"pt\"\n"
                            "languages = [{code = \"en\"}, {code = \"\", label = \"x\"}, "
                            "{label = \"none\"}, {code = \"pt\", label = \"Português\"}]\n");
    // Within [localization], default wins over language: "pt" is kept and "it" is not.
    EXPECT_EQ(r.language, "pt");
    // Entries whose code is empty or absent are dropped, which leaves two of the four. An entry
    // with a code but no label uses the code as its label.
    ASSERT_EQ(r.languages.size(), 2u);
    EXPECT_EQ(r.languages[0].label, "en");
    EXPECT_EQ(r.languages[1].label, "Português");

    r = parse(
        "[localization]\ndefault = \"pt\"\n[runtime]\nlanguage = \"en\"\ndebug_port = 0\n"
        "controller = \"DualShock\"\nmemcard_dir = \"cards\"\noverlay_autocompile_cmd = \"\"\n"
        "overlay_region_floor = \"80010000\"\noverlay_capture_persist_dir = \"captures/..x\"\n"
        "turbo_loads = true\nidle_skip_store_counter_sites = [\"80010000\"]\n");
    // A language in [runtime] overrides the default from [localization].
    EXPECT_EQ(r.language, "en");
    // The flag tells an explicit port 0 apart from an absent key, which the number alone could not
    // do.
    EXPECT_TRUE(r.has_debug_port);
    EXPECT_EQ(r.debug_port, 0);
    EXPECT_EQ(r.controller, "dualshock");
    EXPECT_EQ(r.memcard_dir, kRoot / "cards");
    // An empty command counts as not set.
    EXPECT_FALSE(r.has_overlay_autocompile_cmd);
    // The floor may be hex text without 0x, as here, or a TOML integer, as further down.
    EXPECT_EQ(r.overlay_region_floor, 0x80010000u);
    EXPECT_TRUE(r.has_turbo_loads);
    EXPECT_EQ(r.idle_skip_store_counter_sites.size(), 1u);
    EXPECT_EQ(parse("[runtime]\ndebug_port = 65535\n").debug_port, 65535);
    // The KSEG1 prefix is ignored for the range check but kept in the result: 0xA07F0000 is
    // physical 0x007F0000, which lies below the 0x7FFFFF limit.
    EXPECT_EQ(parse("[runtime]\noverlay_region_floor = 0xA07F0000\n").overlay_region_floor,
              0xA07F0000u);
    // A digit before the colon is not a drive letter, so this passes where "D:captures" is
    // refused. In the same way "..x" above is an ordinary name, while a path element that is
    // exactly ".." is refused.
    EXPECT_EQ(
        parse("[runtime]\noverlay_capture_persist_dir = \"1:x\"\n").overlay_capture_persist_dir,
        "1:x");
}

TEST(RuntimeBlock, RuntimeErrors) {
    const char* floor = "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, "
                        "KSEG0/KSEG1 prefix allowed): ";
    // 0x8000FFFF is physical 0xFFFF, one below the lowest floor, and 0x00800000 is one above the
    // highest. Hex values are reported with eight digits and their prefix, but a negative one as
    // plain decimal. The three strings are named variables because the cases keep pointers into
    // them.
    const std::string below = std::string(floor) + "0x8000FFFF";
    const std::string outside = std::string(floor) + "0x00800000";
    const std::string negative = std::string(floor) + "-1";
    // Most numbers here sit one step outside their range, such as 65536 for a port that may be
    // 65535, so a limit that is off by one is noticed.
    const ErrorCase cases[] = {
        {"[runtime]\ndebug_port = -1\n", "[runtime] debug_port out of range (0..65535): -1"},
        {"[runtime]\ndebug_port = 65536\n", "[runtime] debug_port out of range (0..65535): 65536"},
        {"[runtime]\ncontroller = \"analog\"\n",
         "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
        {"[runtime]\ninstant_max_per_frame = 4097\n",
         "[runtime] instant_max_per_frame out of range (1..4096): 4097"},
        {"[runtime]\noverlay_capture_persist_dir = \"captures/../x\"\n",
         "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"[runtime]\noverlay_capture_persist_dir = \"D:captures\"\n",
         "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = \"/tmp\"\n",
         "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_region_floor = \"8000FFFF\"\n", below.c_str()},
        {"[runtime]\noverlay_region_floor = 0x00800000\n", outside.c_str()},
        {"[runtime]\noverlay_region_floor = -1\n", negative.c_str()},
        {"[wobbin_timing]\nextra_late = 61\n",
         "[wobbin_timing] extra_late out of range (0..60): 61"},
    };
    expect_errors(std::begin(cases), std::end(cases));
    // The mode is matched without regard to case and stored in lower case. The flag is set because
    // the table is present, even though "stock" is also the default.
    const RuntimeConfig r = parse("[wobbin_timing]\nmode = \"Stock\"\n");
    EXPECT_TRUE(r.has_wobbin_timing);
    EXPECT_EQ(r.wobbin_timing_mode, "stock");
}

TEST(RuntimeBlock, WarmRoutes) {
    // Both routes are armed by LBA 10, which is allowed because their first LBAs, 20 and 30,
    // differ. The route without its own instant_max_per_frame gets 32.
    RuntimeConfig r = parse("[[runtime.warm_cd_routes]]\narm_lba = 10\nlbas = [20, 21]\n"
                            "[[runtime.warm_cd_routes]]\narm_lba = 10\nlbas = [30]\n"
                            "instant_max_per_frame = 8\n");
    ASSERT_EQ(r.warm_cd_routes.size(), 2u);
    EXPECT_EQ(r.warm_cd_routes[0].instant_max_per_frame, 32);
    EXPECT_EQ(r.warm_cd_routes[1].instant_max_per_frame, 8);

    // Each of the 17 routes gets its own arm_lba, so the count limit is what fails and not the
    // duplicate check. The LBA list starts with 0 and gains 1 to 64, which makes 65 entries, one
    // too many.
    std::string seventeen, lbas65 = "[0";
    for (int i = 0; i < 17; ++i)
        seventeen +=
            "[[runtime.warm_cd_routes]]\narm_lba = " + std::to_string(i) + "\nlbas = [1]\n";
    for (int i = 1; i < 65; ++i)
        lbas65 += ", " + std::to_string(i);
    lbas65 += "]";
    const std::string too_many_lbas =
        "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = " + lbas65 + "\n";
    // An empty route list is an error, unlike an empty guest_cycle_scale_gate. In the last case
    // the single [runtime.warm_cd_route] table counts as a route too: it and entry 0 share arm 5
    // and first LBA 6, which makes them duplicates although their lists differ in length.
    const ErrorCase cases[] = {
        {"[runtime]\nwarm_cd_routes = []\n",
         "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {seventeen.c_str(), "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = [1]\n", "[[runtime.warm_cd_routes]] entries must be tables"},
        {too_many_lbas.c_str(),
         "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\n",
         "[[runtime.warm_cd_routes]] entry 0 arm_lba and lbas are required"},
        {"[[runtime.warm_cd_routes]]\narm_lba = -1\nlbas = [1]\n",
         "[[runtime.warm_cd_routes]] entry 0 arm_lba out of range: -1"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [1]\ninstant_max_per_frame = 0\n",
         "[[runtime.warm_cd_routes]] entry 0 instant_max_per_frame out of range (1..4096): 0"},
        {"[runtime.warm_cd_route]\narm_lba = 5\nlbas = [6]\n"
         "[[runtime.warm_cd_routes]]\narm_lba = 5\nlbas = [6, 7]\n",
         "[[runtime.warm_cd_routes]] entry 0 duplicates route arm 5 / first LBA 6"},
    };
    expect_errors(std::begin(cases), std::end(cases));
}

TEST(ParseAspectRatio, Texts) {
    // The limits are compared as ratios: 5:4 is 1.25, below 4:3 at about 1.33, and 33:9 is about
    // 3.67, above 32:9 at about 3.56. A plus sign or a blank after the colon is accepted, but a
    // trailing blank or a second colon is not.
    const std::pair<const char*, bool> cases[] = {
        {"4:3", true},     {"16:9", true},   {"21:9", true},    {"32:9", true},
        {"+16:9", true},   {"16: 9", true},  {"5:4", false},    {"33:9", false},
        {"100:75", false}, {"0:0", false},   {":9", false},     {"16:", false},
        {"16", false},     {"16:9 ", false}, {"16:9:1", false}, {"99999999999:9", false},
    };
    for (const auto& [text, ok] : cases) {
        // No accepted ratio gives -7, so finding it afterwards shows that a refused text left the
        // caller's width alone.
        int w = -7, h = -7;
        EXPECT_EQ(parse_aspect_ratio(text, &w, &h), ok) << text;
        if (!ok) {
            EXPECT_EQ(w, -7) << text;
        }
    }
    int w = 0, h = 0;
    // Asserts instead of expecting, because the two values mean nothing if the parse failed.
    ASSERT_TRUE(parse_aspect_ratio("16: 9", &w, &h));
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 9);
}

TEST(VideoTable, WordsNumbersAndCodes) {
    RuntimeConfig r =
        parse("[video]\nvsync = \"vsync\"\ntexture_filtering = \"xbr\"\n"
              "dithering = \"scaled\"\nbloom = 2\nsupersample = 1.5\n"
              "scanline_strength = 3\ninternal_resolution = \"4K\"\n"
              "dynamic_resolution_min = \"display\"\npost_shader = \"fx/a.pfx\"\n"
              "aspect_ratio = \"16:9\"\nfmv_skip_no_xa_hold = 3600\n"
              "frame_generation_method = \"reprojection\"\ntexture_lod = \"mipmap\"\n");
    EXPECT_EQ(r.vsync, 1);
    EXPECT_EQ(r.texture_filtering, 3);
    // "scaled" is accepted and gives 1, although the error message for this key does not list it.
    EXPECT_EQ(r.dithering, 1);
    // The upper limit itself is allowed; 2.01 is refused in the error cases.
    EXPECT_FLOAT_EQ(r.bloom, 2.0f);
    EXPECT_EQ(r.supersample_milli, 1500);
    // Strength is clamped, not refused: 3 becomes 1.0, and the -1 further down becomes 0.0.
    EXPECT_EQ(r.scanline_strength, 1.0);
    EXPECT_EQ(r.internal_resolution, 2160);
    // Shares its codes with internal_resolution, where -1 is display, but refuses "auto".
    EXPECT_EQ(r.dynamic_resolution_min, -1);
    EXPECT_EQ(r.post_shader, kRoot / "fx/a.pfx");
    EXPECT_EQ(r.aspect_w, 16);
    EXPECT_EQ(r.fmv_skip_no_xa_hold, 3600);
    EXPECT_TRUE(r.frame_generation_reprojection);
    EXPECT_TRUE(r.texture_lod_mipmap);

    EXPECT_EQ(parse("[video]\nvsync = \"adaptive\"\n").vsync, -1);
    // Stored in thousandths, so the extra 0.0004 disappears and the result is exactly 1000.
    EXPECT_EQ(parse("[video]\nsupersample = 1.0004\n").supersample_milli, 1000);
    EXPECT_EQ(parse("[video]\nsupersample = 4\n").supersample_milli, 4000);
    EXPECT_EQ(parse("[video]\nscanline_strength = -1\n").scanline_strength, 0.0);
    // A line count may be quoted or a plain integer, and words such as "AUTO" match in either
    // case.
    EXPECT_EQ(parse("[video]\ninternal_resolution = \"1080\"\n").internal_resolution, 1080);
    EXPECT_EQ(parse("[video]\ninternal_resolution = 8640\n").internal_resolution, 8640);
    EXPECT_EQ(parse("[video]\ninternal_resolution = \"AUTO\"\n").internal_resolution, -2);
    EXPECT_EQ(parse("[video]\nframe_interpolation_fps = 90\n").frame_interpolation_fps, 90);
    // Zero is the one accepted value below 90 and selects the display rate.
    EXPECT_EQ(parse("[video]\nframe_interpolation_fps = 0\n").frame_interpolation_fps, 0);
    // An empty path stays empty. Joining it to the root would give a non-empty path and look like
    // a configured shader.
    EXPECT_TRUE(parse("[video]\npost_shader = \"\"\n").post_shader.empty());
    // A TOML integer is accepted for a key that holds a floating-point value.
    EXPECT_EQ(parse("[video]\npgxp_tolerance = 1\n").pgxp_tolerance, 1.0);
}

TEST(VideoTable, Errors) {
    // Shared by the cases that break internal_resolution in different ways. The value 1 is refused
    // both as a number and as text, so native has to be written as a word or as 1x.
    const char* ir = "[video] internal_resolution must be 1x..32x, native, 720p, 1080p, 1440p, 4k, "
                     "5k, 8k, display, auto, or a number of lines";
    // NaN compares false with both limits, so the bloom check must refuse what is not inside the
    // range; testing for below or above would let it through. "Bilinear" and "On" fail because
    // these words, unlike the resolution words, are case-sensitive.
    const ErrorCase cases[] = {
        {"[video]\ninternal_resolution = 1\n", ir},
        {"[video]\ninternal_resolution = \"1\"\n", ir},
        {"[video]\ninternal_resolution = \"8641\"\n", ir},
        {"[video]\ninternal_resolution = 2.5\n", ir},
        {"[video]\ninternal_resolution = \"1080 \"\n", ir},
        {"[video]\ndynamic_resolution_min = \"auto\"\n",
         "[video] dynamic_resolution_min must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, "
         "display, or a number of lines"},
        {"[video]\ntexture_filtering = \"Bilinear\"\n",
         "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": Bilinear"},
        {"[video]\ndithering = \"x\"\n",
         "[video] dithering must be \"on\", \"fine\" or \"off\": x"},
        {"[video]\nbloom = 2.01\n", "[video] bloom out of range (0.0..2.0): 2.01"},
        {"[video]\nbloom = nan\n", "[video] bloom out of range (0.0..2.0): nan"},
        {"[video]\nsupersample = 0.9\n", "[video] supersample out of range (1.0..4.0): 0.9"},
        {"[video]\nfmv_skip_no_xa_hold = 3\n",
         "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"[video]\nframe_interpolation_fps = 60\n",
         "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"[video]\nframe_interpolation_fps = -1\n",
         "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"[video]\nvsync = \"On\"\n",
         "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": On"},
        {"[video]\npgxp_seam = \"x\"\n", "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\""},
        {"[video]\nsupersampling = 33\n", "[video] supersampling out of range (1..32): 33"},
        {"[video]\nmatch_display_max_lines = 100\n",
         "[video] match_display_max_lines must be 0 (no cap) or 240..8640: 100"},
        {"[video]\nanisotropic_filtering = 17\n",
         "[video] anisotropic_filtering must be 1..16: 17"},
        {"[video]\naspect_ratio = \"5:4\"\n",
         "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. "
         "\"4:3\", \"16:9\"): 5:4"},
    };
    expect_errors(std::begin(cases), std::end(cases));
    // A boolean key of another type keeps the library's own type error.
    EXPECT_NE(error("[video]\nscanlines = 1\n").find("toml::"), std::string::npos);
}

TEST(TimingTable, ScaleAndGate) {
    // One plain table is accepted in place of an array of tables and gives one predicate. Size
    // defaults to 4 and mask to all bits. 0xA01FFFFC is the KSEG1 view of physical 0x1FFFFC, which
    // is aligned for a 4-byte read.
    RuntimeConfig r = parse("[timing]\nguest_cycle_scale = 64\n"
                            "[timing.guest_cycle_scale_gate]\naddr = 0xA01FFFFC\nvalue = 1\n");
    EXPECT_EQ(r.guest_cycle_scale, 64);
    ASSERT_EQ(r.guest_cycle_scale_gate.size(), 1u);
    EXPECT_EQ(r.guest_cycle_scale_gate[0].size, 4u);
    EXPECT_EQ(r.guest_cycle_scale_gate[0].mask, 0xFFFFFFFFu);
    EXPECT_TRUE(parse("[timing]\nguest_cycle_scale_gate = []\n").guest_cycle_scale_gate.empty());

    // Nine predicates are one more than allowed. Each is valid by itself, so the count is what
    // fails.
    std::string nine = "[timing]\nguest_cycle_scale_gate = [";
    for (int i = 0; i < 9; ++i)
        nine += std::string(i ? ", " : "") + "{addr = 0, value = 0}";
    nine += "]\n";
    const char* align = "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address "
                        "and size 1, 2 or 4";
    // The three address cases break one condition each: address 1 is odd for a 2-byte read,
    // 0x800000 is aligned but out of range, and size 3 is not a permitted width.
    const ErrorCase cases[] = {
        {"[timing]\nguest_cycle_scale = 0\n", "[timing] guest_cycle_scale must be 1..64"},
        {"[timing]\nguest_cycle_scale = 65\n", "[timing] guest_cycle_scale must be 1..64"},
        {nine.c_str(), "[timing] guest_cycle_scale_gate: at most 8 predicates"},
        {"[[timing.guest_cycle_scale_gate]]\naddr = 1\nvalue = 0\nsize = 2\n", align},
        {"[[timing.guest_cycle_scale_gate]]\naddr = 0x800000\nvalue = 0\n", align},
        {"[[timing.guest_cycle_scale_gate]]\naddr = 0\nvalue = 0\nsize = 3\n", align},
        {"[[timing.guest_cycle_scale_gate]]\naddr = 0\nvalue = 0\nmask = -1\n",
         "[timing] guest_cycle_scale_gate: mask must be 0..0xFFFFFFFF"},
        {"[audio]\nbuffer_ms = 29\n", "[audio] buffer_ms out of range (30..500): 29"},
        {"[audio]\nbuffer_ms = 501\n", "[audio] buffer_ms out of range (30..500): 501"},
    };
    expect_errors(std::begin(cases), std::end(cases));
    // Unlike size and mask, value has no default. The test looks just for the key's name, not for
    // the exact wording.
    EXPECT_NE(error("[[timing.guest_cycle_scale_gate]]\naddr = 0\n").find("value"),
              std::string::npos);
}

TEST(ControllerTable, ModesDevicesAndShortcuts) {
    // A port's own mode wins over default_analog, so p1 is analog (1) although the default is off.
    RuntimeConfig r = parse("[controller]\ndefault_analog = false\np1_mode = \"analog\"\n"
                            "p2_mode = \"joystick\"\np1_device = \"\"\nmultitap = false\n"
                            "direct_shortcut_button = \"x\"\n[launcher]\nquick_controls = true\n");
    EXPECT_EQ(r.p1_pad_mode, 1);
    EXPECT_EQ(r.p2_pad_mode, 1); // an unknown word reads as analog
    EXPECT_TRUE(r.has_pad_modes);
    // An empty device name counts as not set, whereas multitap = false is an explicit choice and
    // raises its flag.
    EXPECT_FALSE(r.has_p1_device);
    EXPECT_TRUE(r.has_multitap);
    EXPECT_FALSE(r.multitap);
    // A button without a direct_shortcut is dropped silently; the reverse, a shortcut without a
    // button, is an error below.
    EXPECT_TRUE(r.direct_shortcut_button.empty());
    EXPECT_TRUE(r.quick_controls);
    r = parse("[controller]\ndefault_analog = false\np1_mode = \"analog\"\n");
    // With no p2_mode, the port follows default_analog = false and gets 2, digital.
    EXPECT_EQ(r.p2_pad_mode, 2);

    // "Rewind" is echoed as written because shortcut names are case-sensitive. Pad modes are
    // lowered first, so "Hybrid" appears as "hybrid" in its message.
    const ErrorCase cases[] = {
        {"[controller]\ndeadzone = -1\n", "[controller] deadzone out of range (0..32767): -1"},
        {"[controller]\ndeadzone = 32768\n",
         "[controller] deadzone out of range (0..32767): 32768"},
        {"[controller]\nmultitap_port = 3\n", "[controller] multitap_port must be 1 or 2, got 3"},
        {"[controller]\ndirect_shortcut = \"Rewind\"\ndirect_shortcut_button = \"x\"\n",
         "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or "
         "fast_forward_toggle, got 'Rewind'"},
        {"[controller]\ndirect_shortcut = \"rewind\"\n",
         "[controller] direct_shortcut needs direct_shortcut_button"},
        {"[controller]\np1_mode = \"Hybrid\"\n",
         "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, "
         "not a game.toml value. Use \"analog\" or \"digital\" here."},
    };
    expect_errors(std::begin(cases), std::end(cases));
}
