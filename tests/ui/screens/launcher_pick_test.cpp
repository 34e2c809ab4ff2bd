// The pick service over a fake zenity first on PATH (or none), the request builders, and the
// built-in browser's state: its filter test and listing order, its start folder, its buttons'
// checks and how a request ends, over small folders of the test's own.
#include "launcher/launcher_model.h"
#include "launcher/launcher_pickers.h"
#include "platform/platform_env.h"
#include "screens/launcher_file_browser.h"
#include "screens/launcher_pick.h"
#include "support/scoped_env.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fenwarp_test::read_file;
using fenwarp_test::TempDir;
using fenwarp_test::write_file;

using EnvVar = fenwarp_test::ScopedEnv;

// What the completions saw.
struct Answers {
    // Needed beside `last`, which is empty both before any answer and after a cancel; the count
    // tells the two apart.
    int calls = 0;
    std::optional<std::string> last;
    // The returned function holds a pointer to this object, so the object must outlive the request
    // it is given to.
    PickCompletion completion() {
        return [this](const char* path) {
            ++calls;
            // A null path means a cancel. A real one is copied into a string, so the answer can be
            // checked after the call has returned.
            last = path ? std::optional<std::string>(path) : std::nullopt;
        };
    }
};

// Passes no settings, so tests that need an image or a BIOS path write it into the model
// themselves.
std::unique_ptr<LauncherModel> psx_model() {
    RecompLauncherCGameInfo g{};
    g.console_name = "PLAYSTATION";
    g.media_word = "Disc";
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &g, nullptr);
    return m;
}

// A zenity that records its arguments in zargs and prints the answer file with the status file's
// exit code, first on PATH; or, with `installed` false, a PATH without any zenity.
class PickService : public testing::Test {
  protected:
    void SetUp() override {
        // The pick service and the browser keep their state outside the fixture, so both are reset
        // before and after each test.
        launcher_pick_reset_for_tests();
        builtin_picker_reset_for_tests();
        // The script writes each argument on its own line, replacing the earlier record, then
        // prints the answer file and exits with the number in the status file. The paths are
        // written into it in full, so it works from whatever folder it is started in.
        write_file(dir / "bin/zenity", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" +
                                           (dir / "zargs").string() + "\"\ncat \"" +
                                           (dir / "answer").string() + "\"\nexit $(cat \"" +
                                           (dir / "status").string() + "\")\n");
        ::chmod((dir / "bin/zenity").c_str(), 0755);
        // Serves both as a PATH folder without zenity and as an existing start folder.
        fs::create_directories(dir / "empty");
        // Until a test says otherwise the dialog behaves as cancelled: no output and exit code 1.
        answer("", 1);
        m = psx_model();
    }
    void TearDown() override {
        builtin_picker_reset_for_tests();
        launcher_pick_reset_for_tests();
    }

    // Prepares the next dialog: the path gets the line end a dialog would print, and an empty path
    // prints nothing at all. Removing the old record lets zenity_ran() speak for calls made after
    // this one.
    void answer(const std::string& path, int status) {
        write_file(dir / "answer", path.empty() ? "" : path + "\n");
        write_file(dir / "status", std::to_string(status) + "\n");
        fs::remove(dir / "zargs");
    }
    // The fake's folder comes first so that it wins over an installed zenity. The system folders
    // must follow, because the script itself needs cat.
    std::string path_with_zenity() const { return (dir / "bin").string() + ":/usr/bin:/bin"; }
    // Splits the record at each line end. The script ends every argument with one, so nothing is
    // lost after the last.
    std::vector<std::string> zargs() const {
        std::vector<std::string> out;
        std::string text = read_file(dir / "zargs");
        size_t start = 0;
        for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            out.push_back(text.substr(start, nl - start));
        return out;
    }
    // Tells only of runs since the last answer(), which deletes the record.
    bool zenity_ran() const { return fs::exists(dir / "zargs"); }
    static bool has(const std::vector<std::string>& args, const std::string& arg) {
        return std::find(args.begin(), args.end(), arg) != args.end();
    }

    TempDir dir{"pick"};
    std::unique_ptr<LauncherModel> m;
};

