// The start-up helpers: the command line's path taker and positional arguments, number readers,
// sidecar files, the upward search, the BIOS file match and choice texts, the disc roster and
// region tables, a file's SHA-256, the exit trace, the cycle-scale gate's RAM reader, the UTF-16
// conversions, the widescreen and resolution push, the image files and the session's resets.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gl/gl_renderer.h"
#include "host/host_audio_step.h"
#include "host/host_keymap.h"
#include "host/host_local_mouse.h"
#include "host/host_mod_present.h"
#include "host/host_pad_mode.h"
#include "host/host_pad_sample.h"
#include "host/host_players.h"
#include "host/host_resolution.h"
#include "host_base/host_netpad.h"
#include "host_base/host_png.h"
#include "host_base/host_session.h"
#include "host_base/host_video.h"
#include "mod_runtime/mod_lobby_caps.h"
#include "mod_runtime/mod_netplay_plans.h"
#include "mods/api/mod_netplay_profile.h"
#include "mods/api/mod_texture_banks.h"
#include "overlay/overlay_backend.h"
#include "overlay_loader/overlay_autocompile.h"
#include "platform/platform_process.h"
#include "platform/platform_sdl3.h"
#include "psx/core/psx_cycle_scale.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_sites.h"
#include "psx/geometry/ws_bdsite.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_cull.h"
#include "psx/geometry/ws_sites.h"
#include "psx/gpu/gpu_diag.h"
#include "psx/gpu/gpu_state.h"
#include "psx/gpu/gr_backend.h"
#include "psx/ports/host_exit.h"
#include "psx/ports/psx_netplay.h"
#include "psx/sio/memcard_store.h"
#include "psx/sio/sio_pad.h"
#include "psx/trace/debug_crash.h"
#include "psx_cycles.h"
#include "psx_mod_plugin.h"
#include "startup/startup_bios_choice.h"
#include "startup/startup_bios_match.h"
#include "startup/startup_config.h"
#include "startup/startup_disc_choice.h"
#include "startup/startup_end.h"
#include "startup/startup_exit.h"
#include "startup/startup_hotkeys.h"
#include "startup/startup_icon.h"
#include "startup/startup_launcher_callbacks.h"
#include "startup/startup_launcher_disc.h"
#include "startup/startup_launcher_handoff.h"
#include "startup/startup_launcher_prepare.h"
#include "startup/startup_load_slot.h"
#include "startup/startup_netplay.h"
#include "startup/startup_options.h"
#include "startup/startup_paths.h"
#include "startup/startup_regional.h"
#include "startup/startup_session.h"
#include "startup/startup_session_settings.h"
#include "startup/startup_utf8.h"
#include "startup/startup_widescreen.h"
#include "startup/startup_worker.h"
#include "support/test_support_files.h"
#include "util/psx_hash.h"
#include "util/psx_hash_file.h"
#include "vr/host_openxr.h"

using fenwarp_test::read_file;
using fenwarp_test::TempDir;
using fenwarp_test::write_file;
namespace fs = std::filesystem;

namespace {

// argv from a list of texts; the storage lives with the object.
struct Args {
    std::vector<std::string> texts;
    std::vector<char*> argv;
    // The pointers are taken after the texts have reached their final place in the member. Adding
    // to texts later could move the strings and leave argv pointing at freed storage. No null
    // pointer ends the list, so a reader has to go by argc().
    explicit Args(std::vector<std::string> t) : texts(std::move(t)) {
        for (auto& s : texts)
            argv.push_back(s.data());
    }
    int argc() const { return static_cast<int>(argv.size()); }
};

// Text written to a temporary stream.
struct Captured {
    std::FILE* file = std::tmpfile();
    ~Captured() { std::fclose(file); }
    std::string text() {
        // Going back to the start also serves as the positioning call that C requires between
        // writing to a stream and reading from it.
        std::rewind(file);
        std::string out;
        // The character is held in an int, so the byte 0xFF stays distinct from EOF.
        for (int c; (c = std::fgetc(file)) != EOF;)
            out += static_cast<char>(c);
        return out;
    }
};

} // namespace

// Each row: the arguments after "prog" (with "@" standing for the scratch folder), the index
// of the option, the value taken and the index left on the last argument consumed.
struct PathTakerCase {
    const char* name;
    std::vector<std::string> args;
    std::string value;
    int last;
};

class PathTaker : public ::testing::TestWithParam<PathTakerCase> {};

TEST_P(PathTaker, TakesTheLongestExistingJoin) {
    TempDir dir;
    // Two files share the beginning "my disc.cue", so a search that stopped at the first existing
    // join would return the shorter one. The "longest_wins" row needs both to be present.
    write_file(dir / "my disc.cue", "x");
    write_file(dir / "my disc.cue extra", "x");
    write_file(dir / "plain.cue", "x");
    std::vector<std::string> texts{"prog"};
    for (std::string a : GetParam().args) {
        // A leading "@" becomes the scratch folder, whose name is not known when the table is
        // built. The expected value gets the same treatment below.
        if (a.rfind("@", 0) == 0) a = dir.path().string() + a.substr(1);
        texts.push_back(a);
    }
    Args args(texts);
    // The index starts on the option itself, and the value begins one further on. In
    // "joined_then_option" the arguments 2 and 3 are joined by a space, so the index ends at 3 and
    // a caller's loop goes on with "--headless".
    int i = 1;
    std::string want = GetParam().value;
    if (want.rfind("@", 0) == 0) want = dir.path().string() + want.substr(1);
    EXPECT_EQ(take_path_arg(args.argc(), args.argv.data(), i), want);
    EXPECT_EQ(i, GetParam().last);
}

