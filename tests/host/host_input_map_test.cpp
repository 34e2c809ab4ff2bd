// Controller maps: the source-list parser and input.ini (defaults, sections, device maps, the
// dead zone and the enabled switch), with each file written into the test's own folder.
#include "host/host_input_map.h"
#include "host_base/host_player.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using fenwarp_test::TempDir;

// Checks the controller maps at two levels: source lists handed straight to parse_source_list, and
// whole input.ini files written to a temporary folder and read by load_input_file. A load puts its
// results in globals (controller_map, controller_maps_by_guid, controller_deadzone), so the
// InputIni fixture loads the defaults again after each test. The tests look an entry up by name
// with entry and turn its sources into short text with describe, which keeps the expected values
// readable.
std::string describe(const std::vector<GamepadSource>& list) {
    std::string text;
    for (const GamepadSource& s : list) {
        if (!text.empty()) text += ",";
        // Buttons print as "b" and the index, axis halves as a sign and the index: "+4,b0" is the
        // positive half of axis 4, then button 0.
        text += s.kind == kSourceButton ? "b" : s.kind == kSourceAxisPlus ? "+" : "-";
        text += std::to_string(s.index);
    }
    return text;
}

// The result refers into the map passed in, so that map must outlive it. A missing name throws,
// which fails the test at once instead of comparing against some other entry.
const PsxButtonMap& entry(const ControllerMap& map, const std::string& name) {
    for (const PsxButtonMap& e : map)
        if (name == e.name) return e;
    throw std::runtime_error("no entry " + name);
}

struct SourceCase {
    const char* text;
    const char* sources;
};

// Order and duplicates are kept: in the first row "a" appears twice and gives b0 twice, while the
// bare "LeftY", the lone "+" and "none" give nothing. A stick axis needs a sign, but a trigger
// without one counts as positive. A sign after a button is ignored, and one after a direction
// alias does not turn it round: "lsup+" is still -1.
TEST(ControllerSources, NamesSignsAndAliasesParseAsTheTableSays) {
    const SourceCase cases[] = {
        {"lt+, LeftY, a, b, a, +, none, L2-", "+4,b0,b1,b0,-4"},
        {"lefttrigger", "+4"},
        {"lt+", "+4"},
        {"rt-", "-5"},
        {"lefty", ""},
        {"lefty-", "-1"},
        {"RightX+", "+2"},
        {"a+", "b0"},
        {"back,view,select,guide,start,menu", "b4,b4,b4,b5,b6,b6"},
        {"lb, l1, rightshoulder, rb, r1", "b9,b9,b10,b10,b10"},
        {"dpadup,dpdown,dpadleft,dpright", "b11,b12,b13,b14"},
        {"lsright, lsleft-, lsdown, lsup+", "+0,-0,+1,-1"},
        {"rsright,rsleft,rsdown,rsup", "+2,-2,+3,-3"},
        {"south, East, west, NORTH", "b0,b1,b2,b3"},
        {"misc1", "b15"},
        {"disabled, , none", ""},
        {"leftx\xE2\x88\x92", ""}, // only the ASCII signs count
        {"bogus, x-", "b2"},
    };
    for (const SourceCase& c : cases)
        EXPECT_EQ(describe(parse_source_list(c.text)), c.sources) << c.text;
}

// Only the ends are trimmed; the space inside "a b" stays. The launcher's device name is put in
// lower case as well.
TEST(ControllerSources, TrimCopyRemovesTheIsspaceSet) {
    EXPECT_EQ(trim_copy(" \t\r\n\v\fa b\r"), "a b");
    EXPECT_EQ(trim_copy("   "), "");
    EXPECT_EQ(FenwarpV4::normalize_launcher_device("  KeyBoard\r"), "keyboard");
}

// Plain atoi has undefined behaviour when the number does not fit, so values out of range stop at
// the int32 limits.
TEST(ControllerSources, SaturatingAtoiReadsLikeAtoiWithoutOverflow) {
    EXPECT_EQ(saturating_atoi("  -5x"), -5);
    EXPECT_EQ(saturating_atoi("abc"), 0);
    EXPECT_EQ(saturating_atoi("99999999999999999999"), INT32_MAX);
    EXPECT_EQ(saturating_atoi("-99999999999999999999"), INT32_MIN);
}