TEST_F(PickService, DesktopDialogsAreUsedOnlyWithZenityOnPath) {
    {
        // The block ends this setting before the next one is made. No reset comes between the two
        // checks, so the answer has to follow PATH as it stands at each call.
        const EnvVar path("PATH", path_with_zenity().c_str());
        EXPECT_EQ(launcher_native_file_picker_available(), 1);
    }
    const EnvVar path("PATH", (dir / "empty").string().c_str());
    EXPECT_EQ(launcher_native_file_picker_available(), 0);
}

TEST_F(PickService, RequestsReachTheDialogOrTheBrowser) {
    // One row is one request with the route it must take. `args` and `absent` are looked at for
    // rows that reach the dialog; the browser rows stop earlier in the loop.
    struct Case {
        const char* name;
        bool zenity;
        int32_t kind;
        std::vector<std::string> filters;
        const char* title;
        const char* start;
        int status; // the dialog's exit code
        bool browser;
        // Expected only for the unknown kind. Having no zenity opens the browser without counting
        // as a failed dialog.
        bool failed;
        std::vector<std::string> args; // expected among the dialog's arguments
        std::vector<std::string> absent;
    };
    // Kept in a variable of its own because a row below holds a pointer to its characters.
    const std::string start = (dir / "empty").string();
    const std::vector<Case> cases = {
        {"no filters offer every file",
         true,
         kPickOpenFile,
         {},
         "Pick",
         nullptr,
         0,
         false,
         false,
         {"--file-selection", "--title=Pick"},
         {"--save", "--directory"}},
        {"filters and a default title",
         true,
         kPickOpenFile,
         {"*.cue"},
         "",
         nullptr,
         0,
         false,
         false,
         {"--title=Select file"},
         {}},
        {"a cancel answers null once",
         true,
         kPickOpenFile,
         {},
         "Pick",
         nullptr,
         1,
         false,
         false,
         {"--file-selection"},
         {}},
        {"a save names a file",
         true,
         kPickSaveFile,
         {"*.mcd"},
         "Save",
         nullptr,
         0,
         false,
         false,
         {"--save", "--title=Save"},
         {}},
        {"a folder starts where asked, its name ready to take or replace",
         true,
         kPickFolder,
         {},
         "Dir",
         start.c_str(),
         0,
         false,
         false,
         {"--directory", "--save", "--filename=" + start},
         {"--filename=" + start + "/"}},
        {"an unknown kind goes to the browser", true, 3, {}, "Odd", nullptr, 0, true, true, {}, {}},
        {"no zenity opens the browser",
         false,
         kPickOpenFile,
         {},
         "Pick",
         nullptr,
         0,
         true,
         false,
         {},
         {}},
    };
    // No such file is created: the service passes on the dialog's answer without asking for the
    // file to exist.
    const std::string chosen = (dir / "chosen.cue").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An open browser or a failure flag left by the previous row would otherwise be taken for
        // the result of this one.
        launcher_pick_reset_for_tests();
        builtin_picker_reset_for_tests();
        answer(c.status == 0 ? chosen : "", c.status);
        const EnvVar path("PATH",
                          c.zenity ? path_with_zenity().c_str() : (dir / "empty").string().c_str());
        Answers got;
        PickRequest r;
        r.kind = c.kind;
        r.title = c.title;
        r.filters = c.filters;
        // A null pointer must not be assigned to the string, so such a row leaves the start path
        // empty.
        if (c.start) r.start_path = c.start;
        r.on_pick = got.completion();
        // With the dialog, the answer has arrived by the time this returns, so the checks can
        // follow directly without running any frames.
        ui_pick(m.get(), std::move(r));
        EXPECT_EQ(g_picker.open, c.browser);
        EXPECT_EQ(g_native_picker_failed, c.failed);
        // With the browser open, the request is still waiting: the completion has not been called,
        // and the fake dialog left no record, even for the unknown kind, where it was on PATH.
        if (c.browser) {
            EXPECT_FALSE(zenity_ran());
            EXPECT_EQ(got.calls, 0);
            continue;
        }
        const std::vector<std::string> args = zargs();
        for (const std::string& a : c.args)
            EXPECT_TRUE(has(args, a)) << a;
        // Arguments are compared whole, which tells "--filename=X" from "--filename=X/" in the
        // folder row.
        for (const std::string& a : c.absent)
            EXPECT_FALSE(has(args, a)) << a;
        // Searching backwards from position 0 can match only at the start, so this asks whether an
        // argument begins with the option.
        const bool filtered = std::any_of(args.begin(), args.end(), [](const std::string& a) {
            return a.rfind("--file-filter=", 0) == 0;
        });
        EXPECT_EQ(filtered, !c.filters.empty());
        EXPECT_EQ(got.calls, 1);
        // The fake printed a line end after the path; the completion must get the path without it.
        EXPECT_EQ(got.last, c.status == 0 ? std::optional<std::string>(chosen) : std::nullopt);
    }
}