// Where no join names an existing file, the first argument is taken alone, as "missing_takes_one"
// shows with index 2. An argument that begins like an option ends the search, so "disc.cue" after
// "--headless" is not considered.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathTaker,
    ::testing::Values(
        PathTakerCase{
            "joined_then_option", {"--disc", "@/my", "disc.cue", "--headless"}, "@/my disc.cue", 3},
        PathTakerCase{"longest_wins",
                      {"--disc", "@/my", "disc.cue", "extra", "more"},
                      "@/my disc.cue extra",
                      4},
        PathTakerCase{"missing_takes_one", {"--bios", "@/none", "x"}, "@/none", 2},
        PathTakerCase{"single_existing", {"--disc", "@/plain.cue", "tail"}, "@/plain.cue", 2},
        PathTakerCase{"stops_at_option", {"--disc", "@/my", "--headless", "disc.cue"}, "@/my", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartupArgs, PositionalBiosAndIgnoredExtras) {
    const std::string positional =
        "fenwarp: ignoring unexpected positional argument after BIOS selection: ";
    // The last row gives values that begin with a dash, "-t" and "--x". They belong to the option
    // before them, and nothing is reported for them; with no BIOS named, the default argument
    // stays.
    struct Row {
        std::vector<std::string> args;
        std::string bios;
        std::string err; // everything reported
    } rows[] = {
        {{"first.bin"}, "first.bin", ""},
        {{"first.bin", "second.bin"}, "first.bin", positional + "second.bin\n"},
        {{"--bios", "given.bin", "extra"}, "given.bin", positional + "extra\n"},
        {{"-x", "--unknown"},
         kDefaultBiosArgument,
         "fenwarp: ignoring unknown option -x (see --help)\nfenwarp: ignoring unknown option "
         "--unknown (see --help)\n"},
        // The earlier stages' own options and the values an option took are no unknown options.
        {{"--setup-selfcheck", "--regional-probe", "--regional-select-only", "--renderer", "opengl",
          "--window-title", "-t", "--net-peer", "--x"},
         kDefaultBiosArgument,
         ""},
    };
    for (const Row& row : rows) {
        std::vector<std::string> texts{"prog"};
        texts.insert(texts.end(), row.args.begin(), row.args.end());
        Args args(texts);
        StartupOptions o;
        Captured err;
        // The notices go to the stream passed in, so a row can compare the whole text and would
        // fail on an extra line as well as on a missing one.
        parse_startup_args(args.argc(), args.argv.data(), o, err.file);
        EXPECT_EQ(o.bios, row.bios);
        EXPECT_EQ(err.text(), row.err) << row.args.front();
    }
}

// Every option the usage text names is one the parse takes: with its value it is never reported,
// and a valued one at the end says that it needs its value.
TEST(StartupArgs, EveryOptionOfTheUsageTableIsParsed) {
    // An empty table would let the loop pass without checking anything.
    ASSERT_GT(kStartupOptionCount, 0u);
    for (size_t i = 0; i < kStartupOptionCount; ++i) {
        const StartupOptionInfo& opt = kStartupOptionTable[i];
        if (std::string(opt.name) == "--help") continue; // answered before the parse
        std::vector<std::string> texts{"prog", opt.name};
        // The renderer needs one of its own words, since "1" would be reported as an unknown
        // renderer. The other valued options accept "1" without a notice.
        if (opt.value != nullptr)
            texts.push_back(std::string(opt.name) == "--renderer" ? "opengl" : "1");
        Args args(texts);
        StartupOptions o;
        Captured err;
        parse_startup_args(args.argc(), args.argv.data(), o, err.file);
        EXPECT_EQ(err.text(), "") << opt.name;
        if (opt.value == nullptr) continue;
        // The same option is now the last argument, so there is nothing to take as its value. The
        // parse has to notice the end of the list and not read past argc, because argv has no
        // closing null here.
        Args last({"prog", opt.name});
        Captured err_last;
        parse_startup_args(last.argc(), last.argv.data(), o, err_last.file);
        EXPECT_EQ(err_last.text(), std::string("fenwarp: ignoring ") + opt.name +
                                       ": it needs a value (see --help)\n");
    }
    unsetenv("RECOMP_LAUNCHER_PREGAME"); // --launcher sets it for the process
}

TEST(StartupArgs, HelpIsAskedForByEitherName) {
    for (const char* name : {"--help", "-h"}) {
        // The help request is looked for in the whole list, so it is found after other options
        // too.
        Args args({"prog", "--headless", name});
        EXPECT_TRUE(startup_help_requested(args.argc(), args.argv.data())) << name;
    }
    // The names must match exactly: a plain "help" and a capital "-H" are no request.
    Args none({"prog", "--window-title", "help", "-H"});
    EXPECT_FALSE(startup_help_requested(none.argc(), none.argv.data()));
}

TEST(StartupArgs, ValuedOptionsAndFlags) {
    // One list covers several edges: an unknown word, a value longer than its buffer, a number
    // beyond the int range and a valued option with nothing after it. The parse goes on after a
    // bad entry, so the later options still take effect.
    Args args({"prog", "--renderer", "bogus", "--netplay-query", "x", "--net-bind",
               std::string(70, 'b'), "--debug-port", "99999999999", "--hidden-window",
               "--renderer"});
    StartupOptions o;
    Captured err;
    parse_startup_args(args.argc(), args.argv.data(), o, err.file);
    EXPECT_EQ(o.renderer, RendererChoice::none); // the unknown word is consumed, the last ignored
    EXPECT_TRUE(o.launcher);
    // The 70 letters are cut to 63, which leaves room for the closing null in the fixed buffer.
    EXPECT_EQ(std::string(o.netplay.bind), std::string(63, 'b'));
    EXPECT_EQ(o.netplay.enabled, 1);
    // The number 99999999999 does not fit an int and is held at the largest one, as in
    // atoi_saturating.
    EXPECT_EQ(o.debug_port, 2147483647);
    EXPECT_TRUE(o.hidden_window && o.no_launcher);
    EXPECT_EQ(err.text(), "fenwarp: ignoring --renderer bogus: the renderer is software, opengl "
                          "or vulkan (see --help)\nfenwarp: ignoring --renderer: it needs a value "
                          "(see --help)\n");
}

TEST(StartupNumbers, AtoiSaturatesAndLoadSlotIsWholeText) {
    // Leading blanks and one sign are accepted, and reading stops at the first character that is
    // no digit: "  -7x" gives -7 and "abc" gives 0. The lowest int is written as a subtraction
    // because 2147483648 is itself no int.
    const std::pair<const char*, int> atoi_rows[] = {
        {"42", 42},
        {"  -7x", -7},
        {"abc", 0},
        {"", 0},
        {"+12", 12},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const auto& [text, want] : atoi_rows)
        EXPECT_EQ(atoi_saturating(text), want) << text;
    EXPECT_EQ(atoi_saturating(nullptr), 0);
    // A slot has to be made of digits from start to end and lie between 0 and 11. "3x" fails where
    // atoi_saturating would read 3, and "007" is still 7.
    const std::pair<const char*, int> slot_rows[] = {
        {"0", 0}, {"11", 11}, {"12", -1}, {"-1", -1}, {"3x", -1}, {"", -1}, {"007", 7},
    };
    // A refused text has no value, and -1 stands for that in the table, which cannot be mistaken
    // for a slot because slots start at 0.
    for (const auto& [text, want] : slot_rows)
        EXPECT_EQ(parse_load_slot(text).value_or(-1), want) << text;
}

// PSX_LOAD_SLOT's outcome reaches the OpenXR readiness receipt: an unreadable value as slot -1,
// a slot the unconfigured save states cannot stage as refused.
TEST(LoadSlot, TheOutcomeIsRecordedForTheReadinessReceipt) {
    const struct {
        const char* text;
        int slot;
        const char* error;
    } rows[] = {
        {"x", -1, "state_load_request_invalid"},
        {"12", -1, "state_load_request_invalid"},
        {"3", 3, "state_load_request_refused"},
    };
    for (const auto& row : rows) {
        // The serial is copied before the call. A changed serial afterwards proves that a new
        // outcome was recorded, even when slot and error equal those of the row before, as they do
        // for "x" and "12".
        const uint64_t serial = openxr_ready_load_request().serial;
        ::setenv("PSX_LOAD_SLOT", row.text, 1);
        stage_env_load_slot();
        ::unsetenv("PSX_LOAD_SLOT");
        const OpenXrLoadRequest& r = openxr_ready_load_request();
        EXPECT_NE(r.serial, serial) << row.text;
        EXPECT_EQ(r.slot, row.slot) << row.text;
        EXPECT_STREQ(r.error, row.error) << row.text;
    }
    // The loop has removed the variable, so this call runs without it and must leave the serial
    // alone.
    const uint64_t serial = openxr_ready_load_request().serial;
    stage_env_load_slot(); // unset: nothing is staged or recorded
    EXPECT_EQ(openxr_ready_load_request().serial, serial);
}

TEST(Sidecars, ReadAnchorsOnTheFolderAndWriteIsRelative) {
    TempDir dir;
    // The first line is taken without its carriage return, and a relative entry is joined to the
    // folder of the file, not to the working directory.
    write_file(dir / "bios.cfg", "bios/SCPH1001.BIN\r\n");
    EXPECT_EQ(read_cached_path_in(dir.path(), "bios.cfg"), dir / "bios/SCPH1001.BIN");
    // An empty first line means that no path is stored. The second line is not tried in its place.
    write_file(dir / "disc.cfg", "\nsecond line\n");
    EXPECT_EQ(read_cached_path_in(dir.path(), "disc.cfg"), fs::path());
    EXPECT_EQ(read_cached_path_in(dir.path(), "missing.cfg"), fs::path());

    // A path below the folder is stored relative to it with forward slashes, so the folder can be
    // moved as a whole. The next write shows that a path elsewhere keeps its absolute form.
    write_cached_path_in(dir.path(), "disc.cfg", dir / "discs" / "game.cue");
    EXPECT_EQ(read_file(dir / "disc.cfg"), "discs/game.cue\n");
    write_cached_path_in(dir.path(), "disc.cfg", "/isos/game.cue");
    EXPECT_EQ(read_file(dir / "disc.cfg"), "/isos/game.cue\n");
    // An empty path leaves a file with a bare line end, which the reader above takes as no stored
    // path.
    write_cached_path_in(dir.path(), "disc.cfg", fs::path());
    EXPECT_EQ(read_file(dir / "disc.cfg"), "\n");
}

TEST(Paths, UpwardSearchAndAnchoring) {
    TempDir dir;
    write_file(dir / "bios" / "x.bin", "x");
    fs::create_directories(dir / "a" / "b");
    // The result is the folder from which the relative name can be reached, not the file itself:
    // the search starts in a/b, goes up through a and stops at the scratch folder.
    EXPECT_EQ(find_upward(dir / "a" / "b", "bios/x.bin"), dir.path());
    // The starting point may be the path of a file, and it need not exist: file.txt was not
    // created.
    EXPECT_EQ(find_upward(dir / "a" / "b" / "file.txt", "bios/x.bin"), dir.path());
    // When no folder up to the root has the file, the result is an empty path and no exception.
    EXPECT_EQ(find_upward(dir / "a" / "b", "bios/none.bin"), fs::path());
    EXPECT_EQ(anchor_on_exe_dir(nullptr, fs::path()), fs::path());
    EXPECT_EQ(resolve_existing_runtime_path("", nullptr), fs::path());
    EXPECT_EQ(resolve_existing_runtime_path((dir / "none").c_str(), nullptr), fs::path());
}

TEST(BiosMatch, SizesAndUnreadableFiles) {
    TempDir dir;
    write_file(dir / "small.bin", "abcd");
    // One byte more than the limit is the smallest size that must be refused.
    write_file(dir / "huge.bin", std::string(kBiosFileReadLimit + 1, 'x'));
    uint32_t crc = 0;
    uint64_t size = 0;
    EXPECT_EQ(bios_backend_for_file(dir / "small.bin", &crc, &size), nullptr); // no backends here
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(crc, 0xED82CD11u); // CRC-32 of "abcd"
    // The checksum is cleared first, so the 0 below shows that a file over the limit is not
    // hashed. Its true size is still reported, which lets a caller tell the user why it was
    // refused.
    crc = 0;
    EXPECT_EQ(bios_backend_for_file(dir / "huge.bin", &crc, &size), nullptr);
    EXPECT_EQ(size, kBiosFileReadLimit + 1);
    EXPECT_EQ(crc, 0u);
    // The 7 is a marker: a file that is missing leaves the size as it was.
    size = 7;
    EXPECT_EQ(bios_backend_for_file(dir / "missing.bin", &crc, &size), nullptr);
    EXPECT_EQ(size, 7u);
}

TEST(DiscChoice, RosterNumbersAndStems) {
    // The disc number counts from 1 and the roster from 0, so number 2 is the second entry. The
    // checks below on roster_index_for_disc use the other count and give 1 for that same disc.
    const std::vector<fs::path> roster = {"/g/Game (Disc 1).cue", "/g/Game (Disc 2).cue"};
    struct Case {
        std::vector<fs::path> roster;
        int number;
        fs::path current;
        fs::path chosen;
    } cases[] = {
        {roster, 2, "/mine/game (disc 2).chd", "/mine/game (disc 2).chd"}, // own copy wins
        {roster, 2, "/mine/other.chd", "/g/Game (Disc 2).cue"},
        {roster, 2, "", "/g/Game (Disc 2).cue"},
        {roster, 3, "/x.cue", "/x.cue"}, // out of range
        {roster, 0, "/x.cue", "/x.cue"},
        {{roster[0]}, 1, "/x.cue", "/x.cue"}, // one disc: no roster choice
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve_selected_disc(c.roster, c.number, c.current), c.chosen) << c.number;
    EXPECT_EQ(roster_index_for_disc(roster, "/else/GAME (DISC 2).bin"), 1);
    // The stem has to match in full, so the common beginning "Game" selects no disc.
    EXPECT_EQ(roster_index_for_disc(roster, "/else/Game.bin"), -1);
    EXPECT_EQ(roster_index_for_disc(roster, ""), -1);
    EXPECT_EQ(upper_stem("/a/b/caf\xC3\xA9-x.cue"), "CAF\xC3\xA9-X"); // only ASCII letters change
}

TEST(DiscChoice, ExpectedSerialsAndRegionLabels) {
    // There are three discs and two serials. The lists are paired by position, and a disc with an
    // empty serial gets no entry in the map.
    fill_disc_stem_map(g_disc_serials, {"/g/d1.cue", "/g/d2.cue", "/g/d3.cue"}, {"SLUS-00001", ""});
    EXPECT_EQ(expected_serial_for_disc("/x/D1.bin", "SLUS-09999"), "SLUS-00001");
    // Once the map has an entry, the fallback serial is no longer used: a disc that is not listed
    // gives an empty text and not SLUS-09999.
    EXPECT_EQ(expected_serial_for_disc("/x/d2.cue", "SLUS-09999"), ""); // empty serial: not listed
    EXPECT_EQ(expected_serial_for_disc("/x/other.cue", "SLUS-09999"), "");
    // With no serials at all the map is empty, and now the fallback applies to any disc.
    fill_disc_stem_map(g_disc_serials, {"/g/d1.cue"}, {});
    EXPECT_EQ(expected_serial_for_disc("/x/other.cue", "SLUS-09999"), "SLUS-09999");
    // The map is global, so it is emptied here for the tests that follow.
    fill_disc_stem_map(g_disc_serials, {}, {});
    // The label depends on the letters at the start, in either case, and the digits play no part.
    // "LSP" needs three letters, while "SLU" is too short to match, and a prefix outside the
    // lists, such as "SCED", gives no label.
    const std::pair<const char*, const char*> labels[] = {
        {"slus-07719", "(USA)"},
        {"SCUS-94163", "(USA)"},
        {"LSP-12345", "(USA)"},
        {"LSP", "(USA)"},
        {"SLES-00001", "(Europe)"},
        {"sces-1", "(Europe)"},
        {"SLPM-00001", "(Japan)"},
        {"SCPS-1", "(Japan)"},
        {"SLPS", "(Japan)"},
        {"SCED-00001", ""},
        {"AB", ""},
        {"", ""},
        {"SLU", ""},
    };
    for (const auto& [serial, label] : labels)
        EXPECT_EQ(region_label_from_serial(serial), label) << serial;
}

TEST(DiscChoice, MissingImageIsNotReadableAndEmptyFileHasNoVolume) {
    TempDir dir;
    const DiscImageCheck missing = validate_disc_image(dir / "none.iso", "SLUS-00001");
    EXPECT_FALSE(missing.readable);
    // Twenty sectors of 2048 bytes reach past sector 16, where ISO 9660 keeps its first volume
    // descriptor. The file can thus be read at that place and fails by its content, not by its
    // length.
    write_file(dir / "zero.iso", std::string(2048 * 20, '\0'));
    const DiscImageCheck blank = validate_disc_image(dir / "zero.iso", "");
    EXPECT_TRUE(blank.readable);
    EXPECT_FALSE(blank.iso9660);
    EXPECT_TRUE(blank.serial_ok); // nothing was expected
}

TEST(LauncherDisc, BadArgumentsWriteNothingAndBuffersStayBounded) {
    RecompLauncherCDiscVerify record;
    // The record is filled with a pattern, so a single written field would show. Read as a 32-bit
    // number, the untouched verdict is 0x5A5A5A5A.
    std::memset(&record, 0x5A, sizeof record);
    EXPECT_EQ(ae_disc_verify(nullptr, &record), 0);
    EXPECT_EQ(ae_disc_verify("", &record), 0);
    EXPECT_EQ(ae_disc_verify("/x.iso", nullptr), 0);
    EXPECT_EQ(record.verdict, 0x5A5A5A5A);
    TempDir dir;
    // The return value tells whether the record was filled in, not whether the disc is good: a
    // missing image returns 1 with a rejecting verdict.
    EXPECT_EQ(ae_disc_verify((dir / "none.iso").c_str(), &record), 1);
    EXPECT_EQ(record.verdict, kDiscVerdictRejected);
    EXPECT_EQ(record.reserved1, 0u);
    // The buffer starts without a closing null. Of "abcdef" three letters fit in the four bytes,
    // and the fourth holds the null.
    char buffer[4] = {'x', 'x', 'x', 'x'};
    copy_bounded(buffer, sizeof buffer, "abcdef");
    EXPECT_STREQ(buffer, "abc");
    // With a size of 0 there is no room even for the null, so the earlier text stays.
    copy_bounded(buffer, 0, "zz");
    EXPECT_STREQ(buffer, "abc");
    // A null target must be accepted without a write. The test passes here by returning from the
    // call.
    copy_bounded(nullptr, 4, "zz");
}

// A rejected image that gives no serial of its own shows none and no region, not the game's.
TEST(LauncherDisc, ADiscWithoutASerialShowsNone) {
    TempDir dir;
    write_file(dir / "empty.bin", "");
    // The sheet is well formed and names a file that exists, so the rejection comes from the empty
    // track and not from parsing.
    write_file(dir / "empty.cue", "FILE \"empty.bin\" BINARY\n  TRACK 01 MODE2/2352\n"
                                  "    INDEX 01 00:00:00\n");
    // These are 32 raw sectors of 2352 bytes of one repeated value, enough to be read but without
    // a volume descriptor.
    write_file(dir / "noise.bin", std::string(2352 * 32, '\x5A'));
    const std::string saved = g_launcher_disc.lnch_expected_serial;
    // The game's serial is set so that a record that borrowed it would fail the empty-text checks.
    // It is put back at the end because it is shared by the process.
    g_launcher_disc.lnch_expected_serial = "SLUS-00001";
    for (const char* name : {"empty.cue", "noise.bin", "missing.cue"}) {
        RecompLauncherCDiscVerify record;
        std::memset(&record, 0x5A, sizeof record);
        EXPECT_EQ(ae_disc_verify((dir / name).c_str(), &record), 1) << name;
        EXPECT_EQ(record.verdict, kDiscVerdictRejected) << name;
        EXPECT_STREQ(record.serial, "") << name;
        EXPECT_STREQ(record.region, "") << name;
        EXPECT_EQ(record.identified, 0u) << name;
    }
    g_launcher_disc.lnch_expected_serial = saved;
}

TEST(Regional, BackendsStayRelativeAndInsideThePackage) {
    TempDir dir;
    fs::create_directories(dir / "eu");
    // The root is made canonical because the accepted results below are compared with paths built
    // on it, and a temporary folder may be reached through a link.
    FenwarpV4::regional::g_regional.root = fs::weakly_canonical(dir.path());
    const fs::path root = FenwarpV4::regional::g_regional.root;
    // Backslashes count as separators and a drive letter with a separator counts as absolute on
    // any platform. "eu/../../fw" goes one level down and two up, which ends above the root, and
    // "." would name the package folder itself.
    const std::pair<const char*, const char*> refused[] = {
        {"", "Profile backend must be relative"},
        {"C:\\fw.exe", "Profile backend must be relative"},
        {"c:/fw", "Profile backend must be relative"},
        {"\\\\server\\share\\fw", "Profile backend must be relative"},
        {"//server/fw", "Profile backend must be relative"},
        {"/usr/bin/fw", "Profile backend must be relative"},
        {"../fw", "Profile backend escapes package"},
        {"eu/../../fw", "Profile backend escapes package"},
        {".", "Profile backend escapes package"},
    };
    for (const auto& [written, message] : refused) {
        try {
            FenwarpV4::regional::inside(written);
            // This line is reached when no exception was thrown, which is the failure for a
            // refused path.
            ADD_FAILURE() << written << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), message) << written;
        }
    }
    EXPECT_EQ(FenwarpV4::regional::inside("eu\\fw-eu"), root / "eu" / "fw-eu");
    // The path is normalised by its text: "x" does not exist, and "x/.." still cancels out.
    EXPECT_EQ(FenwarpV4::regional::inside("eu/./x/../fw"), root / "eu" / "fw");
    EXPECT_EQ(FenwarpV4::regional::inside("C:fw"), root / "C:fw"); // no separator: a name
    // An empty root is left behind so that no later test resolves against the deleted scratch
    // folder.
    FenwarpV4::regional::g_regional.root.clear();
}

