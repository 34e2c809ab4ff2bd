// The other consoles' binding files and the facade's branches for them: the N64 input.cfg and
// its labels, the NES keybinds file, the Genesis and Game Boy binds, the SNES pad names and rows,
// and the branch a model without a profile takes.
#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_other.h"
#include "launcher/launcher_console_pads.h"
#include "launcher/launcher_file_read.h"
#include "launcher/launcher_gb_binds.h"
#include "launcher/launcher_generic_keybinds.h"
#include "launcher/launcher_genesis_binds.h"
#include "launcher/launcher_inputs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_n64_binds.h"
#include "launcher/launcher_nes_binds.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

namespace {

using fenwarp_test::TempDir;
using fenwarp_test::write_file;

// Binary mode keeps line endings as they are on disk, since the tests compare exact bytes. A file
// that cannot be opened comes back as an empty string, so a test that expects no file asks
// std::filesystem::exists instead.
std::string read_file(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The binding modules hold their tables between calls, so one test's values would otherwise show
// up in the next. The read fault is cleared here too, because a fault left set would make later
// loads fail.
void forget_all() {
    launcher_binds_forget_for_test();
    recompui_keybinds_forget_for_test();
    rui_pad_binds_forget_for_test();
    launcher_file_read_set_fault(0);
}

// The folder member is built before SetUp runs and destroyed after TearDown, so the modules have
// dropped their state before the folder object goes.
struct ConsoleBinds : ::testing::Test {
    void SetUp() override { forget_all(); }
    void TearDown() override { forget_all(); }
    TempDir dir{"console-binds"};
    // Returns a new string on each call. Tests that need a pointer for several calls keep the
    // result in a named variable, because c_str() on the temporary dies with the statement.
    std::string file(const char* name) const { return (dir / name).string(); }
};

// ---- N64 input.cfg ----

TEST_F(ConsoleBinds, N64LinesReadIntoTheTable) {
    // Each row gives the file text, then the slot to look at and what it must hold. A's keyboard
    // default is key 27, so the rows that expect 27 are lines the reader must skip: no digits, an
    // unknown kind or device, a lower-case input name, no slot index, a comment. Reading slot 0
    // clears slot 1: in the third row kb.A.1=key:9 comes first and kb.A.0=key:5 then leaves slot 1
    // unset.
    const struct {
        const char* text;
        int dev, input, idx, kind, number;
    } cases[] = {
        {"pad.A.2=button:3", kN64BindDevicePad, 0, 0, kN64BindButton, 0}, // index 2 ignored
        {"pad.Z.0=axis+:4", kN64BindDevicePad, 2, 1, kN64BindUnset, -1},  // clears Z's second
        {"kb.A.1=key:9\nkb.A.0=key:5", kN64BindDeviceKb, 0, 1, kN64BindUnset, -1},
        {"kb.A.0=key:5\r", kN64BindDeviceKb, 0, 0, kN64BindKey, 5},
        {"kb.A.0=none", kN64BindDeviceKb, 0, 0, kN64BindUnset, -1},
        {"kb.A.0=joyaxis-:3", kN64BindDeviceKb, 0, 0, kN64BindJoyAxisMinus, 3},
        {"pad.L.1=joybtn:12", kN64BindDevicePad, 8, 1, kN64BindJoyButton, 12},
        {"kb.A.0=key:", kN64BindDeviceKb, 0, 0, kN64BindKey, 27},
        {"kb.A.0=key:x5", kN64BindDeviceKb, 0, 0, kN64BindKey, 27},
        {"kb.A.0=knob:5", kN64BindDeviceKb, 0, 0, kN64BindKey, 27},
        {"joy.A.0=key:5", kN64BindDeviceKb, 0, 0, kN64BindKey, 27},
        {"kb.a.0=key:5", kN64BindDeviceKb, 0, 0, kN64BindKey, 27},
        {"kb.A=key:5", kN64BindDeviceKb, 0, 0, kN64BindKey, 27},
        {"#kb.A.0=key:5", kN64BindDeviceKb, 0, 0, kN64BindKey, 27},
    };
    const std::string cfg = file("input.cfg");
    for (const auto& c : cases) {
        write_file(cfg, c.text);
        // Every row loads the same path again without forgetting, so a load has to start from the
        // defaults. If it did not, the key 5 or the none of an earlier row would still be there
        // when a later row expects 27.
        rui_n64_binds_init(cfg.c_str());
        // -9 is not an expected result in any row, so a getter that leaves its outputs untouched
        // fails the checks.
        int kind = -9, number = -9;
        rui_n64_binds_get(cfg.c_str(), c.dev, c.input, c.idx, &kind, &number);
        EXPECT_EQ(kind, c.kind) << c.text;
        EXPECT_EQ(number, c.number) << c.text;
    }
    int kind = -9, number = -9;
    // The devices in use are the keyboard and the pad. Device 2 is neither, and the getter must
    // answer with unset and -1 and not read past the table.
    rui_n64_binds_get(cfg.c_str(), 2, 0, 0, &kind, &number);
    EXPECT_EQ(kind, kN64BindUnset);
    EXPECT_EQ(number, -1);
}

TEST_F(ConsoleBinds, N64WritesSetBindingsOnly) {
    const std::string cfg = file("input.cfg");
    rui_n64_binds_init(cfg.c_str());
    EXPECT_FALSE(std::filesystem::exists(cfg)) << "a load creates no file";
    // The two writes differ. An unset kind gets no line in the file, even with a number of 44
    // passed along. Kind 9 is not a known kind, and its slot gets a line with the value none.
    rui_n64_binds_set(cfg.c_str(), kN64BindDeviceKb, 2, 1, kN64BindUnset, 44);
    rui_n64_binds_set(cfg.c_str(), kN64BindDevicePad, 0, 1, 9, 3);
    std::string text = read_file(cfg);
    EXPECT_FALSE(contains(text, "kb.Z.1=")) << text;
    EXPECT_TRUE(contains(text, "\nkb.Z.0=key:225\nkb.START.0=key:40\n")) << text;
    EXPECT_TRUE(contains(text, "\npad.A.0=button:0\npad.A.1=none\npad.B.0=")) << text;
    // The reset brings back Z's second default, key 44, which the first write had removed. The pad
    // line must survive, because the reset covers one device while the file holds both.
    rui_n64_binds_reset_device(cfg.c_str(), kN64BindDeviceKb);
    text = read_file(cfg);
    EXPECT_TRUE(contains(text, "kb.Z.1=key:44")) << text;
    EXPECT_TRUE(contains(text, "pad.A.1=none")) << "the other device keeps its change";
    // A file that is there but unreadable is never written over.
    write_file(cfg, "kb.A.0=key:5\n");
    // A missing file and an unreadable one are different cases. Above, a change after loading a
    // missing file created it; here the load fails on a file that exists, so the change to key 6
    // must not reach the disk.
    launcher_file_read_set_fault(EACCES);
    rui_n64_binds_init(cfg.c_str());
    rui_n64_binds_set(cfg.c_str(), kN64BindDeviceKb, 0, 0, kN64BindKey, 6);
    launcher_file_read_set_fault(0);
    EXPECT_EQ(read_file(cfg), "kb.A.0=key:5\n");
}

TEST_F(ConsoleBinds, N64Labels) {
    // Rows with a number outside the name tables show the fallbacks: keys 0 and 600 print their
    // number, button 15 becomes a plain "Button", and axis 6 keeps just its sign. Joystick kinds
    // print the number itself, and an unset or unknown kind gets the same dash.
    const struct {
        int kind, number;
        const char* label;
    } cases[] = {
        {kN64BindKey, 20, "Q"},
        {kN64BindKey, 0, "Key 0"},
        {kN64BindKey, 600, "Key 600"},
        {kN64BindButton, 11, "D-Pad Up"},
        {kN64BindButton, 15, "Button"},
        {kN64BindAxisPlus, 1, "L-Stick Down"},
        {kN64BindAxisMinus, 4, "LT"},
        {kN64BindAxisMinus, 6, "Axis-"},
        {kN64BindJoyButton, 3, "Btn 3"},
        {kN64BindJoyAxisPlus, 2, "Axis 2+"},
        {kN64BindJoyAxisMinus, 1, "Axis 1-"},
        {kN64BindUnset, -1, "\xE2\x80\x94"},
        {9, 0, "\xE2\x80\x94"},
    };
    for (const auto& c : cases) {
        char label[32];
        rui_n64_binds_label(c.kind, c.number, label, sizeof label);
        EXPECT_STREQ(label, c.label) << c.kind << " " << c.number;
    }
}

// ---- NES keybinds file ----

TEST_F(ConsoleBinds, NesKeysZapperAndCamera) {
    const std::string ini = file("keybinds.ini");
    // Section and key names match in any case, which is why [Player1] is accepted here. Button 4
    // is a, 6 is start and 7 is select. The camera section gives one key so that the load has
    // others to fill in.
    write_file(ini, "[Player1]\nstart = eNtEr\nselect = nonsense\n; a = K\n"
                    "[zapper]\nmouse = yes\ncrosshair = on\n"
                    "[camera]\nlook_up = Keypad 8\n");
    rui_nes_binds_init(ini.c_str());
    EXPECT_EQ(rui_nes_binds_get(ini.c_str(), 0, 6), 40) << "enter in any case";
    EXPECT_EQ(rui_nes_binds_get(ini.c_str(), 0, 7), 0) << "an unknown name";
    EXPECT_EQ(rui_nes_binds_get(ini.c_str(), 0, 4), 29) << "the comment does not count";
    // Index 4 is the fifth player, who has no keys, so the answer is 0.
    EXPECT_EQ(rui_nes_binds_get(ini.c_str(), 4, 0), 0);
    int mouse = -1, crosshair = -1;
    rui_nes_zapper_get(ini.c_str(), &mouse, &crosshair);
    // The zapper values are words: the test expects yes to read as 1 and on to read as 0.
    EXPECT_EQ(mouse, 1);
    EXPECT_EQ(crosshair, 0);
    // Taken after the load, which has already added the absent camera keys to the file next to the
    // look_up line that was there. The comparison after the next change builds on this text.
    const std::string text = read_file(ini);
    EXPECT_TRUE(contains(text, "[camera]\nlook_up = Keypad 8\nlook_down = Keypad 2\n")) << text;
    EXPECT_TRUE(contains(text, "\ntoggle = Keypad 0\n")) << text;
    EXPECT_EQ(rui_nes_camera_bind_get(ini.c_str(), 11), 98);
    // A change writes its own key only.
    rui_nes_binds_set(ini.c_str(), 1, 4, 44);
    EXPECT_EQ(read_file(ini), std::string(text) + "\n[player2]\na = Space\n");
    // Unlike a single change, a reset writes the player's keys out, including those whose default
    // is None, as up is for the third player.
    rui_nes_binds_reset(ini.c_str(), 2);
    EXPECT_TRUE(contains(read_file(ini), "[player3]\nup = None\n"));
}

TEST_F(ConsoleBinds, NesUnreadableFileIsLeftAlone) {
    const std::string ini = file("keybinds.ini");
    write_file(ini, "[player1]\na = K\n");
    launcher_file_read_set_fault(EIO);
    // The load fails while the file exists, so both changes that follow must stay off the disk.
    // Button 0 is the one changed, which leaves button 4 free to show the default key 29 and not
    // the K in the file.
    rui_nes_binds_init(ini.c_str());
    rui_nes_binds_set(ini.c_str(), 0, 0, 4);
    rui_nes_camera_bind_reset(ini.c_str());
    launcher_file_read_set_fault(0);
    EXPECT_EQ(read_file(ini), "[player1]\na = K\n");
    EXPECT_EQ(rui_nes_binds_get(ini.c_str(), 0, 4), 29) << "the defaults in memory";
}

// ---- Genesis and Game Boy ----

TEST_F(ConsoleBinds, GenesisReadsPlayerSectionsOnly) {
    const std::string ini = file("settings.ini");
    // key.A = 3 stands before any section and must not count. [video] ends the first player's
    // section, so key.B = 7 is not taken and B keeps 27. The last section is written in other case
    // and must still be read as player 2.
    write_file(ini, "key.A = 3\n[input.p1]\nkey.A = 5\npad.Up = axis:1:-\npad.Down = axis:2\n"
                    "pad.Left = button:x\npad.C = none\n[video]\nkey.B = 7\n[INPUT.P2]\n"
                    "key.b = 9\n");
    rui_genesis_binds_init(ini.c_str());
    EXPECT_EQ(rui_genesis_binds_get_key(ini.c_str(), 0, 4), 5);
    EXPECT_EQ(rui_genesis_binds_get_key(ini.c_str(), 0, 5), 27) << "another section stops";
    EXPECT_EQ(rui_genesis_binds_get_key(ini.c_str(), 1, 5), 9);
    // Expected pad values for the first player. axis:1:- gives sign -1, and axis:2 without a sign
    // gives 1. button:x has no number, so Left keeps its default, button 13. none is a real value
    // and clears C, which is button 6.
    const struct {
        int button, kind, number, sign;
    } pads[] = {{0, kGenesisPadAxis, 1, -1},
                {1, kGenesisPadAxis, 2, 1},
                {2, kGenesisPadButton, 13, 1},
                {6, kGenesisPadNone, 0, 1}};
    for (const auto& p : pads) {
        int kind = -1, number = -1, sign = 0;
        rui_genesis_binds_get_pad(ini.c_str(), 0, p.button, &kind, &number, &sign);
        EXPECT_EQ(kind, p.kind) << p.button;
        EXPECT_EQ(number, p.number) << p.button;
        EXPECT_EQ(sign, p.sign) << p.button;
    }
}

TEST_F(ConsoleBinds, GenesisWritesThePlayerInPlace) {
    const std::string ini = file("settings.ini");
    // The section has a comment, one key and a blank line before [video]. A rewrite has to keep
    // the comment, replace the key where it stands and put the absent keys above that blank line,
    // or they would land in the next section.
    write_file(ini, "[input.p1]\n# mine\nkey.Up = 1\n\n[video]\nscale = 2\n");
    rui_genesis_binds_init(ini.c_str());
    rui_genesis_binds_set_key(ini.c_str(), 0, 0, 26);
    const std::string text = read_file(ini);
    EXPECT_TRUE(contains(text, "[input.p1]\n# mine\nkey.Up = 26\nkey.Down = 81\n")) << text;
    EXPECT_TRUE(contains(text, "pad.Mode = button:4\n\n[video]\nscale = 2\n")) << text;
    // Player index 1 is [input.p2], which the file lacks, so the section goes at the end with a
    // blank line before it.
    rui_genesis_binds_reset(ini.c_str(), 1);
    EXPECT_TRUE(contains(read_file(ini), "scale = 2\n\n[input.p2]\nkey.Up = 12\n"))
        << "a missing section after a blank line";
}

TEST_F(ConsoleBinds, GameBoyKeysHaveOneSlot) {
    const std::string ini = file("runtime_prefs.ini");
    // The spaces around the first equals sign are allowed. Key 600 is too large, so up's second
    // slot keeps its default of 26. That leaves key 26 in two places, down's first slot and up's
    // second, ready for the next step.
    write_file(ini, "volume=3\nkeyboard.down.0 = key:26\nkeyboard.up.1=key:600\n");
    rui_gb_binds_init(ini.c_str());
    EXPECT_EQ(rui_gb_binds_get_slot(ini.c_str(), 1, 0), 26);
    EXPECT_EQ(rui_gb_binds_get_slot(ini.c_str(), 0, 1), 26) << "a key past 511 is not read";
    // Giving key 26 to left takes it from both slots that held it, so down's first and up's second
    // drop to 0.
    rui_gb_binds_set(ini.c_str(), 2, 26);
    EXPECT_EQ(rui_gb_binds_get(ini.c_str(), 2), 26);
    EXPECT_EQ(rui_gb_binds_get_slot(ini.c_str(), 1, 0), 0);
    EXPECT_EQ(rui_gb_binds_get_slot(ini.c_str(), 0, 1), 0);
    // 512 is one past the highest key, so the call changes nothing and left's second slot keeps
    // key 4.
    rui_gb_binds_set_slot(ini.c_str(), 2, 1, 512);
    EXPECT_EQ(rui_gb_binds_get_slot(ini.c_str(), 2, 1), 4) << "refused";
    const std::string text = read_file(ini);
    // Finding the text at position 0 means the file starts with it. Lines that were already there
    // keep their order, down before up, and new ones follow; the volume line, which is not a
    // binding, stays first.
    EXPECT_EQ(text.rfind("volume=3\nkeyboard.down.0=none\nkeyboard.up.1=none\nkeyboard.up.0=", 0),
              0u)
        << text;
    EXPECT_TRUE(contains(text, "keyboard.left.0=key:26\n")) << text;
}

// A file that is there but cannot be read keeps the defaults in memory and is never written over.
TEST_F(ConsoleBinds, GenesisAndGameBoyLeaveUnreadableFilesAlone) {
    const std::string ini = file("prefs.ini");
    // Both modules go through the same steps with a load, a change and a read of up. Genesis sets
    // key 4, while the Game Boy change is a reset, which leaves the default of 82.
    const struct {
        const char* name;
        std::function<void(const char*)> init, change;
        std::function<int32_t(const char*)> read;
        int32_t in_memory; // up's key after the change, which stays in memory
    } modules[] = {
        {"genesis", rui_genesis_binds_init,
         [](const char* p) { rui_genesis_binds_set_key(p, 0, 0, 4); },
         [](const char* p) { return rui_genesis_binds_get_key(p, 0, 0); }, 4},
        {"game boy", rui_gb_binds_init, [](const char* p) { rui_gb_binds_reset(p); },
         [](const char* p) { return rui_gb_binds_get(p, 0); }, 82},
    };
    for (const auto& mod : modules) {
        // The text has a line for each module, and both say key 7. 7 differs from both in-memory
        // results, so reading it would show that the failed load had used the file.
        write_file(ini, "[input.p1]\nkey.Up = 7\nkeyboard.up.0=key:7\n");
        launcher_file_read_set_fault(EACCES);
        mod.init(ini.c_str());
        mod.change(ini.c_str());
        launcher_file_read_set_fault(0);
        EXPECT_EQ(read_file(ini), "[input.p1]\nkey.Up = 7\nkeyboard.up.0=key:7\n") << mod.name;
        EXPECT_EQ(mod.read(ini.c_str()), mod.in_memory) << mod.name;
        // With the fault gone, the same path is loaded again without a forget, and the file's 7
        // must replace the value changed in memory.
        mod.init(ini.c_str());
        EXPECT_EQ(mod.read(ini.c_str()), 7) << mod.name << ": read again once it can be";
    }
}

// ---- SNES pad names and the facade's branches ----

TEST_F(ConsoleBinds, SnesLegacyTokensAndRows) {
    // Old tokens match in any case and turn into the newer names. dpup is already a newer name and
    // not an old token, so it gives null, as do the empty and the overlong token.
    const struct {
        const char* token;
        const char* name;
    } cases[] = {
        {"DpadUp", "dpup"},    {"l1", "leftshoulder"}, {"RB", "rightshoulder"},
        {"L2", "lefttrigger"}, {"r3", "rightstick"},   {"guide", "guide"},
        {"dpup", nullptr},     {"", nullptr},          {"aaaaaaaaaaaaaaaaaaaaaaaa", nullptr}};
    for (const auto& c : cases) {
        const char* got = rui_snes_pad_binds_legacy_token(c.token);
        if (c.name)
            EXPECT_STREQ(got, c.name) << c.token;
        else
            EXPECT_EQ(got, nullptr) << c.token;
    }
    // Screen rows and file positions are ordered differently. Screen row 11 is position 4, which
    // is why clearing row 11 in FacadeBranches leaves the fifth entry of Controls empty. Rows
    // outside 0 to 11 give -1.
    EXPECT_EQ(rui_snes_pad_binds_index_from_ui(4), 6);
    EXPECT_EQ(rui_snes_pad_binds_index_from_ui(11), 4);
    EXPECT_EQ(rui_snes_pad_binds_index_from_ui(12), -1);
    EXPECT_EQ(rui_snes_pad_binds_index_from_ui(-1), -1);
}

TEST_F(ConsoleBinds, ModelWithoutProfileUsesTheGenericFile) {
    // The working directory belongs to the whole process, so it is saved here and put back at the
    // end for the tests that follow.
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());
    auto m = std::make_unique<LauncherModel>();
    // A null profile sends the facade to the generic file, keybinds.ini. The input.cfg path is
    // still passed in, and the checks below make sure that no such file appears.
    m->profile = nullptr;
    const std::string config = file("config.ini"), cfg = file("input.cfg");
    launcher_binds_load(m.get(), config.c_str(), cfg.c_str());
    EXPECT_TRUE(std::filesystem::exists(file("keybinds.ini")));
    EXPECT_FALSE(std::filesystem::exists(file("input.cfg")));
    // The rows run from 0 to 11, so index 12 must be left blank.
    EXPECT_STREQ(m->key_label[1][11], "Right Shift") << "12 rows for player 2";
    EXPECT_STREQ(m->key_label[1][12], "");
    // Without an NES load the light-gun switches have no file to go to.
    launcher_binds_set_zapper(0, 0);
    launcher_binds_set_camera(m.get(), 0, 4);
    EXPECT_FALSE(contains(read_file(file("keybinds.ini")), "zapper"));
    std::filesystem::current_path(cwd);
}

// One facade call after the load, per console: the file it leaves and a label.
TEST_F(ConsoleBinds, FacadeBranches) {
    using Act = std::function<void(LauncherModel*)>;
    using Shown = std::function<std::string(const LauncherModel*)>;
    // Gives a player a pad with the id g1, the same id as in the seeded [Controller.g1] section.
    // The index counts from 0, while the facade calls below count players from 1.
    const auto gamepad = [](LauncherModel* m, int index) {
        launcher_model_set_source(m, index, 2, -1, "Pad", "g1");
    };
    // Each row stands alone: load, one action, then a look at the file and at one label. The first
    // two rows show the limit of a console's list: row 6 set to key 20 writes l = Q, while row 10
    // is past the end, so l stays C and the label is empty.
    const struct {
        const char* console;
        const char* keybinds; // the console's own file, or null
        const char* seed_name;
        const char* seed;
        Act act;
        const char* file;
        // Null is used where the call must be ignored: a Super Nintendo pad change to slot 1, and
        // a Genesis change for player 3. Their labels must stay at the defaults too.
        const char* holds; // null: the file does not exist
        Shown shown;
        const char* label;
    } rows[] = {
        {"GAME BOY ADVANCE", nullptr, nullptr, nullptr,
         [](LauncherModel* m) { launcher_binds_set_button(m, 1, 6, 20); }, "keybinds.ini",
         "\nl       = Q\n", [](const LauncherModel* m) { return std::string(m->key_label[0][6]); },
         "Q"},
        {"GAME BOY ADVANCE", nullptr, nullptr, nullptr,
         [](LauncherModel* m) { launcher_binds_set_button(m, 1, 10, 20); }, "keybinds.ini",
         "\nl       = C\n", [](const LauncherModel* m) { return std::string(m->key_label[0][10]); },
         ""},
        {"VIRTUAL BOY", nullptr, nullptr, nullptr,
         [](LauncherModel* m) { launcher_binds_set_button(m, 2, 4, 20); }, "keybinds.ini",
         "[player2]\na       = Q\n",
         [](const LauncherModel* m) { return std::string(m->key_label[1][4]); }, "Q"},
        {"GAME BOY COLOR", "runtime_prefs.ini", nullptr, nullptr,
         [](LauncherModel* m) { launcher_binds_set_button(m, 1, 0, 20); }, "runtime_prefs.ini",
         "keyboard.up.0=key:20\n",
         [](const LauncherModel* m) { return std::string(m->key_label_alt[0][0]); }, "W"},
        {"SUPER NINTENDO", nullptr, "config.ini", "[Controller.g1]\nDeadzone = 250\n",
         [&](LauncherModel* m) {
             // The source comes first because the profile is looked up by the pad's id. The seeded
             // 250 is limited to 100 in the settings, while the file keeps its own value.
             gamepad(m, 0);
             launcher_binds_apply_snes_pad_profile(m, 1);
         },
         "config.ini", "Deadzone = 250",
         [](const LauncherModel* m) { return std::to_string(m->settings.deadzone_pct[0]); }, "100"},
        {"SUPER NINTENDO", nullptr, nullptr, nullptr,
         [](LauncherModel* m) { launcher_binds_reset_player(m, 2); }, "config.ini",
         "[GamepadMap]\nControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, "
         "Y, X, Lb, Rb\n",
         [](const LauncherModel* m) { return std::string(m->pad_label[1][8]); }, "L1"},
        {"SUPER NINTENDO", nullptr, nullptr, nullptr,
         [](LauncherModel* m) { launcher_binds_set_pad_button(m, 1, 0, 1, 15, 0); }, "config.ini",
         nullptr, [](const LauncherModel* m) { return std::string(m->pad_label[0][0]); },
         "D-Pad Up"},
        {"SUPER NINTENDO", nullptr, nullptr, nullptr,
         [](LauncherModel* m) { launcher_binds_set_pad_button(m, 1, 11, 0, 0, 0); }, "config.ini",
         "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, , Start,",
         [](const LauncherModel* m) { return std::string(m->pad_label[0][11]); }, "(unbound)"},
        {"NINTENDO 64", "input.cfg", nullptr, nullptr,
         [](LauncherModel* m) { launcher_binds_set_field(m, 2, 3, 1, 2, 7); }, "input.cfg",
         "\nkb.START.1=button:7\n",
         [](const LauncherModel* m) { return std::string(m->key_label[1][3]); }, "Return"},
        {"NINTENDO 64", "input.cfg", nullptr, nullptr,
         [&](LauncherModel* m) {
             // With a pad as the source, the binding goes to the pad lines. The row above makes a
             // similar call without setting a source and gets kb.START.1. The label stays Return
             // because START's first keyboard slot did not change.
             gamepad(m, 0);
             launcher_binds_set_field(m, 1, 3, 0, 2, 7);
         },
         "input.cfg", "\npad.START.0=button:7\n",
         [](const LauncherModel* m) { return std::string(m->key_label[0][3]); }, "Return"},
        {"NINTENDO 64", "input.cfg", nullptr, nullptr,
         [](LauncherModel* m) {
             // The key is changed first so that the reset has something to undo: A goes to 20 and
             // back to 27. The label is read from the fifth player, so the refresh has to reach
             // past player 1.
             launcher_binds_set_field(m, 1, 0, 0, 1, 20);
             launcher_binds_reset_player(m, 1);
         },
         "input.cfg", "\nkb.A.0=key:27\n",
         [](const LauncherModel* m) { return std::string(m->key_label[4][0]); }, "X"},
        {"GENESIS", "settings.ini", nullptr, nullptr,
         [](LauncherModel* m) { launcher_binds_set_button(m, 3, 0, 20); }, "settings.ini", nullptr,
         [](const LauncherModel* m) { return std::string(m->pad_label[1][0]); }, "dpup"},
        {"NINTENDO ENTERTAINMENT SYSTEM", "nes.ini", nullptr, nullptr,
         [](LauncherModel* m) {
             // Player 5 has no keys on this console, so nothing may be written for it; the check
             // after the loop looks for that section. Camera row 11 is toggle, set to key 44 and
             // then reset to Keypad 0.
             launcher_binds_set_button(m, 5, 0, 20);
             launcher_binds_set_camera(m, 11, 44);
             launcher_binds_reset_camera(m);
         },
         "nes.ini", "\ntoggle = Keypad 0\n",
         [](const LauncherModel* m) { return std::string(m->camera_label[11]); }, "Keypad 0"},
    };
    const std::string cwd = std::filesystem::current_path().string();
    const std::string config = file("config.ini");
    std::filesystem::current_path(dir.path());
    for (const auto& row : rows) {
        forget_all();
        // Rows share one folder, so a file left by an earlier row could satisfy a later check or
        // break one that expects no file. A new row that writes another name needs that name here.
        for (const char* name : {"keybinds.ini", "config.ini", "input.cfg", "input.ini",
                                 "settings.ini", "runtime_prefs.ini", "nes.ini"})
            std::filesystem::remove(file(name));
        if (row.seed_name) write_file(file(row.seed_name), row.seed);
        // The console name is the one thing in the game info that varies by row, so it decides the
        // branch. Eight players leaves room for the calls made for players 2, 3 and 5.
        RecompLauncherCGameInfo g{};
        g.console_name = row.console;
        g.player_count = 8;
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &g, nullptr);
        // Held in a variable of the loop body so that the pointer handed to the load stays valid
        // through the action. A row without its own file passes null, not an empty path.
        const std::string keybinds = row.keybinds ? file(row.keybinds) : std::string();
        // The facade keeps both paths for the launcher's run.
        launcher_binds_load(m.get(), config.c_str(), row.keybinds ? keybinds.c_str() : nullptr);
        row.act(m.get());
        const std::string at = file(row.file);
        if (row.holds)
            EXPECT_TRUE(contains(read_file(at), row.holds)) << row.console << "\n" << read_file(at);
        else
            EXPECT_FALSE(std::filesystem::exists(at)) << row.console << " " << row.file;
        EXPECT_EQ(row.shown(m.get()), row.label) << row.console;
    }
    // Relies on the NES row being the last one, since a row after it would delete nes.ini before
    // this read.
    EXPECT_FALSE(contains(read_file(file("nes.ini")), "[player5]"));
    std::filesystem::current_path(cwd);
}

} // namespace