TEST_F(PickService, ImageRequestsStartAtTheImageOrAFileHint) {
    // Both files have to exist, since the start path is taken from an image or hint found on disk.
    // The rows with a missing image or a folder as the hint show what is passed over.
    write_file(dir / "games/a.cue", "x");
    write_file(dir / "hint.cue", "x");
    // The null sits inside the counted range on purpose: a count of 3 gives "*.cue" and "*.bin",
    // and 4 adds "*.chd". A count of 0 gives no filters although the array is not empty.
    const char* patterns[] = {"*.cue", nullptr, "*.bin", "*.chd"};
    struct Case {
        const char* name;
        const char* title;
        int count;
        std::string rom;
        std::optional<std::string> hint;
        std::string want_title;
        std::vector<std::string> want_filters;
        std::string want_start;
    };
    const std::string a = (dir / "games/a.cue").string();
    const std::string hint = (dir / "hint.cue").string();
    const std::vector<Case> cases = {
        {"empty title, null pattern left out",
         "",
         3,
         "",
         std::nullopt,
         "Select game file",
         {"*.cue", "*.bin"},
         ""},
        {"the image comes first",
         "Select Disc",
         4,
         a,
         hint,
         "Select Disc",
         {"*.cue", "*.bin", "*.chd"},
         a},
        {"a file hint serves without an image", nullptr, 0, "", hint, "Select game file", {}, hint},
        {"a folder hint is ignored",
         nullptr,
         0,
         "",
         (dir / "games").string(),
         "Select game file",
         {},
         ""},
        {"a missing image falls to the hint",
         nullptr,
         0,
         (dir / "gone.cue").string(),
         hint,
         "Select game file",
         {},
         hint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::snprintf(m->rom_path, sizeof(m->rom_path), "%s", c.rom.c_str());
        // Set anew in each turn of the loop, so a hint from one row does not reach the next.
        const EnvVar env("RECOMP_DISC_HINT", c.hint ? c.hint->c_str() : nullptr);
        // Only builds the request; no dialog or browser opens. The completion is still empty and
        // is left for the caller to set.
        const PickRequest r = rom_pick_request(m.get(), c.title, patterns, c.count, "Discs", true);
        EXPECT_EQ(r.kind, kPickOpenFile);
        EXPECT_EQ(r.title, c.want_title);
        EXPECT_EQ(r.filters, c.want_filters);
        EXPECT_EQ(r.filter_desc, "Discs");
        EXPECT_EQ(r.start_path, c.want_start);
        EXPECT_TRUE(r.embedded);
        EXPECT_FALSE(r.on_pick);
    }
    // Null patterns with a count of 3 must not be read, and a null model is allowed.
    EXPECT_TRUE(rom_pick_request(nullptr, "t", nullptr, 3, nullptr, false).filters.empty());
}

TEST_F(PickService, ImageAndBiosCompletionsIgnoreACancel) {
    const EnvVar path("PATH", path_with_zenity().c_str());
    write_file(dir / "good.cue", "x");
    const std::string good = (dir / "good.cue").string();
    answer(good, 0);
    request_rom_picker(m.get(), "Select Disc", nullptr, 0, nullptr, false);
    EXPECT_EQ(std::string(m->rom_path), good);
    EXPECT_TRUE(has(zargs(), "--title=Select Disc"));
    // The model still holds the path chosen above, so a cancel that cleared or replaced it would
    // show.
    answer("", 1);
    request_rom_picker(m.get(), "Select Disc", nullptr, 0, nullptr, false);
    EXPECT_EQ(std::string(m->rom_path), good);

    // A made-up path is enough, because the test only asks whether the cancel leaves it alone.
    std::snprintf(m->settings.bios_path, sizeof(m->settings.bios_path), "%s", "/keep/bios.bin");
    answer("", 1);
    request_bios_picker(m.get(), "", false);
    const std::vector<std::string> args = zargs();
    EXPECT_TRUE(has(args, "--title=Select BIOS file"));
    // The description must open the filter, while the two patterns are looked for separately, so
    // their order after the bar is left free.
    EXPECT_TRUE(std::any_of(args.begin(), args.end(), [](const std::string& a) {
        return a.rfind("--file-filter=BIOS image (.bin .rom) |", 0) == 0 &&
               a.find("*.bin") != std::string::npos && a.find("*.rom") != std::string::npos;
    })) << read_file(dir / "zargs");
    EXPECT_EQ(std::string(m->settings.bios_path), "/keep/bios.bin");
    // A cancel must not raise the BIOS confirmation either.
    EXPECT_EQ(m->bios_confirm_open, 0);
}

TEST_F(PickService, ALongChosenPathArrivesWhole) {
    const EnvVar path("PATH", path_with_zenity().c_str());
    // 710 characters in all: the slash, 700 letters and the nine of "/game.cue". It would show an
    // answer cut by a smaller buffer on the way, and it need not exist on disk because only its
    // text is passed along.
    const std::string chosen = "/" + std::string(700, 'd') + "/game.cue";
    answer(chosen, 0);
    Answers got;
    ui_pick_file(m.get(), "t", {}, nullptr, got.completion());
    EXPECT_EQ(got.last, chosen);
}

// ---- The built-in browser ----

class Browser : public PickService {
  protected:
    // Opens the browser on `folder` for a request of `kind` with the filters.
    void open(int32_t kind, const fs::path& folder, std::vector<std::string> filters = {},
              std::string desc = {}) {
        PickRequest r;
        r.kind = kind;
        r.filters = std::move(filters);
        r.filter_desc = std::move(desc);
        r.start_path = folder.string();
        r.on_pick = got.completion();
        // With no model given, the start folder comes from the request alone, or from the
        // environment when the request has none.
        open_builtin_picker(nullptr, std::move(r));
    }
    // Lists the folder afresh on each call, using the browser's current folder, kind and filters.
    // The prefix lets one list of strings check the order and the folder mark together.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const PickerEntry& e : builtin_picker_list())
            out.push_back((e.is_folder ? "[Folder] " : "") + e.path.filename().string());
        return out;
    }
    // A member, not a local of open(), because the completion points to it and may run long after
    // open() has returned.
    Answers got;
};