TEST(StartupWorker, SettingsFilesLinesAndQuotes) {
    TempDir dir;
    write_file(dir / "a.env",
               "  # PSX_OVERLAY_CAPTURES=no\n\nnoequals\nPSX_OVERLAY_CAPTURES = \"c d.json\" "
               "\r\nPSX_OVERLAY_CAPTURE_ROOT='r'\nPSX_OVERLAY_CAPTURE_ROOT = \"late\"\n"
               "OTHER=x\nPSX_OVERLAY_CAPTURES=\"\n");
    OverlayCaptureSettings s;
    // A comment may be indented, a line without "=" is skipped, and blanks around names and values
    // are removed. When a name occurs more than once the last line wins, so "c d.json" gives way
    // to the lone quote and 'r' to "late".
    ASSERT_TRUE(read_overlay_settings_file(dir / "a.env", s));
    EXPECT_EQ(s.captures, "\""); // a lone quote is no pair
    EXPECT_EQ(s.capture_root, "late");
    // The folder of the file is kept beside the values as their base.
    EXPECT_EQ(s.base, dir.path());
    write_file(dir / "b.env", "PSX_OVERLAY_CAPTURES = \"c d.json\"\n");
    ASSERT_TRUE(read_overlay_settings_file(dir / "b.env", s));
    EXPECT_EQ(s.captures, "c d.json");
    EXPECT_FALSE(read_overlay_settings_file(dir / "missing.env", s));
    // Only the first 64 KiB are read.
    write_file(dir / "long.env", std::string(64 * 1024, '\n') + "PSX_OVERLAY_CAPTURES=x\n");
    // A fresh object is needed, because s still holds values from the earlier files. The setting
    // starts right after 64 * 1024 line ends, just beyond the part that is read, and the call
    // still succeeds with nothing found.
    OverlayCaptureSettings cut;
    ASSERT_TRUE(read_overlay_settings_file(dir / "long.env", cut));
    EXPECT_EQ(cut.captures, "");
}

TEST(StartupWorker, CompilerFileAndShellQuoting) {
    TempDir dir;
    write_file(dir / "gcc", "");
    // The first line counts, without its trailing blanks and carriage return.
    write_file(dir / "compiler.txt", (dir / "gcc").string() + "  \r\nsecond line\n");
    EXPECT_EQ(toolchain_gcc_path(dir.path()), dir / "gcc");
    // A compiler that is named but not there gives an empty path, the same answer as for a folder
    // without the file.
    write_file(dir / "compiler.txt", (dir / "nothere").string() + "\n");
    EXPECT_EQ(toolchain_gcc_path(dir.path()), fs::path());
    EXPECT_EQ(toolchain_gcc_path(dir / "none"), fs::path());
    // A word is put in double quotes when it holds a character outside a plain set. Within the
    // quotes the dollar sign and the backquote still need a backslash, while the semicolon and the
    // single quote do not, and an empty word becomes a pair of quotes so that it is not lost.
    EXPECT_EQ(shell_command_line({"/a b/python3", "it's", "$HOME;`x`", ""}),
              "\"/a b/python3\" \"it's\" \"\\$HOME;\\`x\\`\" \"\"");
    // Words made of letters, digits and these signs stay as they are, so an ordinary command
    // remains readable.
    EXPECT_EQ(shell_command_line({"/usr/bin/python3", "--out-dir", "a_b@c%d+e=f:g,h.i/j-k"}),
              "/usr/bin/python3 --out-dir a_b@c%d+e=f:g,h.i/j-k");
}