class InputIni : public ::testing::Test {
  protected:
    // The path lies under a folder that does not exist, so no file can be created there. The dead
    // zone is put back by hand because a load without that key leaves the old value.
    void TearDown() override {
        load_input_file((dir / "absent" / "input.ini").string()); // defaults, nothing written
        controller_deadzone = kDefaultDeadzone;
    }
    // A second call in the same test replaces the file, so it acts as a full reload and not as an
    // addition.
    void load(const std::string& text) {
        fenwarp_test::write_file(dir / "input.ini", text);
        load_input_file((dir / "input.ini").string());
    }
    TempDir dir{"input-ini"};
};

TEST_F(InputIni, AMissingFileIsCreatedWithTheDefaultLines) {
    load_input_file((dir / "input.ini").string());
    const std::string text = fenwarp_test::read_file(dir / "input.ini");
    EXPECT_EQ(text, input_ini_default_text());
    EXPECT_TRUE(text.starts_with(
        "; Fenwarp input mapping. PSX buttons are active when any listed source is pressed.\n"));
    // The three bytes are the UTF-8 form of the minus sign U+2212, so this one character counts as
    // three in the size checked below.
    EXPECT_NE(text.find("+/\xE2\x88\x92; both forms"), std::string::npos);
    EXPECT_NE(text.find("\n[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n\n[mapping]\n"
                        "up = dpup\n"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("rs_left = rightx-\nrs_right = rightx+\n"));
    EXPECT_EQ(text.size(), 870u); // what the lines add up to
    EXPECT_EQ(describe(entry(controller_map, "ls_up").sources), "-1");
    // A stick direction also carries a digital mask; for ls_up it is 0x0010, the d-pad up bit.
    EXPECT_EQ(entry(controller_map, "ls_up").digital_mask, 0x0010);
    EXPECT_EQ(entry(controller_map, "cross").mask, 0x4000);
}

// The file is compared byte for byte, so a load may not add missing keys or tidy up what a user
// wrote.
TEST_F(InputIni, AnExistingFileIsNeverRewritten) {
    load("[mapping]\ncross = b\n");
    EXPECT_EQ(fenwarp_test::read_file(dir / "input.ini"), "[mapping]\ncross = b\n");
    EXPECT_EQ(describe(entry(controller_map, "cross").sources), "b1");
}

TEST_F(InputIni, AFileThatCannotBeQueriedIsNeitherReadNorReplaced) {
    // A folder in the way: the query says something exists, opening it reads nothing.
    fenwarp_test::fs::create_directories(dir / "input.ini");
    load_input_file((dir / "input.ini").string());
    EXPECT_TRUE(fenwarp_test::fs::is_directory(dir / "input.ini"));
    // b0 is the default source of cross: a failed read still leaves a complete map.
    EXPECT_EQ(describe(entry(controller_map, "cross").sources), "b0");
}

// A known name always has its list replaced, even when nothing in the value parses: "lefty" has no
// sign, so ls_up ends up empty and does not keep its default -1. Both ";" and "#" cut the rest of
// a line, which is why triangle gets b3 but not b1. Lines without "=" and unknown names are passed
// over.
TEST_F(InputIni, MappingLinesReplaceEntriesAndReloadRestoresDefaults) {
    load("[MAPPING]\n"
         "L2 = LT+ ; a comment\n"
         "ls_up = lefty\n"
         "cross = a, b, a\n"
         "circle = none\n"
         "square =\n"
         "triangle = y # cut here, b\n"
         "no equals sign\n"
         "bogus = a\n");
    EXPECT_EQ(describe(entry(controller_map, "l2").sources), "+4");
    EXPECT_EQ(describe(entry(controller_map, "ls_up").sources), "");
    EXPECT_EQ(describe(entry(controller_map, "cross").sources), "b0,b1,b0");
    EXPECT_EQ(describe(entry(controller_map, "circle").sources), "");
    EXPECT_EQ(describe(entry(controller_map, "square").sources), "");
    EXPECT_EQ(describe(entry(controller_map, "triangle").sources), "b3");
    // The empty section changes nothing itself, so the defaults seen next come from the load
    // starting afresh.
    load("[mapping]\n");
    EXPECT_EQ(describe(entry(controller_map, "cross").sources), "b0");
    EXPECT_EQ(describe(entry(controller_map, "ls_up").sources), "-1");
}

// A device map is a snapshot taken when its section is met, so the order of sections matters: aaaa
// stands before the circle = y line and keeps b1, bbbb stands after it and gets b3. The section's
// name is stored in lower case.
TEST_F(InputIni, DeviceSectionsCopyTheDefaultMapAsReadSoFar) {
    load("[mapping.aaaa]\ncross = x\n"
         "[mapping]\ncircle = y\n"
         "[Mapping.BBBB]\nsquare = a\r\n"
         "[mapping.]\ncross = guide\n");
    // This has to be an ASSERT, since at() below throws when a key is missing. Two entries also
    // show that "[mapping.]" made none.
    ASSERT_EQ(controller_maps_by_guid.size(), 2u);
    const ControllerMap& before = controller_maps_by_guid.at("aaaa");
    const ControllerMap& after = controller_maps_by_guid.at("bbbb");
    EXPECT_EQ(describe(entry(before, "cross").sources), "b2");
    EXPECT_EQ(describe(entry(before, "circle").sources), "b1"); // pure defaults
    EXPECT_EQ(describe(entry(after, "circle").sources), "b3");  // the [mapping] line above
    EXPECT_EQ(describe(entry(after, "square").sources), "b0");
    EXPECT_EQ(describe(entry(controller_map, "cross").sources), "b0"); // "mapping." alone: nothing

    PlayerInput p;
    // Addresses are compared, not contents: an unmatched player must get the shared default map
    // itself.
    EXPECT_EQ(&controller_map_for(p), &controller_map);
    std::strcpy(p.device_guid, "bbbb");
    EXPECT_EQ(&controller_map_for(p), &after);
    std::strcpy(p.device_guid, "BBBB"); // exact match only
    EXPECT_EQ(&controller_map_for(p), &controller_map);
}

// Values are held to 0 to 32767. The thirty-digit number first stops at the int32 limit and is
// then cut to 32767.
TEST_F(InputIni, DeadzoneIsClampedAndReadAsAtoiWould) {
    const std::pair<const char*, int32_t> cases[] = {{"-5", 0},
                                                     {"99999", 32767},
                                                     {"abc", 0},
                                                     {"1200", 1200},
                                                     {"123456789012345678901234567890", 32767},
                                                     {" 77 units", 77}};
    for (const auto& [value, expected] : cases) {
        // No case expects 1, so a load that failed to set the dead zone cannot pass on the value
        // left by the case before.
        controller_deadzone = 1;
        load(std::string("[controller]\ndeadzone = ") + value + "\n");
        EXPECT_EQ(controller_deadzone, expected) << value;
    }
    controller_deadzone = 999;
    load("[controller]\ndevice = 3\n");
    EXPECT_EQ(controller_deadzone, 999); // a file without the key leaves it
}

// Unrecognised words leave the switch as it was: "sometimes" does not undo OFF, while a later yes
// does undo no. Emptying waits for the end of the file, so the [mapping.cc] section is cleared too
// although it follows the switch.
TEST_F(InputIni, EnabledOffEmptiesEveryListOnceTheFileIsRead) {
    load("[controller]\nenabled = maybe\n[mapping.cc]\ncross = b\n");
    EXPECT_EQ(describe(entry(controller_map, "cross").sources), "b0");
    load("[controller]\nenabled = OFF\nenabled = sometimes\n[mapping.cc]\ncross = b\n");
    for (const PsxButtonMap& e : controller_map)
        EXPECT_TRUE(e.sources.empty()) << e.name;
    EXPECT_TRUE(entry(controller_maps_by_guid.at("cc"), "cross").sources.empty());
    load("[controller]\nenabled = no\nenabled = yes\n");
    EXPECT_EQ(describe(entry(controller_map, "cross").sources), "b0");
}

TEST(ControllerMapTable, ApplySourcesIgnoresUnknownNames) {
    // Working on a copy leaves the global untouched as the reference for the loop below.
    ControllerMap map = controller_map;
    apply_sources_to_map(map, "nope", "a");
    apply_sources_to_map(map, "select", "start");
    EXPECT_EQ(describe(entry(map, "select").sources), "b6");
    for (size_t i = 0; i < map.size(); ++i) {
        if (std::string(map[i].name) == "select") continue;
        EXPECT_EQ(describe(map[i].sources), describe(controller_map[i].sources));
    }
}

} // namespace