TEST_F(Browser, FiltersAndOrder) {
    fs::create_directories(dir / "games/sub");
    fs::create_directories(dir / "games/Alpha");
    // Mixed case throughout. "a.Cue.bak" has the wanted ending in the middle, so "*.cue" must not
    // take it.
    for (const char* f : {"GAME.CUE", "track 1.BIN", "readme.txt", "b.cue", "a.Cue.bak"})
        write_file(dir / "games" / f, "x");
    struct Case {
        std::vector<std::string> filters;
        std::vector<std::string> want;
    };
    // Folders come first, then files, both sorted without regard to case; by plain byte order
    // "GAME.CUE" would stand before "a.Cue.bak".
    const std::vector<std::string> all = {"[Folder] Alpha", "[Folder] sub", "a.Cue.bak",  "b.cue",
                                          "GAME.CUE",       "readme.txt",   "track 1.BIN"};
    // Filters act on files alone, so both folders stay in each result. Matching ignores case, and
    // a filter without a star, such as "README.TXT", has to match the whole name.
    const std::vector<Case> cases = {
        {{"*.cue", "*.bin"},
         {"[Folder] Alpha", "[Folder] sub", "b.cue", "GAME.CUE", "track 1.BIN"}},
        {{"*"}, all},
        {{"*.*"}, all},
        {{}, all},
        {{"README.TXT"}, {"[Folder] Alpha", "[Folder] sub", "readme.txt"}},
    };
    for (const Case& c : cases) {
        open(kPickOpenFile, dir / "games", c.filters);
        EXPECT_EQ(names(), c.want) << testing::PrintToString(c.filters);
    }
    // Picking a folder hides files even when they match the filter.
    open(kPickFolder, dir / "games", {"*.cue"});
    EXPECT_EQ(names(), (std::vector<std::string>{"[Folder] Alpha", "[Folder] sub"}));
}