TEST(StartupWorker, JoinedCommandReachesTheShellChildUnchanged) {
    const std::vector<std::string> args = {"a b", "q\"uote", "back\\slash", "$HOME", "`id`",
                                           "",    "it's",    "tab\there",   "--x=1"};
    // The shell's printf repeats its format for as long as there are arguments, which gives one
    // line for each. The brackets make an empty argument and outer blanks visible, and %s prints a
    // backslash without interpreting it.
    std::vector<std::string> argv = {"printf", "[%s]\\n"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    int exit_code = -1;
    // The command passes through a real shell, so this checks the quoting against the shell's own
    // rules and not against an expected spelling.
    ASSERT_EQ(
        platform_process_run({"/bin/sh", "-c", shell_command_line(argv)}, -1, output, exit_code),
        1);
    std::string expect;
    for (const std::string& a : args)
        expect += "[" + a + "]\n";
    EXPECT_EQ(output, expect);
    EXPECT_EQ(exit_code, 0);

    // The autocompile checks read the interpreter and the option values of such a command.
    const std::string joined =
        shell_command_line({"/a b/python/python3", "/a b/compile_overlays.py", "--recompiler",
                            "/a b/fenwarp-game", "--runtime-include", "/a b/include"});
    // The readers undo the quoting: the blank in "/a b" does not split the token, and the quotes
    // are not part of the result.
    EXPECT_EQ(autocompile_first_token(joined), "/a b/python/python3");
    EXPECT_EQ(autocompile_option_value(joined, "--recompiler"), "/a b/fenwarp-game");
    EXPECT_EQ(autocompile_option_value(joined, "--runtime-include"), "/a b/include");
}

TEST(OverlayBackend, TiersNamesAndTheEnvironment) {
    ::unsetenv("PSX_OVERLAY_BACKEND");
    // A named back end holds whatever the compiler check says, so "gcc" without gcc is still the
    // gcc tier. A null name and an unknown word both behave as automatic: gcc when it is
    // available, else tcc.
    struct Case {
        const char* name;
        bool gcc;
        int tier;
    } cases[] = {
        {"gcc", false, kOverlayTierGcc},        {"tcc", true, kOverlayTierTcc},
        {"auto-no-gcc", true, kOverlayTierTcc}, {nullptr, true, kOverlayTierGcc},
        {nullptr, false, kOverlayTierTcc},      {"other", true, kOverlayTierGcc},
    };
    for (const Case& c : cases)
        EXPECT_EQ(overlay_backend_resolve(c.name, c.gcc), c.tier) << (c.name ? c.name : "null");
    ::setenv("PSX_OVERLAY_BACKEND", "tcc", 1);
    // A variable that is set and not empty wins over the configured name, so "gcc" with gcc
    // present still resolves to tcc.
    EXPECT_EQ(overlay_backend_resolve("gcc", true), kOverlayTierTcc);
    ::setenv("PSX_OVERLAY_BACKEND", "", 1); // empty: the configured name holds
    EXPECT_EQ(overlay_backend_resolve("gcc", false), kOverlayTierGcc);
    ::unsetenv("PSX_OVERLAY_BACKEND");
    EXPECT_STREQ(overlay_backend_name(1), "gcc");
    EXPECT_STREQ(overlay_backend_name(2), "auto");
    EXPECT_STREQ(overlay_backend_name(3), "tcc");
    EXPECT_STREQ(overlay_backend_name(4), "auto-no-gcc");
    // The number 0 has no name of its own and reads as "auto".
    EXPECT_STREQ(overlay_backend_name(0), "auto");
}

TEST(LauncherCallbacks, BiosVerdictsWithoutBuiltInBackends) {
    // This test program links no BIOS unit: the registry is empty.
    RecompLauncherCBiosVerify v;
    // The return value says whether a record was written; without one there is nothing to fill in.
    EXPECT_EQ(ae_bios_verify("x", nullptr), 0);
    ASSERT_EQ(ae_bios_verify("", &v), 1);
    // An empty path is a usable choice, since it stands for the built-in OpenBIOS.
    EXPECT_EQ(v.usable, 1);
    EXPECT_STREQ(v.message, "OpenBIOS will be emitted on Generate & rebuild (optional: pick .BIN). "
                            "Play uses build-release/ after rebuild.");
    TempDir dir;
    struct Case {
        std::string name;
        size_t size;
        int usable, recognised;
        const char* message;
    } cases[] = {
        {"short.bin", 524287, 0, 0, "BIOS must be exactly 524288 bytes (got 524287). Use .BIN."},
        // Read and checksummed, but no backend, no module and no regeneration for it.
        {"zero.bin", 524288, 0, 1,
         "This BIOS is not compiled into this build and cannot be added to it. Use one this "
         "build accepts, or clear the field for OpenBIOS."},
        {"missing.bin", 0, 0, 0, "BIOS file not found."},
    };
    for (const Case& c : cases) {
        // A size of 0 means that the file is not created, which is how the missing case is made.
        if (c.size) write_file(dir / c.name, std::string(c.size, '\0'));
        ASSERT_EQ(ae_bios_verify((dir / c.name).c_str(), &v), 1);
        EXPECT_EQ(v.usable, c.usable) << c.name;
        EXPECT_EQ(v.recognised, c.recognised) << c.name;
        EXPECT_EQ(v.needs_prepare, 0) << c.name;
        EXPECT_STREQ(v.message, c.message) << c.name;
    }
}

TEST(LauncherCallbacks, MemcardSidecarsAndDevices) {
    TempDir dir;
    // A hundred bytes are far too few for a card image, yet the call succeeds and describes an
    // unformatted card.
    write_file(dir / "short.mcd", std::string(100, 'M'));
    RecompLauncherCMemcard card;
    // The fill shows that the block marks are cleared even for a card that cannot be read in full.
    std::memset(&card, 0x77, sizeof card);
    ASSERT_EQ(ae_memcard_inspect((dir / "short.mcd").c_str(), &card), 1);
    EXPECT_EQ(card.formatted, 0);
    EXPECT_EQ(card.used_blocks, 0);
    for (uint8_t used : card.block_used)
        EXPECT_EQ(used, 0);
    EXPECT_EQ(ae_memcard_inspect("", &card), 0);
    EXPECT_EQ(ae_memcard_inspect((dir / "short.mcd").c_str(), nullptr), 0);
    // Without a path the two files keep their bare names, and so they are looked up in the working
    // directory.
    ae_rui_set_sidecar_paths(nullptr);
    EXPECT_EQ(g_rui_keybinds_path, "keybinds.ini");
    EXPECT_EQ(g_rui_config_ini_path, "config.ini");
    // Blanks and case are ignored. The kind is 0 for none or an empty name, 1 for the keyboard and
    // 2 for the two pad names.
    const std::pair<const char*, int> devices[] = {
        {"  Keyboard ", 1}, {"NONE", 0}, {"", 0}, {"pad", 2}, {"gamepad", 2}};
    for (const auto& [name, kind] : devices)
        EXPECT_EQ(FenwarpV4::launcher_source_from_device(name), kind) << name;
}

TEST(LauncherHandoff, HubPathNeedsALaunchAndAHubJoin) {
    RecompLauncherCNetplayLaunch launch{};
    // The hub path needs three things together: a launch that is ready, a joined lobby and a join
    // that goes through the hub. The rows take one of them away at a time.
    const struct {
        uint32_t ready;
        PsxLobbyJoinInfo join;
        int32_t hub;
    } rows[] = {
        {0, {1, 1}, 0}, // no launch asked for
        {1, {1, 1}, 1}, {1, {0, 1}, 0}, {1, {1, 0}, 0}, {1, {0, 0}, 0},
    };
    for (const auto& row : rows) {
        launch.ready = row.ready;
        EXPECT_EQ(np_launch_hub_decision(&launch, &row.join), row.hub)
            << row.ready << row.join.joined << row.join.ice_hub;
    }
    // The launch is still marked ready from the last row, so the 0 here comes from the null join
    // alone.
    EXPECT_EQ(np_launch_hub_decision(&launch, nullptr), 0) << "no lobby join information";
    // This build's lobby has no join, so even a launch goes the direct way.
    launch.ready = 1;
    EXPECT_EQ(ae_np_launch_is_ice_hub(&launch), 0);
}

TEST(LauncherHandoff, LaunchBlockBecomesTheNetplaySettings) {
    PsxNetplayConfig net{};
    // The defaults are written first and the launch block is laid over them, so the later checks
    // can tell a field that was taken from one that was not.
    psx_netplay_config_defaults(&net);
    RecompLauncherCNetplayLaunch launch{};
    // The return value tells a caller whether the block asked for a match at all.
    EXPECT_FALSE(launcher_netplay_take(launch, net)) << "an idle block changes nothing";
    EXPECT_EQ(net.enabled, 0);
    launch.ready = 1;
    launch.player_slot = 1;
    launch.slot_count = 3;
    launch.input_player = 0;
    launch.delay = 5;
    launch.prediction = 7;
    // The mask travels as a pair: the flag says that one was given and the value carries the bits,
    // so a mask of 0 can be told from none. Here 0x6 arrives as 6.
    launch.mask_given = 1;
    launch.mask = 0x6;
    launch.session = 42;
    std::memset(launch.bind, 'b', sizeof launch.bind); // unterminated: cut at 63 characters
    std::snprintf(launch.peer, sizeof launch.peer, "%s", "10.0.0.2:7000");
    ASSERT_TRUE(launcher_netplay_take(launch, net));
    EXPECT_EQ(net.enabled, 1);
    EXPECT_EQ(net.slot, 1);
    EXPECT_EQ(net.slot_count, 3);
    EXPECT_EQ(net.input_player, 0);
    EXPECT_EQ(net.delay, 5);
    EXPECT_EQ(net.prediction, 7);
    EXPECT_EQ(net.launch_flag1, 1);
    EXPECT_EQ(net.launch_value1, 6);
    EXPECT_EQ(net.session_id, 42u);
    EXPECT_EQ(net.ice_hub, 0);
    EXPECT_EQ(std::string(net.bind), std::string(63, 'b'));
    EXPECT_STREQ(net.peer, "10.0.0.2:7000");
}

TEST(LauncherHandoff, ConversionsBothWays) {
    // The scale is the width divided by 320, rounded down and kept between 1 and 4. A width of 959
    // is just short of three times 320 and gives 2, while 100 is raised to 1 and 2000 is cut from
    // 6 to 4.
    const std::pair<int32_t, int32_t> scales[] = {{1000, 3}, {600, 1}, {2000, 4},
                                                  {1280, 4}, {100, 1}, {959, 2}};
    for (const auto& [width, scale] : scales)
        EXPECT_EQ(launcher_window_scale(width), scale) << width;
    // Both directions drop the fraction. 3277 is a little over 10 percent of 32767 and gives 10,
    // while 10 percent is 3276.7 and gives 3276, so a round trip can lose one.
    EXPECT_EQ(deadzone_to_percent(3277), 10);
    EXPECT_EQ(percent_to_deadzone(10), 3276);
    EXPECT_EQ(deadzone_to_percent(0), 0);
    EXPECT_EQ(deadzone_to_percent(32767), 100);
    // The launcher counts the speed in tenths, rounded: 2.25 becomes 22.5 and then 23, which comes
    // back as 2.3.
    EXPECT_EQ(ff_speed_to_launcher(2.25), 23);
    EXPECT_EQ(ff_speed_to_launcher(4.0), 40);
    EXPECT_DOUBLE_EQ(ff_speed_from_launcher(23), 2.3);
    EXPECT_DOUBLE_EQ(ff_speed_from_launcher(0), 1.0);  // clamped to 1x
    EXPECT_DOUBLE_EQ(ff_speed_from_launcher(90), 5.0); // and to 5x
    // The launcher's index has its own order. An unknown host value such as 7 is shown as index 1,
    // and reading that index back gives 1 and not 7, which is why the loop makes an exception for
    // it.
    const std::pair<int32_t, int32_t> vsync[] = {{-1, 3}, {0, 2}, {1, 1}, {2, 4}, {7, 1}};
    for (const auto& [host, index] : vsync) {
        EXPECT_EQ(vsync_to_launcher(host), index) << host;
        EXPECT_EQ(vsync_from_launcher(index), host == 7 ? 1 : host) << host;
    }
    // An index outside 1 to 4 is no choice, and an empty result lets the caller keep the value it
    // has.
    EXPECT_FALSE(vsync_from_launcher(0).has_value());
    EXPECT_FALSE(vsync_from_launcher(5).has_value());
}

TEST(LauncherPrepare, BadArgumentsAndMissingInputs) {
    char out[16] = "keep", error[64] = "keep";
    int calls = 0;
    // The callback has no captures, so it converts to a plain function pointer; the counter
    // reaches it through the user pointer.
    const auto count = [](void* user, float, const char*) { ++*static_cast<int*>(user); };
    EXPECT_EQ(ae_prepare_disc("", out, sizeof out, error, sizeof error, count, &calls), 0);
    // An output size of 0 is as bad as a null buffer. Such calls are refused before any buffer is
    // touched, so the error text stays as well.
    EXPECT_EQ(ae_prepare_disc("/x", out, 0, error, sizeof error, count, &calls), 0);
    EXPECT_EQ(ae_prepare_disc("/x", nullptr, 4, error, sizeof error, nullptr, nullptr), 0);
    EXPECT_STREQ(out, "keep");
    EXPECT_STREQ(error, "keep"); // nothing written, not even the error
    TempDir dir;
    EXPECT_EQ(ae_prepare_disc((dir / "none").c_str(), out, sizeof out, error, sizeof error, count,
                              &calls),
              0);
    // Here the arguments are usable and the source is missing, so the reason is written and the
    // output text is emptied. A caller cannot take the old "keep" for a result.
    EXPECT_STREQ(error, "Source dump not found.");
    EXPECT_STREQ(out, "");
    EXPECT_EQ(calls, 0) << "a refused conversion never started";
    EXPECT_EQ(ae_bios_prepare("", error, sizeof error, count, &calls), 0);
    EXPECT_STREQ(error, "No BIOS selected.");
    EXPECT_EQ(calls, 0);
}

TEST(ControllerLocks, AntiDeadzoneAndModeLockFromTheConfiguration) {
    StartupValues v;
    // The value is held between 0 and 32767: -5 becomes 0 and 40000 becomes 32767. The mode lock
    // is pushed beside it and does not depend on it.
    struct Case {
        int anti;
        bool locked;
        int32_t expected_anti;
    } cases[] = {{1200, true, 1200}, {-5, false, 0}, {40000, true, 32767}, {0, false, 0}};
    for (const Case& c : cases) {
        v.anti_deadzone = c.anti;
        v.pad_mode_locked = c.locked;
        push_controller_locks(v);
        EXPECT_EQ(controller_anti_deadzone, c.expected_anti) << c.anti;
        EXPECT_EQ(g_host_pad_mode.controller_mode_locked, c.locked ? 1 : 0) << c.anti;
    }
    FenwarpV4::GameConfig game;
    game.runtime.has_anti_deadzone = true;
    game.runtime.anti_deadzone = 900;
    game.runtime.lock_mode = true;
    StartupValues pushed;
    push_game_config(game, pushed);
    EXPECT_EQ(pushed.anti_deadzone, 900);
    EXPECT_TRUE(pushed.pad_mode_locked);
    // Default values are pushed at the end because the two controls are process-wide and would
    // carry over to other tests.
    push_controller_locks(StartupValues{});
}

// Settings that turn multitap analog on lose it when the title locks its pads to digital.
TEST(ControllerLocks, ADigitalLockTurnsMultitapAnalogOff) {
    struct Case {
        bool locked;
        int32_t mode;
        int expected;
    } cases[] = {
        {true, kPadModeDigital, 0}, {true, kPadModeAnalog, 1}, {false, kPadModeDigital, 1}};
    for (const Case& c : cases) {
        FenwarpV4::UserSettings s;
        s.has_multitap_analog = true;
        s.multitap_analog = true;
        s.has_pad_mode[0] = true;
        s.pad_mode[0] = c.mode;
        StartupOptions o;
        StartupValues v;
        v.pad_mode_locked = c.locked;
        // The order of these steps matters: the user's settings switch multitap analog on, the
        // merge then fills v.session with the pad mode, and the lock is applied last, because it
        // may take back what the first step set.
        push_user_settings(s, o, nullptr, v);
        SessionSettingsSources sources;
        sources.settings = &s;
        v.session = session_settings_merge(sources, nullptr, nullptr);
        push_multitap_lock(v);
        EXPECT_EQ(sio_get_multitap_analog(), c.expected) << c.locked << " " << c.mode;
    }
    sio_set_multitap_analog(0);
}

// A match's split-screen viewport and content negotiation come from game.toml's [netplay] table.
TEST(NetplayConfig, ViewportSitesGateAndContentNegotiationReachTheRuntime) {
    FenwarpV4::GameConfig game;
    // The words become codes on the way: the split arrives as 1 and the aspect 21:9 as 2.
    game.netplay_local_viewport = "vertical_split";
    game.netplay_local_viewport_aspect = "21:9";
    game.netplay_local_viewport_width_sites = {0x80012340};
    game.netplay_local_viewport_state_addr = 0x800F0000;
    game.netplay_local_viewport_state_values = {3};
    game.netplay_content_negotiation = true;
    StartupValues v;
    push_game_config(game, v);
    EXPECT_EQ(g_host_mod_present_choice.netplay_local_viewport, 1);
    EXPECT_EQ(g_netplay_local_viewport_aspect, 2);
    EXPECT_EQ(g_ws_config.process.ws_local_viewport_native, 1);
    EXPECT_EQ(g_host_mod_present_choice.netplay_local_viewport_projection, 0);
    // The site was given as 0x80012340 and is asked for as 0xA0012340. Both name the physical
    // address 0x00012340, one through the cached and one through the uncached window, so they must
    // match. The next instruction, four bytes on, is no site.
    EXPECT_EQ(psx_ws_is_local_viewport_width_site(static_cast<int>(0xA0012340u)), 1);
    EXPECT_EQ(psx_ws_is_local_viewport_width_site(0x00012344), 0);
    EXPECT_TRUE(FenwarpV4::mod_runtime_netplay_content_negotiation());
    // The projection renderer draws each half through the widened projection, not native wide.
    game.netplay_local_viewport_renderer = "projection";
    // The network part is pushed alone this time. The projection and the native wide mode exclude
    // each other, so turning on the first clears the second.
    push_netplay_config(game);
    EXPECT_EQ(g_host_mod_present_choice.netplay_local_viewport_projection, 1);
    EXPECT_EQ(g_ws_config.process.ws_local_viewport_native, 0);
    // An empty configuration has to clear the site list and the switches of the title before it,
    // or a second title would inherit them.
    push_netplay_config(FenwarpV4::GameConfig{});
    EXPECT_EQ(g_host_mod_present_choice.netplay_local_viewport_projection, 0);
    EXPECT_EQ(psx_ws_is_local_viewport_width_site(0x00012340), 0);
    EXPECT_EQ(g_ws_config.process.ws_local_viewport_native, 0);
    EXPECT_FALSE(FenwarpV4::mod_runtime_netplay_content_negotiation());
    // A title profile with its own settings package negotiates without the table's switch.
    for (const char* package : {static_cast<const char*>(nullptr), "title.settings"}) {
        PSXModNetplayProfile profile{};
        profile.plugin_id = "title";
        profile.version = "1";
        profile.settings_package_id = package;
        // The feature is named together with its package or not at all, so the two passes compare
        // a complete reference with none.
        profile.settings_feature_id = package != nullptr ? "netplay" : nullptr;
        ASSERT_TRUE(psx_mod_register_netplay_profile(&profile));
        push_netplay_config(FenwarpV4::GameConfig{});
        EXPECT_EQ(FenwarpV4::mod_runtime_netplay_content_negotiation(), package != nullptr);
        // The profile is dropped within the loop so that the next pass can register its own and
        // none is left for later tests.
        psx_mod_netplay_forget_profile_for_tests();
    }
    FenwarpV4::mod_runtime_set_netplay_content_negotiation(false);
}

// The game configuration's discs name each disc's serial and netplay fingerprint side by side; a
// disc is known by its stem wherever its image lies.
TEST(DiscChoice, TheGameConfigurationMapsEachDiscsSerialAndFingerprint) {
    FenwarpV4::GameConfig game;
    game.discs = {"/g/Disc1.cue", "/g/Disc2.cue"};
    game.disc_serials = {"SLUS-00001", "SLUS-00002"};
    // The three lists run in parallel. The first disc has an empty fingerprint here, which leaves
    // it to the game's default set in the next line.
    game.netplay_required_disc_fps = {"", std::string(64, 'b')};
    game.netplay_required_disc_fp = std::string(64, 'a');
    StartupValues pushed;
    push_game_config(game, pushed);
    // The fallback is empty, so the serial can come from the map alone.
    EXPECT_EQ(expected_serial_for_disc("/mine/DISC2.bin", ""), "SLUS-00002");
    EXPECT_EQ(netplay_expect_for_disc("/mine/disc2.cue").required_disc_fp, std::string(64, 'b'));
    // No fingerprint of its own: the game's default expectation.
    EXPECT_EQ(netplay_expect_for_disc("/mine/disc1.cue").required_disc_fp, std::string(64, 'a'));
    // Pushing an empty configuration replaces the maps and does not merge into them, so nothing of
    // the former game can match a disc.
    push_game_config(FenwarpV4::GameConfig{}, pushed);
    EXPECT_TRUE(g_disc_netplay_fps.empty());
    EXPECT_TRUE(g_disc_serials.empty());
    EXPECT_TRUE(g_netplay_disc_expect.required_disc_fp.empty());
}

TEST(LauncherGameInfo, HostFieldsAndShortcutDefaults) {
    const char* languages[] = {"English", "Deutsch"};
    RecompLauncherCGameInfo info{};
    // A direct shortcut of -1 means that the title has none. With the select shortcuts left on,
    // the launcher gets no table of defaults at all and uses its own.
    g_host_session.title_direct_shortcut = -1;
    g_host_session.title_select_shortcuts = 1;
    ae_fill_psx_launcher_game_info(&info, "T", nullptr, 3, true, false, 2, languages, 2);
    EXPECT_STREQ(info.console_name, "PLAYSTATION");
    EXPECT_STREQ(info.game_id, "marrowline");
    EXPECT_STREQ(info.media_word, "Disc");
    EXPECT_EQ(info.player_count, 3);
    // The pad mode is free when this is 1; the lock passed in the call turns it to 0.
    EXPECT_EQ(info.pad_mode_free, 0); // locked by the configuration
    EXPECT_EQ(info.default_pad_mode, 2);
    EXPECT_EQ(info.language_count, 2);
    EXPECT_EQ(info.renderer_count, 2);
    EXPECT_STREQ(info.renderer_labels[1], "OpenGL (Recommended)");
    EXPECT_EQ(info.shortcut_count, 4);
    // The speeds are whole numbers with a scale of 10, so the limits 10 and 50 stand for 1x and
    // 5x, the same range that ff_speed_from_launcher clamps to.
    EXPECT_EQ(info.ff_speed_min, 10);
    EXPECT_EQ(info.ff_speed_max, 50);
    EXPECT_EQ(info.ff_speed_scale, 10);
    EXPECT_EQ(info.shortcut_default_pad, nullptr); // no direct shortcut, select shortcuts on
    EXPECT_EQ(info.direct_shortcut, 0);
    EXPECT_EQ(info.lobby_view_changed, nullptr); // no netplay profile
    EXPECT_EQ(info.disc_verify, &ae_disc_verify);
    EXPECT_EQ(info.offer_deadzone_steps, 1);
    EXPECT_EQ(info.bindings_file_owner, 1);
    EXPECT_EQ(info.offer_transfer_pak, 0);
    // Direct shortcut "fast_forward" on button 2, with select shortcuts on and then off.
    g_host_session.title_direct_shortcut = 2;
    g_host_session.title_direct_button = 2;
    // The codes come in the order rewind, save-state menu, fast forward, toggle. The direct button
    // 2 gives 1000 + (1 << 2) = 1004 for fast forward in both cases; with the select shortcuts
    // off, the other codes fall to 0.
    const std::pair<int, std::vector<int32_t>> cases[] = {{1, {1272, 2040, 1004, 0}},
                                                          {0, {0, 0, 1004, 0}}};
    for (const auto& [select, pad] : cases) {
        g_host_session.title_select_shortcuts = select;
        info = RecompLauncherCGameInfo{};
        ae_fill_psx_launcher_game_info(&info, nullptr, nullptr, 1, false, false, 1, nullptr, 0);
        // The check ends the test when there is no table, because the next line reads four entries
        // from it.
        ASSERT_NE(info.shortcut_default_pad, nullptr);
        EXPECT_EQ(std::vector<int32_t>(info.shortcut_default_pad, info.shortcut_default_pad + 4),
                  pad);
        EXPECT_EQ(info.shortcut_default_keys[0], 0);
        // The launcher counts the direct shortcut from 1 and keeps 0 for none, so action 2 is
        // handed over as 3.
        EXPECT_EQ(info.direct_shortcut, 3);
        EXPECT_EQ(info.languages, nullptr);
    }
    g_host_session.title_direct_shortcut = -1;
    g_host_session.title_select_shortcuts = 1;
    PSXModNetplayProfile profile{};
    profile.plugin_id = "p";
    profile.version = "1";
    profile.loading_package_id = "pkg";
    profile.loading_feature_id = "loading";
    profile.loading_plugin_id = "loader";
    ASSERT_TRUE(psx_mod_register_netplay_profile(&profile));
    // The profile with a loading feature is what brings in the lobby callback: the same call
    // without a profile left it null above.
    info = RecompLauncherCGameInfo{};
    ae_fill_psx_launcher_game_info(&info, nullptr, nullptr, 1, false, false, 1, nullptr, 0);
    EXPECT_NE(info.lobby_view_changed, nullptr);
    psx_mod_netplay_forget_profile_for_tests();
}

TEST(BiosChoice, AcceptedListAndMismatchText) {
    EXPECT_EQ(bios_accepted_images(), "(this build ships its own BIOS)");
    EXPECT_STREQ(psx_expected_bios_label(), ".BIN");
    // The checksum is padded to eight hexadecimal digits, so 0xABCD is written as 0000ABCD.
    EXPECT_EQ(bios_mismatch_text(524288, 0x0000ABCD),
              "That BIOS (524288 bytes, CRC32 0000ABCD) is not an image this build was compiled "
              "from.\n\nThis build accepts: (this build ships its own BIOS)\n\nThe compiled-in "
              "code would execute against mismatched data and crash.");
}

TEST(Sha256File, DigestAndFailures) {
    TempDir dir;
    write_file(dir / "abc.txt", "abc");
    uint8_t out[32] = {};
    ASSERT_EQ(psx_sha256_file(dir / "abc.txt", out), kPsxSha256FileOk);
    EXPECT_EQ(out[0], 0xBA); // SHA-256("abc") = ba7816bf...f20015ad
    EXPECT_EQ(out[31], 0xAD);
    // The length is 1 MiB and 3 bytes, which leaves a short last block. The digest of the whole
    // text in memory is the reference for the one built from blocks.
    const std::string big((1u << 20) + 3, 'q'); // across the block size
    write_file(dir / "big.bin", big);
    uint8_t whole[32], blocks[32];
    psx_sha256_compute(big.data(), big.size(), whole);
    ASSERT_EQ(psx_sha256_file(dir / "big.bin", blocks), kPsxSha256FileOk);
    EXPECT_EQ(std::memcmp(whole, blocks, sizeof whole), 0);
    // The first byte is a marker: both failures must leave the caller's digest as it was.
    uint8_t untouched[32] = {7};
    EXPECT_EQ(psx_sha256_file(dir / "missing", untouched), kPsxSha256FileCannotOpen);
    EXPECT_EQ(psx_sha256_file(dir.path(), untouched), kPsxSha256FileNotRegular); // a folder
    EXPECT_EQ(untouched[0], 7);
}

namespace {

// The value is derived from the address, so a word in the trace proves which address was read.
uint32_t stack_value(uint32_t address) {
    return address ^ 0xA5A5A5A5u;
}

nlohmann::json trace_of(uint64_t seq, uint32_t sp) {
    CPUState cpu{};
    cpu.pc = 0;
    // Registers 29 and 31 are the stack pointer and the return address in the MIPS convention.
    cpu.gpr[29] = sp;
    cpu.gpr[31] = 0x80010040;
    cpu.read32 = stack_value;
    Captured out;
    write_exit_trace(out.file, cpu, seq, [](uint64_t n) {
        // The entry is static because its address is returned and read after the lambda has ended.
        // The next call overwrites it, so the writer has to finish with one entry before it asks
        // for another.
        static FnTraceEntry e;
        e = FnTraceEntry{};
        e.frame = static_cast<uint32_t>(n / 2);
        e.target = 0x80010000u + static_cast<uint32_t>(n);
        return &e;
    });
    // Parsing also checks the form of the output, since malformed JSON throws and fails the test.
    return nlohmann::json::parse(out.text());
}

} // namespace

TEST(ExitTrace, TailIsTheLastEntriesAndStackSurroundsSp) {
    // The tail holds at most 128 entries. With 10000 recorded it starts at 10000 - 128 = 9872,
    // with exactly 128 it starts at 0, and with 129 the oldest one drops out.
    const std::tuple<uint64_t, uint64_t, uint64_t> rows[] = {
        {10000, 9872, 9999}, {5, 0, 4}, {128, 0, 127}, {129, 1, 128}};
    for (const auto& [seq, first, last] : rows) {
        const nlohmann::json j = trace_of(seq, 0x801FFF00);
        ASSERT_EQ(j["tail"].size(), last - first + 1) << seq;
        EXPECT_EQ(j["tail"].front()["seq"], first);
        EXPECT_EQ(j["tail"].back()["seq"], last);
        EXPECT_EQ(j["fntrace_seq"], seq);
    }
    // The stack pointer is off by two on purpose. It is reported as it is, while the dump starts
    // from the aligned 0x801FFF00: 0x40 below it is 0x801FFEC0, and 40 words further the last one
    // lies at 0x801FFF5C.
    const nlohmann::json j = trace_of(0, 0x801FFF02);
    EXPECT_TRUE(j["tail"].empty());
    EXPECT_EQ(j["final_sp"], "0x801FFF02");
    EXPECT_EQ(j["final_ra"], "0x80010040");
    ASSERT_EQ(j["stack"].size(), 40u);
    EXPECT_EQ(j["stack"].front()["addr"], "0x801FFEC0");
    EXPECT_EQ(j["stack"].back()["addr"], "0x801FFF5C");
    EXPECT_EQ(j["stack"].front()["val"], "0x25BA5B65"); // 0x801FFEC0 ^ 0xA5A5A5A5
}

TEST(ExitTrace, EmptyTailHeaderIsFollowedByItsClosingLine) {
    CPUState cpu{};
    Captured out;
    // With a sequence of 0 there is no entry to ask for, so the null answer is not used. The array
    // must still be closed, or the output would no longer be valid JSON.
    write_exit_trace(out.file, cpu, 0, [](uint64_t) { return nullptr; });
    EXPECT_NE(out.text().find("  \"tail\": [\n  ],\n"), std::string::npos);
}

TEST(CycleScaleGate, ReadsLittleEndianAndWrapsAtTheEndOfRam) {
    uint8_t* ram = memory_get_ram_ptr();
    const uint32_t bytes = memory_get_ram_bytes();
    ASSERT_NE(ram, nullptr);
    ram[0x100] = 0x34;
    ram[0x101] = 0x12;
    // The last and the first byte of the RAM are set for the wrapping read further down.
    ram[0] = 0xAA;
    ram[bytes - 1] = 0x55;
    EXPECT_EQ(gcs_gate_read_ram(0x100, 2), 0x1234u);
    // An address in the 0x80000000 window reaches the same byte as its physical form, and a width
    // of 1 leaves out the byte above it.
    EXPECT_EQ(gcs_gate_read_ram(0x80000100, 1), 0x34u);
    EXPECT_EQ(gcs_gate_read_ram(0x100, 0), 0u);
    // The read starts on the last byte and goes on at address 0, which gives 0x55 and then 0xAA
    // above it. The mask drops the two upper bytes, whose content this test did not set.
    EXPECT_EQ(gcs_gate_read_ram(bytes - 1, 4) & 0xFFFF, 0xAA55u);
}

TEST(Utf8, WideFormsOfTextsAndLists) {
    EXPECT_EQ(psx_win_utf8::from_utf8(nullptr), u"");
    EXPECT_EQ(psx_win_utf8::from_utf8(""), u"");
    EXPECT_EQ(psx_win_utf8::from_utf8("\xC3\xA9"), u"\u00E9");
    // A character beyond the basic plane takes four bytes in UTF-8 and becomes a surrogate pair in
    // UTF-16.
    EXPECT_EQ(psx_win_utf8::from_utf8("a\xF0\x9F\x98\x80"), u"a\U0001F600");
    // An incomplete sequence becomes a replacement character and does not end the text or fail the
    // call.
    EXPECT_EQ(psx_win_utf8::from_utf8("\xC3"), u"\uFFFD");
    EXPECT_EQ(psx_win_utf8::from_utf8("\xED\xA0\x80"), u"\uFFFD"); // an encoded surrogate
    // The literal carries its own closing null after the one written out, and that double null
    // ends the list. The expected length is given as a number because the text holds nulls.
    EXPECT_EQ(psx_win_utf8::multi_sz_from_utf8("a\0"), std::u16string(u"a\0\0", 3));
    EXPECT_EQ(psx_win_utf8::multi_sz_from_utf8("ab\0*.c\0"), std::u16string(u"ab\0*.c\0\0", 8));
    // A null list becomes two nulls, the form of an empty list.
    EXPECT_EQ(psx_win_utf8::multi_sz_from_utf8(nullptr), std::u16string(2, u'\0'));
}

TEST(WindowIcon, SearchOrderSkipsFoldersAndLooksBesideTheParent) {
    struct Row {
        const char* name;
        std::vector<std::string> files;   // below the scratch folder
        std::vector<std::string> folders; // below the scratch folder
        std::string found;                // below the scratch folder; empty for none
    } rows[] = {
        {"assets_first",
         {"app/assets/fenwarp.png", "app/fenwarp.png"},
         {},
         "app/assets/fenwarp.png"},
        {"beside", {"app/fenwarp.png", "assets/fenwarp.png"}, {}, "app/fenwarp.png"},
        {"parent_assets", {"assets/fenwarp.png"}, {"app"}, "app/../assets/fenwarp.png"},
        {"folder_skipped", {"app/fenwarp.png"}, {"app/assets/fenwarp.png"}, "app/fenwarp.png"},
        {"none", {}, {"app"}, ""},
    };
    for (const Row& row : rows) {
        // Each row gets a scratch folder of its own, so the files of one row cannot be found by
        // the next.
        TempDir dir;
        for (const std::string& f : row.files)
            write_file(dir / f, "png");
        for (const std::string& f : row.folders)
            fs::create_directories(dir / f);
        const std::string want = row.found.empty() ? "" : (dir / row.found).string();
        // The result is compared as text, so the parent row expects the path with ".." still in it
        // and not a shortened one.
        EXPECT_EQ(window_icon_search((dir / "app").string()), want) << row.name;
    }
}

namespace {

// At process exit, the recorded exit origin on standard error.
void print_exit_origin() {
    std::fprintf(stderr, "exit origin: %s\n", psx_crash_trace_exit_origin());
}

} // namespace

TEST(ShutdownRuntime, ClearsTheMousePolicyAndClosesPlayerOne) {
    // The policy begins with its own size, and its callbacks have no captures so that they fit
    // plain function pointers.
    const PSXModMousePolicy policy{sizeof(PSXModMousePolicy), 0, [](uint32_t) { return 1; },
                                   [](const LocalMouseEvent*) {},
                                   [](uint64_t, LocalMouseSample*) {}};
    ASSERT_EQ(psx_mod_set_local_mouse_policy(&policy), 1);
    // The marks are set by hand, without a real pad, so that the zeros below must come from the
    // shutdown.
    g_players[0].haptic_open_attempted = 1;
    g_players[0].rumble_small = 1;
    shutdown_runtime();
    EXPECT_EQ(psx_local_mouse_installed(), 0);
    EXPECT_EQ(g_players[0].haptic_open_attempted, 0);
    EXPECT_EQ(g_players[0].rumble_small, 0);
}

// Each row called itself, and taken by the console's debug server or host frame once start-up
// has registered the rows: the same origin, shutdown and exit code.
TEST(SessionExitDeathTest, InPlayExitRowsRecordTheirOriginAndExitCode) {
    // The two functions of a row must end alike: the first is the start-up code's own exit, the
    // second goes through the console's port and relies on session_exit_register. The expected
    // text is a regular expression, which is why the parentheses are escaped.
    struct Row {
        const char* name;
        void (*exit_row)();
        void (*console_exit)();
        int code;
        const char* stderr_text;
    } rows[] = {
        {"menu_quit", [] { exit_row_menu_quit(); }, [] { host_exit_menu_quit(); }, 0,
         "exit origin: menu_quit"},
        {"tcp_quit", [] { exit_row_tcp_quit(); }, [] { host_exit_tcp_quit(); }, 0,
         "exit origin: tcp_quit"},
        {"window_close", [] { exit_row_window_close(); }, [] { host_exit_window_close(); }, 0,
         "exit origin: sdl_window_close"},
        // A relaunch that cannot start the new process (here: no saved arguments) is a failure,
        // not a normal end.
        {"menu_relaunch", [] { exit_row_menu_relaunch(); }, [] { host_exit_menu_relaunch(); }, 1,
         "fenwarp: relaunching\nfenwarp: relaunch failed \\(Invalid argument\\)\n"
         "exit origin: menu_relaunch"},
        {"menu_to_launcher", [] { exit_row_menu_to_launcher(); },
         [] { host_exit_menu_to_launcher(); }, 1,
         "fenwarp: relaunching\nfenwarp: relaunch failed \\(Invalid argument\\)\n"
         "exit origin: menu_to_launcher"},
        // The signal row keeps the origin the signal thread recorded.
        {"signal", [] { exit_row_signal("signal_sigterm"); },
         [] { host_exit_signal("signal_sigterm"); }, 0, "exit origin: unknown"},
    };
    for (const Row& row : rows) {
        // The statement runs in a child process, because the exit row ends the process it is
        // called in. The handler is registered there too, and it prints the origin while that
        // process ends.
        EXPECT_EXIT(
            {
                std::atexit(print_exit_origin);
                row.exit_row();
            },
            ::testing::ExitedWithCode(row.code), row.stderr_text)
            << row.name;
        // Registration happens inside the child, so the rows it installs do not stay for other
        // tests.
        EXPECT_EXIT(
            {
                session_exit_register();
                std::atexit(print_exit_origin);
                row.console_exit();
            },
            ::testing::ExitedWithCode(row.code), row.stderr_text)
            << row.name << " through the console";
    }
}

// The start into the launcher keeps the player's own arguments, drops the ones that skip or open
// the launcher and asks for the launcher once: a start from those arguments gives the same ones.
TEST(SessionExit, LauncherRelaunchArguments) {
    struct Row {
        std::vector<std::string> argv;
        std::vector<std::string> want;
    } rows[] = {
        {{"prog"}, {"prog", "--launcher"}},
        {{"prog", "--no-launcher", "--disc", "a b.cue", "--no-launcher"},
         {"prog", "--disc", "a b.cue", "--launcher"}},
        {{"prog", "--launcher", "--renderer", "software"},
         {"prog", "--renderer", "software", "--launcher"}},
        {{"prog", "--renderer", "opengl", "--launcher", "--launcher", "--launcher"},
         {"prog", "--renderer", "opengl", "--launcher"}},
        {{"--no-launcher"}, {"--no-launcher", "--launcher"}}, // the program's own name stays
    };
    for (const Row& row : rows) {
        // The result is a list of bare pointers, so args is kept alive while they are read, and
        // the texts are copied for the comparison.
        Args args(row.argv);
        const std::vector<const char*> got =
            launcher_relaunch_arguments(args.argc(), args.argv.data());
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), row.want)
            << row.argv[1 % row.argv.size()];
        // The output is fed in again. A second return to the launcher has to give the same list,
        // or the arguments would grow with every return.
        Args again(std::vector<std::string>(got.begin(), got.end()));
        const std::vector<const char*> next =
            launcher_relaunch_arguments(again.argc(), again.argv.data());
        EXPECT_EQ(std::vector<std::string>(next.begin(), next.end()), row.want)
            << "a second return";
    }
    // With no arguments there is no program name to keep, and the result is empty, without an
    // added --launcher.
    EXPECT_TRUE(launcher_relaunch_arguments(0, nullptr).empty());
}

TEST(Hotkeys, CodesDefaultsAndTheTitlesDirectButton) {
    // The rows stand at the edges of the valid ranges: 0 for none, 1 to 26, 100 to 111 and the pad
    // codes above 1000. The value 1000 itself is invalid, since it is the base without any button
    // bit.
    const std::pair<int32_t, bool> codes[] = {
        {0, true},   {1, true},    {26, true},    {27, false},  {99, false}, {100, true},
        {111, true}, {112, false}, {1000, false}, {1001, true}, {-1, false},
    };
    for (const auto& [code, valid] : codes)
        EXPECT_EQ(hotkey_code_valid(code), valid) << code;

    struct Row {
        const char* name;
        TitleShortcut title;
        int32_t rewind, menu, fast_forward, toggle;
    } rows[] = {
        {"built_in", {}, 1272, 2040, 1528, 0},
        {"select_off", {false, -1, -1}, 0, 0, 0, 0},
        {"direct_rewind_back", {true, kHotkeyRewind, 4}, 1016, 2040, 1528, 0},
        {"direct_toggle", {true, kHotkeyFastForwardToggle, 0}, 1272, 2040, 1528, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(hotkey_default(kHotkeyRewind, row.title), row.rewind) << row.name;
        EXPECT_EQ(hotkey_default(kHotkeySaveStateMenu, row.title), row.menu) << row.name;
        EXPECT_EQ(hotkey_default(kHotkeyFastForward, row.title), row.fast_forward) << row.name;
        EXPECT_EQ(hotkey_default(kHotkeyFastForwardToggle, row.title), row.toggle) << row.name;
    }
    EXPECT_EQ(hotkey_action_from_word("save_state_menu"), kHotkeySaveStateMenu);
    // An unknown word gives -1, which is no index into the hotkeys.
    EXPECT_EQ(hotkey_action_from_word("jump"), -1);
}

TEST(Hotkeys, TitleShortcutsAndSettingsMergeIntoTheSession) {
    FenwarpV4::RuntimeConfig rt;
    rt.direct_shortcut = "rewind";
    rt.direct_shortcut_button = "back";
    const TitleShortcut title = push_title_shortcuts(rt, stderr);
    SessionSettings m;
    // The four small numbers mark the fields, so a value that is left alone can be told from one
    // that was written.
    m.hotkey_pads = {1, 2, 3, 4};
    // With the select shortcuts on, the title writes its direct action and leaves the other codes
    // as they are.
    hotkeys_merge_title(title, m);
    EXPECT_EQ(m.hotkey_pads[kHotkeyRewind], 1000 + (1 << 4)); // the Back button's bit
    EXPECT_EQ(m.hotkey_pads[kHotkeyFastForward], 3);
    FenwarpV4::UserSettings s;
    s.has_rewind_pad = s.has_fast_forward_pad = s.has_save_state_menu_pad = true;
    s.rewind_pad = 27;         // invalid: the title's direct button
    // A settings value that is invalid is replaced by the default and does not fall back to the
    // value already in the session: fast forward held 3 and becomes 1528.
    s.fast_forward_pad = 1000; // invalid: the built-in code
    s.save_state_menu_pad = 0; // kept: no hotkey
    hotkeys_merge_settings(s, title, m);
    EXPECT_EQ(m.hotkey_pads[kHotkeyRewind], 1016);
    EXPECT_EQ(m.hotkey_pads[kHotkeyFastForward], 1528);
    EXPECT_EQ(m.hotkey_pads[kHotkeySaveStateMenu], 0);
    EXPECT_EQ(m.hotkey_pads[kHotkeyFastForwardToggle], 4) << "absent: kept";
    // A title that turns its select shortcuts off clears the three it would offer.
    hotkeys_merge_title(TitleShortcut{false, -1, -1}, m);
    EXPECT_EQ(m.hotkey_pads, (std::array<int32_t, kSessionHotkeyCount>{0, 0, 0, 4}));

    // The button's name is unknown now, so the pair is dropped as a whole and the notice names
    // both words.
    rt.direct_shortcut_button = "nosuch";
    Captured err;
    push_title_shortcuts(rt, err.file);
    EXPECT_EQ(err.text(), "fenwarp: [controller] direct_shortcut 'rewind' / button 'nosuch' not "
                          "recognised; ignored\n");
}

namespace {

FenwarpV4::GameConfig widescreen_title() {
    FenwarpV4::GameConfig c;
    c.ws_sprite_anchor_addr = 0x800A0000;
    c.ws_hud_sprt_squash = true;
    c.ws_auto_ui_proportional = true;
    c.ws_full_2d = true;
    c.ws_native_wide = false;
    c.ws_nw_full_mirror = true;
    // The addresses are written in different windows on purpose, some from 0x80000000 and one from
    // 0xA0000000, so that the checks can show that the window does not matter.
    c.ws_cull_bias_sites = {0x80010044};
    c.ws_cull_bgez_sites = {0x80010008};
    c.ws_backdrop_x_sites = {0xA0010024};
    c.ws_cull_screen_w_imms = {300};
    c.ws_cull_sxy.push_back({3,
                             {0x80010100, 0x80010104, 0x80010108},
                             {0x01094024, 0x010A4024, 0x010B4024},
                             {9, 10, 11},
                             0x8001010C,
                             0x11000002});
    c.draw_distance_clamps.push_back({0x80010200, 0x00851021, 5, 1000});
    c.mod_immediate_sites.push_back({0x80010018, 0x24030005, 3, {9}});
    return c;
}

} // namespace

TEST(WidescreenPush, SwitchesSitesAndTheHostsProjectionValues) {
    // The first push fills the tables, and the second half of the test depends on what it leaves
    // there.
    push_widescreen_config(widescreen_title());
    EXPECT_EQ(g_host_session.ws_anchor_addr, static_cast<int32_t>(0x800A0000));
    EXPECT_EQ(g_host_session.ws_hud_sprt, 1);
    EXPECT_EQ(g_host_session.ws_auto_ui_proportional_cfg, 1);
    EXPECT_EQ(g_ws_config.process.ws_auto_ui_proportional, 1);
    EXPECT_EQ(g_ws_config.process.ws_full_2d, 1);
    EXPECT_EQ(g_host_session.ws_native_wide, 0);
    EXPECT_EQ(gl_renderer_get_wide_fast(), 0) << "a full mirror turns the fast path off";
    // The site was configured as 0x80010044 and is found under its physical address too, which
    // shows that both the table and the question are reduced to the same form.
    EXPECT_EQ(psx_ws_is_cull_bias_site(0x00010044), 1) << "tables hold physical addresses";
    EXPECT_EQ(psx_ws_is_cull_bgez_site(0x80010008), 1);
    EXPECT_EQ(psx_ws_is_backdrop_site(0x80010024), 1);
    EXPECT_EQ(g_ws_sites.process.g_psx_ws_sxy_cull_n, 1);
    EXPECT_EQ(psx_draw_distance_clamp_site_count(), 1);
    EXPECT_EQ(psx_mod_immediate_site_count(), 1);
    EXPECT_EQ(psx_ws_is_cull_w_imm(300), 1);
    EXPECT_EQ(psx_ws_clip_edge_width(), 300) << "the first width immediate stands in";

    // A title that lists neither immediates nor backdrop sites leaves those tables as they were;
    // every other table is replaced.
    FenwarpV4::GameConfig bare;
    // The two lists are emptied by hand, so the push sees no immediates whatever a new
    // configuration holds.
    bare.ws_cull_screen_w_imms.clear();
    bare.ws_cull_screen_h_imms.clear();
    push_widescreen_config(bare);
    EXPECT_EQ(psx_ws_is_cull_w_imm(300), 1);
    EXPECT_EQ(psx_ws_is_backdrop_site(0x80010024), 1);
    // The bias site is gone while the backdrop site above it stayed, which marks the difference
    // between the tables that are replaced and those that an empty list leaves alone.
    EXPECT_EQ(psx_ws_is_cull_bias_site(0x80010044), 0);
    EXPECT_EQ(g_ws_sites.process.g_psx_ws_sxy_cull_n, 0);
    EXPECT_EQ(psx_mod_immediate_site_count(), 0);
    EXPECT_EQ(g_host_session.ws_native_wide, 1);
    EXPECT_EQ(gl_renderer_get_wide_fast(), 1);
    EXPECT_EQ(g_host_session.ws_hud_sprt, 0);
}

TEST(WidescreenPush, ClipEdgeIsConfiguredElseFirstWidthImmediateElse320) {
    struct Row {
        int32_t configured;
        std::vector<uint32_t> widths;
        int edge;
    } rows[] = {{0, {320, 321}, 320}, {0, {256}, 256}, {0, {}, 320}, {100, {256}, 100}};
    // The order of the rows matters for the third one. Its empty list leaves the width 256 of the
    // row before in the table, yet the edge must be 320, so the edge is taken from the list being
    // pushed and not from the table.
    for (const Row& row : rows) {
        FenwarpV4::GameConfig c;
        c.ws_cull_clip_edge_width = row.configured;
        c.ws_cull_screen_w_imms = row.widths;
        c.ws_cull_clip_edge_x_load_sites = {0x80010060};
        push_widescreen_config(c);
        EXPECT_EQ(psx_ws_clip_edge_width(), row.edge) << row.configured << " " << row.widths.size();
    }
}

TEST(TitleResolution, GameTomlFillsTheTitleAndSessionValues) {
    struct Row {
        int code;
        bool dynamic;
        bool automatic;
    } rows[] = {{0, false, false}, {1080, false, false}, {1080, true, true}, {-2, false, true}};
    for (const Row& row : rows) {
        FenwarpV4::RuntimeConfig rt;
        rt.internal_resolution = row.code;
        rt.dynamic_resolution = row.dynamic;
        rt.dynamic_resolution_min = -1;
        // The values that follow all differ, so a field copied from the wrong source would show in
        // the checks.
        rt.supersample_milli = 1500;
        rt.supersampling = 3;
        rt.resolution_reference_lines = 480;
        rt.match_display_max_lines = 1440;
        rt.supersample_disable_at_lines = 2160;
        push_title_resolution(rt);
        const HostResolution& h = g_host_resolution;
        EXPECT_EQ(h.title_code, row.code);
        // The title's values are kept beside the ones in force, and after this push the two sides
        // agree.
        EXPECT_EQ(h.code, row.code);
        EXPECT_EQ(h.title_automatic, row.automatic) << row.code << " " << row.dynamic;
        EXPECT_EQ(h.automatic, row.automatic);
        EXPECT_EQ(h.title_floor, -1);
        EXPECT_EQ(h.title_supersample, 1500);
        EXPECT_EQ(h.title_scale, 3);
        EXPECT_EQ(h.scale, 3);
        EXPECT_EQ(resolution_reference_lines(), 480);
        EXPECT_EQ(h.match_display_max_lines, 1440);
        EXPECT_EQ(h.supersample_disable_at_lines, 2160);
    }
    // The whole object is put back to its defaults, because the resolution is shared by the
    // process.
    g_host_resolution = HostResolution{};
}

TEST(ImageFiles, DecodedToRgbaElseEmpty) {
    TempDir dir;
    // The size is two rows of three pixels with four bytes each. Some alpha values are below 255,
    // so the comparison would fail if the colours were multiplied by alpha or the alpha were
    // dropped.
    const uint8_t rgba[2 * 3 * 4] = {1,  2,  3,  255, 4,  5,  6,  128, 7,  8,  9,  0,
                                     10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255};
    const fs::path png = dir / "bezel.png";
    std::FILE* f = std::fopen(png.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(png_write_channels(f, rgba, 3, 2, 4));
    // The file is closed before it is loaded, since part of the image may still be in the stream's
    // buffer.
    std::fclose(f);
    int w = -1, h = -1;
    const std::vector<uint8_t> pixels = load_rgba_image(png.string(), w, h);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(pixels, std::vector<uint8_t>(std::begin(rgba), std::end(rgba)));

    write_file(dir / "text.png", "not an image");
    const fs::path huge = dir / "huge.png";
    fs::copy_file(png, huge);
    // The copy is a valid image that grows to one byte over the limit. It would decode by its
    // content, so the empty result has to come from the size.
    fs::resize_file(huge, static_cast<uintmax_t>(kImageFileLimit) + 1);
    for (const fs::path& bad : {dir / "missing.png", dir / "text.png", huge, dir.path()}) {
        // The sizes are set to -1 before each file, which shows that a failed load writes 0 and
        // does not leave the old numbers.
        w = h = -1;
        EXPECT_TRUE(load_rgba_image(bad.string(), w, h).empty()) << bad;
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
    }
}

namespace {
int s_resolver_calls = 0;
void counting_resolver(uint32_t, int* width, int* height) {
    // The call itself is what the test looks for. The resolver offers no pixels and a size of 0,
    // so the bank lookup gives null whether it was asked or not.
    ++s_resolver_calls;
    *width = *height = 0;
}

// A plugin's display hooks as the previous session left them.
void arm_mod_display_hooks() {
    psx_mod_set_native_wide_projection_correction(1);
    psx_mod_set_adaptive_backdrop_preload(1);
    psx_mod_set_draw_distance_clamp(1);
    psx_mod_set_guest_cycle_scale_gate(1);
    psx_mod_set_texture_bank_resolver(counting_resolver);
    psx_mod_set_texture_bank_batching(1);
}
} // namespace

TEST(SessionReset, ModDisplayHooksAreClearedBeforeThePluginsActivate) {
    constexpr uint32_t kBank = 7;
    constexpr int kAverage = 0;
    for (const bool later : {false, true}) {
        SCOPED_TRACE(later ? "later session" : "first session");
        arm_mod_display_hooks();
        // The gate has to be open at this point, or its closed state after the reset would prove
        // nothing.
        ASSERT_TRUE(psx_guest_cycle_scale_gate_is_open());
        ASSERT_TRUE(session_reset_mod_display(later));
        EXPECT_EQ(g_gpu.process.s_native_wide_projection_correction, 0);
        EXPECT_EQ(g_ws_bdsite.process.g_ws_bd_margin, 0);
        EXPECT_EQ(psx_mod_draw_distance_clamp_enabled(), 0);
        EXPECT_EQ(psx_guest_cycle_scale_gate_is_open(), 0u);
        // The texture-bank resolver and batching are the previous session's to drop only.
        EXPECT_EQ(mod_texture_bank_batchable(1, 0, kAverage), later ? 0 : 1);
        // The count starts at 0 for the pass, so it shows whether the lookup that follows reached
        // the resolver.
        s_resolver_calls = 0;
        int width = 0, height = 0;
        EXPECT_EQ(mod_texture_bank_pixels(kBank, &width, &height), nullptr);
        EXPECT_EQ(s_resolver_calls, later ? 0 : 1);
    }
    psx_mod_set_texture_bank_resolver(nullptr);
    psx_mod_set_texture_bank_batching(0);
}

TEST(SessionReset, EachRunAdvancesTheExecutionGenerationSkippingZero) {
    const uint64_t saved = g_host_openxr.g_openxr_ready_execution_generation;
    g_host_openxr.g_openxr_ready_execution_generation = 41;
    session_reset_video_state();
    EXPECT_EQ(g_host_openxr.g_openxr_ready_execution_generation, 42u);
    // Adding 1 to the largest value wraps to 0. That value is skipped, so the next generation is
    // 1.
    g_host_openxr.g_openxr_ready_execution_generation = UINT64_MAX;
    session_reset_video_state();
    EXPECT_EQ(g_host_openxr.g_openxr_ready_execution_generation, 1u);
    g_host_openxr.g_openxr_ready_execution_generation = saved;
}

TEST(SessionReset, GuestDebugAndDispatchDepthsStartAtZero) {
    // All four are set to something other than 0 first, so the checks cannot pass on values that
    // were never written.
    g_dispatch.g_debug_current_func_addr = 0x80012340;
    g_memory_bus.g_guest_last_store_addr = 0x801FFF00;
    g_dirty_ram.g_call_unit_depth = 3;
    g_dispatch.g_psx_dispatch_depth = 5;
    session_reset_guest_depths();
    EXPECT_EQ(g_dispatch.g_debug_current_func_addr, 0u);
    EXPECT_EQ(g_memory_bus.g_guest_last_store_addr, 0u);
    EXPECT_EQ(g_dirty_ram.g_call_unit_depth, 0);
    EXPECT_EQ(g_dispatch.g_psx_dispatch_depth, 0);
}

namespace {
// A title profile for the netplay tests: the aspects of `mask` and, with `banks`, retained
// texture banks required.
PSXModNetplayProfile netplay_profile(uint32_t mask, int banks) {
    PSXModNetplayProfile p{};
    p.plugin_id = "title";
    p.version = "1";
    p.aspect_mask = mask;
    p.requires_texture_banks = banks;
    return p;
}

// The text without the lines that begin with `prefix`.
std::string without_lines(const std::string& text, const std::string& prefix) {
    std::string kept;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // The end lies just after the line break, or at the end of a text whose last line has
        // none. It is past the start in both cases, so the loop always moves on.
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        if (!line.starts_with(prefix)) kept += line;
        at = end;
    }
    return kept;
}

struct RendererCase {
    const char* name;
    int configured; // 0 software, 1 OpenGL, 2 Vulkan
    bool headless, headless_opengl, netplay, banks_profile;
    int renderer;
    bool dual, refused;
    // A refused case has no back end, and -1 fills the place; the checks stop before it is
    // compared.
    int backend;
    // A null text here means that the output is not compared.
    const char* out;
    const char* err;
};
} // namespace

TEST(SessionRenderer, BackEndByRunKindAndMatch) {
    const char* const kSw = "fenwarp: renderer backend requested: software (netplay sim)\n";
    const RendererCase cases[] = {
        {"window OpenGL", 1, false, false, false, false, 1, false, false, 1,
         "fenwarp: renderer backend requested: opengl\n", ""},
        {"headless OpenGL draws in software", 1, true, false, false, false, 1, false, false, 0,
         "fenwarp: renderer backend requested: opengl (headless)\n", ""},
        {"headless software", 0, true, false, false, false, 0, false, false, 0,
         "fenwarp: renderer backend requested: software\n", ""},
        {"hidden context over software", 0, true, true, false, false, 1, false, false, 1,
         "fenwarp: renderer backend requested: opengl (hidden context)\n", ""},
        {"Vulkan offline becomes OpenGL", 2, false, false, false, false, 1, false, false, 1,
         "fenwarp: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); "
         "using OpenGL instead.\nfenwarp: renderer backend requested: opengl\n",
         ""},
        {"match with OpenGL: dual raster", 1, true, false, true, false, 1, true, false, 1,
         "fenwarp: netplay — dual-raster (SW@1x CPU-auth + OpenGL present quality; no FBO "
         "readback)\nfenwarp: renderer backend requested: opengl (netplay dual-raster)\n",
         ""},
        {"match with software", 0, false, false, true, false, 0, false, false, 0, kSw, ""},
        {"match with Vulkan: software", 2, false, false, true, false, 0, false, false, 0,
         "fenwarp: netplay — Vulkan present not yet CPU-auth; using software window (was "
         "vulkan)\nfenwarp: renderer backend requested: software (netplay sim)\n",
         ""},
        {"banks profile allows OpenGL", 1, false, false, true, true, 1, true, false, 1, nullptr,
         ""},
        {"banks profile refuses software", 0, false, false, true, true, 0, false, true, -1, "",
         "fenwarp: this title's netplay profile requires OpenGL retained textures; select the "
         "OpenGL renderer\n"},
        {"banks profile offline", 0, true, false, false, true, 0, false, false, 0, nullptr, ""},
    };
    // The OpenGL back end has to be registered before a case can select it, though no window is
    // opened for it here.
    gl_renderer_register();
    const int saved = g_session_settings.renderer;
    for (const RendererCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PSXModNetplayProfile profile = netplay_profile(0, 1);
        if (c.banks_profile) {
            ASSERT_TRUE(psx_mod_register_netplay_profile(&profile));
        }
        // The back end is set to the one that is not expected, so a selection that does nothing
        // would fail the check.
        gr_set_backend(c.backend == 0 ? 1 : 0);
        // The next two lines leave the switches as a former match might, and the selection must
        // clear them unless the case is a dual raster itself.
        gl_renderer_set_cpu_auth_dual(1);
        s_netplay_gl_present = 1;
        g_session_settings.renderer = c.configured;
        StartupOptions o;
        o.headless = c.headless;
        o.headless_opengl = c.headless_opengl;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const SessionRenderer r = session_select_renderer(o, c.netplay);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.refused, c.refused);
        EXPECT_EQ(err, c.err);
        // The back end's own switch line is not the session's.
        if (c.out != nullptr) {
            EXPECT_EQ(without_lines(out, "fenwarp: renderer = "), c.out);
        }
        // The profile is dropped before the early continue, so a refused case does not pass it on
        // to the next.
        psx_mod_netplay_forget_profile_for_tests();
        if (c.refused) continue;
        EXPECT_EQ(r.renderer, c.renderer);
        EXPECT_EQ(r.dual_raster, c.dual);
        EXPECT_EQ(gr_backend(), c.backend);
        EXPECT_EQ(gl_renderer_cpu_auth_dual(), c.dual ? 1 : 0);
        EXPECT_EQ(s_netplay_gl_present, 0) << "the match's switches start cleared";
    }
    g_session_settings.renderer = saved;
    gl_renderer_set_cpu_auth_dual(0);
    gr_set_backend(0);
}