TEST_F(Browser, EntriesTooLongForTheNameFieldAreLeftOut) {
    // A path of 1,024 bytes or more would be cut to another name in the field.
    // Nested folders of 200 bytes until the rest fits one file name.
    fs::path deep = dir / "long";
    // What is left for a name shrinks by 201 bytes a turn, the slash and 200 letters, so the loop
    // stops with 50 to 250 left, short enough for one file name on common file systems. From a
    // 30-byte start that is 993, 792, 591, 390 and then 189.
    while (kPickerPathBytes - deep.string().size() - 1 > 250)
        deep /= std::string(200, 'd');
    fs::create_directories(deep);
    // The 1 stands for the slash before the name. With 189 left over an 834-byte folder, a name of
    // 188 makes 1,023 bytes and one of 189 makes 1,024, which leaves no room for the closing zero.
    const size_t rest = kPickerPathBytes - deep.string().size() - 1; // bytes left for a name
    write_file(deep / std::string(rest - 1, 'f'), "x");              // 1,023 bytes: fits
    write_file(deep / std::string(rest, 'g'), "x");                  // 1,024 bytes: left out
    open(kPickOpenFile, deep);
    EXPECT_EQ(names(), std::vector<std::string>{std::string(rest - 1, 'f')});
}

TEST_F(Browser, StartFolderAndName) {
    write_file(dir / "games/x.cue", "x");
    const std::string file = (dir / "games/x.cue").string();
    // A start path that names a file opens its folder and puts the full path in the name field; a
    // folder request further down leaves that field empty.
    open(kPickOpenFile, dir / "games/x.cue");
    EXPECT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.folder, (dir / "games").string().c_str());
    EXPECT_STREQ(g_picker.name, file.c_str());
    EXPECT_STREQ(g_picker.title, "Select file");
    EXPECT_TRUE(g_picker.focus_name);
    open(kPickSaveFile, dir / "games/x.cue");
    EXPECT_STREQ(g_picker.name, file.c_str());
    EXPECT_STREQ(g_picker.title, "Save file");
    open(kPickFolder, dir / "games/x.cue");
    EXPECT_STREQ(g_picker.name, "");
    EXPECT_STREQ(g_picker.title, "Select folder");

    // No start path: the model's image, then beside the AppImage, then HOME.
    auto m2 = psx_model();
    std::snprintf(m2->rom_path, sizeof(m2->rom_path), "%s", file.c_str());
    open_builtin_picker(m2.get(), PickRequest{});
    EXPECT_STREQ(g_picker.folder, (dir / "games").string().c_str());
    fs::create_directories(dir / "home");
    // Stays set to the end of the test as the last choice, while the two AppImage settings decide
    // whether it is reached.
    const EnvVar home("HOME", (dir / "home").string().c_str());
    {
        // The AppImage itself does not exist; its folder does, and that is enough to be used.
        const EnvVar appimage("RECOMP_APPIMAGE_PATH", (dir / "games/x.AppImage").string().c_str());
        open_builtin_picker(nullptr, PickRequest{});
        EXPECT_STREQ(g_picker.folder, (dir / "games").string().c_str());
    }
    // Here the folder is missing too, so the choice falls to HOME.
    const EnvVar appimage("RECOMP_APPIMAGE_PATH", (dir / "gone/x.AppImage").string().c_str());
    open_builtin_picker(nullptr, PickRequest{});
    EXPECT_STREQ(g_picker.folder, (dir / "home").string().c_str());
    // A start path too long for the folder field is passed over.
    PickRequest r;
    // The path is longer than the field by itself, so it must be skipped as a whole rather than
    // cut. The AppImage folder is still missing, which leaves HOME.
    r.start_path = "/" + std::string(kPickerPathBytes + 10, 'x');
    open_builtin_picker(nullptr, std::move(r));
    EXPECT_STREQ(g_picker.folder, (dir / "home").string().c_str());
}