TEST(SessionRenderer, OnlyADualRasterPresentsAMatchAboveOneX) {
    const char* const kClamped =
        "fenwarp: netplay sim supersampling clamped to 1x (settings 3x kept for offline)\n";
    struct Case {
        int factor;
        bool netplay, dual;
        int cpu_auth;
        int taken;
        const char* line;
    } cases[] = {
        {4, false, false, 0, 4, ""},
        {4, true, true, 1, 4,
         "fenwarp: netplay GL present supersampling 4x (SW authority stays 1x)\n"},
        {1, true, true, 1, 1, ""},
        {3, true, false, 0, 1, kClamped},
        // A dual raster whose authority was switched off simulates at 1x like any other match.
        {3, true, true, 0, 1, kClamped},
        {1, true, false, 0, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.factor) + (c.netplay ? " netplay" : "") +
                     (c.dual ? " dual" : "") + " auth " + std::to_string(c.cpu_auth));
        // The authority is a switch of the renderer and not an argument, so it has to be set
        // before the call.
        gl_renderer_set_cpu_auth_dual(c.cpu_auth);
        testing::internal::CaptureStdout();
        EXPECT_EQ(session_netplay_scale(c.factor, c.netplay, c.dual), c.taken);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
    gl_renderer_set_cpu_auth_dual(0);
}

// The edge case of the netplay commit: the player's 16:9 hands aspect code 1, 21:9 code 2, 4:3
// code 0; an aspect the profile does not offer falls back to 0, and the lobby's agreed display
// wins over the player's.
TEST(NetplayCommit, TheProfileGetsTheMatchOrPlayerAspect) {
    struct Shape {
        int num, den, code;
    } shapes[] = {{16, 9, 1}, {21, 9, 2},   {4, 3, 0}, {32, 18, 1},
                  {0, 9, 0},  {-16, -9, 0}, {5, 4, 0}};
    for (const Shape& s : shapes)
        EXPECT_EQ(netplay_aspect_code(s.num, s.den), s.code) << s.num << ":" << s.den;

    const int saved_num = g_host_session.video_aspect_num,
              saved_den = g_host_session.video_aspect_den;
    struct Case {
        uint32_t mask;
        int num, den;
        uint32_t lobby_w, lobby_h;
        int aspect;
    } cases[] = {
        {0x7, 16, 9, 0, 0, 1}, {0x7, 21, 9, 0, 0, 2},      {0x7, 4, 3, 0, 0, 0},
        {0x3, 21, 9, 0, 0, 0}, {0x7, 4, 3, 2520, 1080, 2}, {0x7, 21, 9, 1920, 1080, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + ":" + std::to_string(c.den) + " lobby " +
                     std::to_string(c.lobby_w));
        const PSXModNetplayProfile profile = netplay_profile(c.mask, 0);
        ASSERT_TRUE(psx_mod_register_netplay_profile(&profile));
        // The aspect is first set to a code other than the expected one, so the commit has to
        // write it for the check to pass.
        psx_mod_netplay_set_aspect(c.aspect == 1 ? 2 : 1); // something else before the commit
        g_host_session.video_aspect_num = c.num;
        g_host_session.video_aspect_den = c.den;
        PsxLobbyMatchCaps& caps = *psx_lobby_match_caps();
        // The lobby's size counts when it is marked valid; a width of 0 in the table stands for no
        // agreement.
        caps.valid = c.lobby_w != 0 ? 1 : 0;
        caps.display_width = c.lobby_w;
        caps.display_height = c.lobby_h;
        std::string error;
        // No plugin of the profile is registered here, so the commit itself refuses.
        EXPECT_FALSE(netplay_commit_mods("", &error));
        EXPECT_EQ(error, "Title netplay simulation plugin is not registered");
        // The aspect is in place although the commit refused, so it is set before the plugin is
        // looked for.
        EXPECT_EQ(psx_mod_netplay_aspect(), c.aspect);
        psx_mod_netplay_forget_profile_for_tests();
    }
    *psx_lobby_match_caps() = PsxLobbyMatchCaps{};
    g_host_session.video_aspect_num = saved_num;
    g_host_session.video_aspect_den = saved_den;
}