TEST_F(Browser, NavigationButtons) {
    fs::create_directories(dir / "a/b");
    open(kPickOpenFile, dir / "a/b");
    // Filled by hand so that the clearing done by the move upwards can be seen.
    std::snprintf(g_picker.name, sizeof(g_picker.name), "%s", "x");
    builtin_picker_up();
    EXPECT_STREQ(g_picker.folder, (dir / "a").string().c_str());
    EXPECT_STREQ(g_picker.name, "");
    // The root has no parent, so the folder stays, yet the name and the message are cleared just
    // the same.
    std::snprintf(g_picker.folder, sizeof(g_picker.folder), "%s", "/");
    std::snprintf(g_picker.name, sizeof(g_picker.name), "%s", "x");
    std::snprintf(g_picker.message, sizeof(g_picker.message), "%s", "m");
    builtin_picker_up();
    EXPECT_STREQ(g_picker.folder, "/");
    EXPECT_STREQ(g_picker.name, "");
    EXPECT_STREQ(g_picker.message, "");
    {
        // Without HOME the button leaves the folder where it is.
        const EnvVar home("HOME", nullptr);
        builtin_picker_home();
        EXPECT_STREQ(g_picker.folder, "/");
    }
    const EnvVar home("HOME", (dir / "a").string().c_str());
    builtin_picker_home();
    EXPECT_STREQ(g_picker.folder, (dir / "a").string().c_str());

    // Writes the field as typing would; the check happens when the folder is entered.
    std::snprintf(g_picker.folder, sizeof(g_picker.folder), "%s", (dir / "nope").c_str());
    builtin_picker_folder_entered();
    EXPECT_STREQ(g_picker.message, "That folder does not exist or cannot be opened.");
    // Listing the missing folder fails as well but keeps the message already shown. Only when the
    // message is empty, as after the next step, does the listing put in its own.
    EXPECT_TRUE(names().empty());
    EXPECT_STREQ(g_picker.message, "That folder does not exist or cannot be opened.");
    std::snprintf(g_picker.message, sizeof(g_picker.message), "%s", "");
    EXPECT_TRUE(names().empty());
    EXPECT_STREQ(g_picker.message, "Unable to open this folder.");

    // An entry marked as a folder is opened rather than put in the name field, and this clears the
    // old message.
    builtin_picker_choose({dir / "a/b", true});
    EXPECT_STREQ(g_picker.folder, (dir / "a/b").string().c_str());
    EXPECT_STREQ(g_picker.message, "");
}