TEST(SessionNetplayChecks, CardsBanksAndFixedAspectOnlyInAMatch) {
    // Extended memory cards cannot be kept in step between peers.
    memcard_set_extension_codec([](int, const uint8_t*, const uint8_t*, uint32_t) { return 1; },
                                [](int, const uint8_t*, uint8_t*, uint32_t) { return 0; });
    EXPECT_TRUE(session_netplay_mods_allowed(false));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(session_netplay_mods_allowed(true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fenwarp: selected mod uses extended memory cards, which are unsupported in "
              "netplay\n");
    memcard_set_extension_codec(nullptr, nullptr);
    EXPECT_TRUE(session_netplay_mods_allowed(true));

    // Retained texture banks: only a profile that needs them refuses, and only in a match.
    gr_set_backend(0);
    EXPECT_TRUE(session_netplay_texture_banks_ok(true));
    const PSXModNetplayProfile banks = netplay_profile(0x7, 1);
    ASSERT_TRUE(psx_mod_register_netplay_profile(&banks));
    EXPECT_TRUE(session_netplay_texture_banks_ok(false));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(session_netplay_texture_banks_ok(true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fenwarp: this title's netplay profile requires OpenGL retained texture banks; the "
              "backend is unavailable\n");

    // The profile's aspect fixes the display in a match, never offline.
    const int saved_num = g_host_session.video_aspect_num,
              saved_den = g_host_session.video_aspect_den;
    const std::pair<int, std::pair<int, int>> aspects[] = {{2, {21, 9}}, {1, {16, 9}}, {0, {4, 3}}};
    for (const auto& [code, shape] : aspects) {
        // The profile's mask 0x7 offers all three codes, so the call is accepted for each of them.
        ASSERT_EQ(psx_mod_netplay_set_aspect(code), 1);
        // 5:4 belongs to none of the codes. It must survive the offline call and be gone after the
        // one for a match.
        g_host_session.video_aspect_num = 5;
        g_host_session.video_aspect_den = 4;
        testing::internal::CaptureStdout();
        session_netplay_mod_aspect(false);
        EXPECT_EQ(g_host_session.video_aspect_num, 5) << "offline";
        session_netplay_mod_aspect(true);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::make_pair(g_host_session.video_aspect_num, g_host_session.video_aspect_den),
                  shape)
            << code;
    }
    psx_mod_netplay_forget_profile_for_tests();
    g_host_session.video_aspect_num = saved_num;
    g_host_session.video_aspect_den = saved_den;
}

TEST(SessionNetplayChecks, ARematchNamesItsAdmissionState) {
    const int32_t saved_depth = g_dirty_ram.g_call_unit_depth;
    const uint64_t saved_cycles = psx_cycle_count;
    g_dirty_ram.g_call_unit_depth = 2;
    // The count is larger than 32 bits can hold, so the line would show a cut number if it were
    // printed too narrowly.
    psx_cycle_count = 123456789012ull;
    // The depth and the cycles just set appear at the end of the line, and the remaining fields
    // show a session at rest.
    EXPECT_EQ(netplay_rematch_admission_line(),
              "fenwarp: rematch enter-guest sim=0 stall=off lead=0 device_svc=0 call_unit=2 "
              "cyc=123456789012\n");
    g_dirty_ram.g_call_unit_depth = saved_depth;
    psx_cycle_count = saved_cycles;
}

namespace {
// Sets or clears one variable for a scope.
struct EnvRow {
    const char* name;
    const char* value;
};
struct ScopedVars {
    // The names are copied, so the destructor does not depend on the caller's texts.
    std::vector<std::string> names;
    // An existing value is overwritten, and the destructor removes the variable and does not bring
    // the old value back. It fits names that the test run does not otherwise set.
    explicit ScopedVars(std::initializer_list<EnvRow> rows) {
        for (const EnvRow& r : rows) {
            names.emplace_back(r.name);
            ::setenv(r.name, r.value, 1);
        }
    }
    ~ScopedVars() {
        for (const std::string& n : names)
            ::unsetenv(n.c_str());
    }
};
} // namespace

TEST(SessionRenderSettings, EnvironmentOverTheTitleAndAModsOwnFilterStays) {
    FenwarpV4::RuntimeConfig rt;
    rt.texture_lod_mipmap = true;
    rt.anisotropic_filtering = 8;
    rt.accurate_blending = false;
    rt.pgxp_depth_threshold = 1024.0;
    rt.texture_window_batching = true;
    StartupValues v;
    push_title_pgxp(rt, v);
    // The title's values reach the renderer in two steps: the push stores them in v, and this call
    // applies them with the environment on top.
    session_apply_render_settings(v);
    EXPECT_EQ(gl_renderer_texture_lod(), 1);
    EXPECT_EQ(gl_renderer_anisotropy(), 8);
    EXPECT_EQ(gl_renderer_accurate_blending(), 0);
    EXPECT_EQ(gl_renderer_get_pgxp_depth_threshold(), 1024.0f);
    EXPECT_EQ(gl_renderer_get_texture_window_batching(), 1);
    {
        // Every variable is given a value that differs from the title's. The 64 for the anisotropy
        // is cut to 16, the highest step that is accepted.
        const ScopedVars env{{"PSX_TEXTURE_LOD", "0"},
                             {"PSX_ANISO", "64"},
                             {"PSX_ACCURATE_BLENDING", "1"},
                             {"PSX_PGXP_DEPTH_THRESHOLD", "0.5"},
                             {"PSX_GL_TEXWIN_BATCH", "0"}};
        session_apply_render_settings(v);
        EXPECT_EQ(gl_renderer_texture_lod(), 0);
        EXPECT_EQ(gl_renderer_anisotropy(), 16);
        EXPECT_EQ(gl_renderer_accurate_blending(), 1);
        EXPECT_EQ(gl_renderer_get_pgxp_depth_threshold(), 0.5f);
        EXPECT_EQ(gl_renderer_get_texture_window_batching(), 0);
    }
    // Default values are applied with the variables gone again, and the depth threshold returns to
    // 4096.
    session_apply_render_settings(StartupValues{});
    EXPECT_EQ(gl_renderer_get_pgxp_depth_threshold(), 4096.0f);

    // The texture filter: the environment over the title's, unless a mod already chose one.
    StartupValues filtered;
    filtered.texture_filter = 1;
    session_apply_texture_filter(filtered);
    EXPECT_EQ(gr_texture_filter(), 1);
    {
        const ScopedVars env{{"PSX_TEXTURE_FILTER", "0"}};
        session_apply_texture_filter(filtered);
        EXPECT_EQ(gr_texture_filter(), 0);
        // The variable's choice is written back into the values, so they agree with what the
        // renderer uses after the variable is gone.
        EXPECT_EQ(filtered.texture_filter, 0);
    }
    // The values hold 0 at this point and the mod asks for 1, so the 1 below can come from the mod
    // alone.
    psx_mod_set_texture_filter(1);
    session_apply_texture_filter(filtered);
    EXPECT_EQ(gr_texture_filter(), 1) << "the mod's filter stays";
    // The value -1 means that no mod has chosen a filter; without it the choice would stay for the
    // tests that follow.
    g_host_mod_present_choice.mod_texture_filter = -1;
    gr_set_texture_filter(0);
}

TEST(StartupWorker, AnythingTheWorkerRaisesIsReportedWithText) {
    EXPECT_EQ(startup_worker_error_text(
                  std::make_exception_ptr(std::runtime_error("capture service refused"))),
              "capture service refused");
    // An int is no std::exception and has no text of its own, so a fixed one stands in for it.
    EXPECT_EQ(startup_worker_error_text(std::make_exception_ptr(42)), "unknown exception");
}

TEST(TurboAudioSink, TheTitlesOptInIsRememberedBesideTheSwitch) {
    for (const bool opt_in : {true, false}) {
        FenwarpV4::GameConfig game;
        game.runtime.turbo_audio_sink = opt_in;
        StartupValues pushed;
        // The switch is cleared in each pass, so a 1 comes from the push and not from the pass
        // before.
        g_host_audio_sink.turbo_audio_sink_enabled = 0;
        testing::internal::CaptureStdout();
        // The opt-in is stored twice: the switch can change during a run, and the other value
        // still tells what the title asked for.
        push_game_config(game, pushed);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_host_audio_sink.turbo_audio_sink_config_enabled, opt_in ? 1 : 0);
        EXPECT_EQ(g_host_audio_sink.turbo_audio_sink_enabled, opt_in ? 1 : 0);
    }
}

// The pad a peer sends: a forced word puts the D-pad on the left stick in analog mode (1); a
// headless peer of a negotiated match sends a released pad under those rules, one without
// negotiation a released DualShock.
TEST(NetplayLocalPad, ForcedWordsAndHeadlessPeers) {
    constexpr int kNone = -1;
    // A pressed button is a 0 bit in the pad's word, so each of these has one bit cleared: bit 5
    // for right, 7 for left, 6 for down and 4 for up. A released pad is 0xFFFF.
    constexpr uint16_t kRight = 0xFFDF, kLeft = 0xFF7F, kDown = 0xFFBF, kUp = 0xFFEF;
    struct Case {
        const char* name;
        int forced;
        bool negotiation;
        int32_t mode;
        uint16_t buttons;
        uint8_t lx, ly, type;
    } cases[] = {
        {"right, analog", kRight, false, kPadModeAnalog, kRight, 0xFF, 0x80, 1},
        {"left, analog", kLeft, false, kPadModeAnalog, kLeft, 0x00, 0x80, 1},
        {"down, analog", kDown, false, kPadModeAnalog, kDown, 0x80, 0xFF, 1},
        {"up, analog", kUp, false, kPadModeAnalog, kUp, 0x80, 0x00, 1},
        {"right, digital", kRight, false, kPadModeDigital, kRight, 0x80, 0x80, 0},
        {"negotiated headless, digital", kNone, true, kPadModeDigital, 0xFFFF, 0x80, 0x80, 0},
        {"negotiated headless, analog", kNone, true, kPadModeAnalog, 0xFFFF, 0x80, 0x80, 1},
        {"headless, digital", kNone, false, kPadModeDigital, 0xFFFF, 0x80, 0x80, 1},
    };
    const bool saved_headless = g_host_session.headless;
    const int32_t saved_mode = g_players[0].pad_mode;
    const bool saved_negotiation = FenwarpV4::mod_runtime_netplay_content_negotiation();
    // The headless flag makes the sample independent of any pad or keyboard on the machine that
    // runs the test.
    g_host_session.headless = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FenwarpV4::mod_runtime_set_netplay_content_negotiation(c.negotiation);
        g_players[0].pad_mode = c.mode;
        const PsxNetPad pad = netplay_local_pad_sample(c.forced);
        EXPECT_EQ(pad.buttons, c.buttons);
        EXPECT_EQ(pad.lx, c.lx);
        EXPECT_EQ(pad.ly, c.ly);
        // The right stick stays centred in all the cases, since a forced word moves the left one
        // alone.
        EXPECT_EQ(pad.rx, 0x80);
        EXPECT_EQ(pad.ry, 0x80);
        EXPECT_EQ(pad.type, c.type);
        EXPECT_EQ(pad.present, 1);
    }
    FenwarpV4::mod_runtime_set_netplay_content_negotiation(saved_negotiation);
    g_players[0].pad_mode = saved_mode;
    g_host_session.headless = saved_headless;
}