TEST_F(Browser, ConfirmationsByKind) {
    fs::create_directories(dir / "games/sub");
    write_file(dir / "games/GAME.CUE", "x");
    write_file(dir / "games/readme.txt", "x");
    write_file(dir / "games/old.sav", "x");
    std::string out;

    open(kPickFolder, dir / "games");
    // The folder is changed after opening, so it is the confirmation itself that must find it
    // missing.
    std::snprintf(g_picker.folder, sizeof(g_picker.folder), "%s", (dir / "gone").c_str());
    EXPECT_FALSE(builtin_picker_confirm(out));
    EXPECT_STREQ(g_picker.message, "Open an existing folder first.");
    EXPECT_STREQ(builtin_picker_confirm_label(), "Use this folder");

    open(kPickOpenFile, dir / "games", {"*.cue"}, "Discs (.cue)");
    EXPECT_STREQ(builtin_picker_confirm_label(), "Use selected file");
    // Three ways to fail under one message: a folder, a file the filter leaves out and a file that
    // does not exist. All are passed as files so that they land in the name field instead of being
    // opened.
    for (const char* wrong : {"sub", "readme.txt", "missing.cue"}) {
        builtin_picker_choose({dir / "games" / wrong, false});
        out.clear();
        EXPECT_FALSE(builtin_picker_confirm(out)) << wrong;
        EXPECT_STREQ(g_picker.message, "Select an existing file matching: Discs (.cue)");
    }
    // Without a filter description the message falls back to a general wording, and a folder is
    // still refused.
    open(kPickOpenFile, dir / "games");
    builtin_picker_choose({dir / "games/sub", false});
    EXPECT_FALSE(builtin_picker_confirm(out));
    EXPECT_STREQ(g_picker.message, "Select an existing file of the right type.");
    builtin_picker_choose({dir / "games/GAME.CUE", false});
    EXPECT_TRUE(builtin_picker_confirm(out));
    EXPECT_EQ(out, (dir / "games/GAME.CUE").string());

    open(kPickSaveFile, dir / "games");
    EXPECT_STREQ(builtin_picker_confirm_label(), "Save here");
    // Neither text has anything after its last slash, so both count as having no file name.
    for (const char* name : {"", "dir/"}) {
        std::snprintf(g_picker.name, sizeof(g_picker.name), "%s", name);
        EXPECT_FALSE(builtin_picker_confirm(out)) << name;
        EXPECT_STREQ(g_picker.message, "Type a file name to save as.");
    }
    // A relative name is taken from the open folder, so this asks for games/nodir, which does not
    // exist.
    std::snprintf(g_picker.name, sizeof(g_picker.name), "%s", "nodir/out.sav");
    EXPECT_FALSE(builtin_picker_confirm(out));
    EXPECT_STREQ(g_picker.message, "That folder does not exist.");
    std::snprintf(g_picker.name, sizeof(g_picker.name), "%s", "out.sav");
    EXPECT_TRUE(builtin_picker_confirm(out));
    EXPECT_EQ(out, (dir / "games/out.sav").string());
    EXPECT_FALSE(fs::exists(dir / "games/out.sav")); // the browser writes nothing itself
    // An absolute name stands by itself: the result lies beside the open folder, not in it.
    const std::string absolute = (dir / "sub.sav").string();
    std::snprintf(g_picker.name, sizeof(g_picker.name), "%s", absolute.c_str());
    EXPECT_TRUE(builtin_picker_confirm(out));
    EXPECT_EQ(out, absolute);
    // Replacing a file takes two confirmations. The first is refused and changes the button to
    // "Overwrite"; the second, with the name unchanged, returns the path.
    std::snprintf(g_picker.name, sizeof(g_picker.name), "%s", "old.sav");
    EXPECT_FALSE(builtin_picker_confirm(out));
    EXPECT_STREQ(g_picker.message, "That file already exists. Press Overwrite to replace it.");
    EXPECT_STREQ(builtin_picker_confirm_label(), "Overwrite");
    EXPECT_TRUE(builtin_picker_confirm(out));
    EXPECT_EQ(out, (dir / "games/old.sav").string());
}

TEST_F(Browser, FinishCallsTheCompletionOnceAfterClosing) {
    int first_calls = 0;
    PickRequest first;
    first.on_pick = [&](const char*) { ++first_calls; };
    open_builtin_picker(nullptr, std::move(first));
    // Starts as true so that a completion that is not called, or is called while the browser is
    // still open, fails the check.
    bool open_during_call = true;
    PickRequest second;
    second.on_pick = [&](const char* path) {
        open_during_call = g_picker.open;
        got.completion()(path);
    };
    open_builtin_picker(nullptr, std::move(second)); // drops the first request unanswered
    // A null path ends the request as a cancel, which arrives as one call with no path.
    builtin_picker_finish(nullptr);
    // The browser is closed before the completion runs, so closing cannot undo what the completion
    // does to it.
    EXPECT_FALSE(open_during_call);
    EXPECT_FALSE(g_picker.open);
    EXPECT_EQ(got.calls, 1);
    EXPECT_EQ(got.last, std::nullopt);
    EXPECT_EQ(first_calls, 0);
}

} // namespace
