/*
 * Tests the menu core through its C functions, with a FakeOwner standing in for the program that
 * holds the settings. Each test builds an array of items, makes a menu over it, sends input codes
 * or calls, and then compares the menu's own fields, its text output and what the owner recorded.
 * The menu refers to the caller's items and reports to the owner even while it is destroyed. Items
 * and owner are therefore declared before the menu, so that they outlive it.
 */
#include "ui_menu_fixture.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <set>
#include <string>

namespace {

// Lets unique_ptr free the menu through the C function, also when an ASSERT leaves the test early.
struct Destroy {
    void operator()(RecompRuntimeUi* ui) const { recomp_runtime_ui_destroy(ui); }
};
using Menu = std::unique_ptr<RecompRuntimeUi, Destroy>;

// The descriptor is a local that ends with this call, but the item array behind it stays in use:
// tests compare returned item pointers with addresses in their own array.
Menu make(FakeOwner& owner, const RecompRuntimeUiItem* items, size_t count, uint32_t flags = 0) {
    const RecompRuntimeUiDesc d = owner.desc(items, count, flags);
    return Menu(recomp_runtime_ui_create(&d));
}

std::string row_label(const RecompRuntimeUi* ui, size_t i) {
    RecompRuntimeUiRow row;
    return recomp_runtime_ui_view_row(ui, i, &row) ? row.label : "<none>";
}

// Sends a key going down and also expects the menu to take it, so it suits only input that must
// answer 1.
void press(RecompRuntimeUi* ui, uint32_t code, int repeat = 0) {
    EXPECT_EQ(recomp_runtime_ui_handle_input(ui, code, 1, repeat), 1);
}

TEST(MenuCore, NullMenuAndBadDescriptorsDoNothing) {
    EXPECT_EQ(recomp_runtime_ui_create(nullptr), nullptr);
    FakeOwner owner;
    const RecompRuntimeUiItem item = menu_item("a", "A");
    const RecompRuntimeUiDesc none = owner.desc(&item, 0);
    EXPECT_EQ(recomp_runtime_ui_create(&none), nullptr);
    // The calls from here on get a null menu. Those without a result pass simply by returning.
    EXPECT_EQ(recomp_runtime_ui_handle_input(nullptr, 0, 1, 0), 0);
    EXPECT_EQ(recomp_runtime_ui_view_row_count(nullptr), 0u);
    recomp_runtime_ui_set_status(nullptr, "x");
    recomp_runtime_ui_destroy(nullptr);
}

TEST(MenuCore, SectionsComeFromValidPathsInOrderOfFirstItem) {
    FakeOwner owner;
    // Null and empty paths both fall into "Settings". A leading, a trailing or a doubled slash
    // makes a path bad, so c, d and e give no section. That leaves Settings from a, Video from b
    // and Audio from g.
    const RecompRuntimeUiItem items[] = {
        menu_item("a", nullptr), menu_item("b", "Video/Advanced"), menu_item("c", "/Bad"),
        menu_item("d", "Bad/"),  menu_item("e", "Bad//x"),         menu_item("f", ""),
        menu_item("g", "Audio"), menu_item("h", "Video"),
    };
    Menu ui = make(owner, items, std::size(items));
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(ui->section_count, 3u);
    EXPECT_STREQ(ui->sections[0], "Settings");
    EXPECT_STREQ(ui->sections[1], "Video");
    EXPECT_STREQ(ui->sections[2], "Audio");
    recomp_runtime_ui_open_section(ui.get(), "Settings");
    EXPECT_EQ(recomp_runtime_ui_page_entry_count(ui.get()), 2u); // a and f
    // Section items count a null path as "", not "Settings".
    EXPECT_EQ(recomp_runtime_ui_section_item_count(ui.get(), 0), 0u);
    // Only an item lying directly in the section counts, so b in Video/Advanced is passed over and
    // h, at index 7, comes first.
    EXPECT_EQ(recomp_runtime_ui_section_item(ui.get(), 1, 0), &items[7]);
}

TEST(MenuCore, FolderRowsAndBreadcrumb) {
    FakeOwner owner;
    // A folder shows up once, at the place of the first item below it. "adv" stands before "top",
    // so Advanced is row 0 and "top" is row 1.
    const RecompRuntimeUiItem items[] = {
        menu_item("adv", "Video/Advanced"),      menu_item("top", "Video"),
        menu_item("hdr", "Video/Advanced/HDR"),  menu_item("adv2", "Video/Advanced"),
        menu_item("hdr2", "Video/Advanced/HDR"),
    };
    Menu ui = make(owner, items, std::size(items));
    recomp_runtime_ui_open_section(ui.get(), "Video");
    ASSERT_EQ(recomp_runtime_ui_page_entry_count(ui.get()), 2u);
    // Starts with junk so that the checks prove the buffer was written: a folder row fills in its
    // name, an item row empties it.
    char name[16] = "junk";
    EXPECT_EQ(recomp_runtime_ui_page_entry(ui.get(), 0, name, sizeof name), nullptr);
    EXPECT_STREQ(name, "Advanced");
    EXPECT_EQ(recomp_runtime_ui_page_entry(ui.get(), 1, name, sizeof name), &items[1]);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(recomp_runtime_ui_enter_folder(ui.get(), 1), 0); // an item row
    press(ui.get(), kRecompRuntimeUiInputAccept);              // row 0: the folder
    EXPECT_STREQ(ui->folder, "Advanced");
    ASSERT_EQ(recomp_runtime_ui_page_entry_count(ui.get()), 3u);
    EXPECT_EQ(row_label(ui.get(), 0), "adv");
    EXPECT_EQ(row_label(ui.get(), 1), "HDR");
    EXPECT_EQ(row_label(ui.get(), 2), "adv2");
    EXPECT_EQ(recomp_runtime_ui_enter_folder(ui.get(), 1), 1);
    char title[64];
    recomp_runtime_ui_page_title(ui.get(), title, sizeof title);
    EXPECT_STREQ(title, "Video > Advanced > HDR");
    recomp_runtime_ui_page_title(ui.get(), title, 10); // stops 4 bytes short of the capacity
    // The text ends after a whole separator: 8 characters and the end mark take 9 of the 10 bytes.
    EXPECT_STREQ(title, "Video > ");
    recomp_runtime_ui_page_title(ui.get(), title, 3);
    EXPECT_STREQ(title, "");
    press(ui.get(), kRecompRuntimeUiInputBack);
    EXPECT_STREQ(ui->folder, "Advanced");
    EXPECT_EQ(ui->row, 1u); // back on the folder row left
    // Two more steps back lead from Advanced to the section's page and from there to the section
    // list, with the menu still open. One further step closes it.
    press(ui.get(), kRecompRuntimeUiInputBack);
    press(ui.get(), kRecompRuntimeUiInputBack);
    EXPECT_EQ(ui->in_section, 0);
    EXPECT_EQ(ui->open, 1);
    press(ui.get(), kRecompRuntimeUiInputBack);
    EXPECT_EQ(ui->open, 0);
}

TEST(MenuCore, ZeroCapacityBuffersAreLeftAlone) {
    FakeOwner owner;
    const RecompRuntimeUiItem items[] = {menu_item("x", "A/B")};
    Menu ui = make(owner, items, 1);
    recomp_runtime_ui_open_section(ui.get(), "A");
    // Has no end mark, so the check below builds a string of exactly 4 characters.
    char guard[4] = {'g', 'g', 'g', 'g'};
    EXPECT_EQ(recomp_runtime_ui_page_entry(ui.get(), 0, guard, 0), nullptr);
    recomp_runtime_ui_page_title(ui.get(), guard, 0);
    recomp_runtime_ui_current_text(ui.get(), &items[0], guard, 0);
    EXPECT_EQ(std::string(guard, 4), "gggg");
    recomp_runtime_ui_page_entry(ui.get(), 0, guard, 2); // truncated to capacity - 1
    EXPECT_STREQ(guard, "B");
    // A null buffer must be left alone even when the capacity is not zero.
    recomp_runtime_ui_page_entry(ui.get(), 0, nullptr, 8);
}

TEST(MenuCore, NinthFolderAndLongPathsAreRefused) {
    FakeOwner owner;
    // One section and nine folders, one more than the menu goes down. The three strings must
    // outlive the menu, because the items hold only pointers to their characters.
    const std::string deep = "S/1/2/3/4/5/6/7/8/9";
    const std::string longer = "L/" + std::string(190, 'x') + "/y";
    const std::string fits = "F/" + std::string(191, 'x');
    const RecompRuntimeUiItem items[] = {menu_item("deep", deep.c_str()),
                                         menu_item("long", longer.c_str()),
                                         menu_item("fits", fits.c_str())};
    Menu ui = make(owner, items, std::size(items));
    recomp_runtime_ui_open_section(ui.get(), "S");
    for (int depth = 0; depth < 8; ++depth)
        ASSERT_EQ(recomp_runtime_ui_enter_folder(ui.get(), 0), 1) << depth;
    EXPECT_EQ(ui->depth, 8u);
    EXPECT_EQ(recomp_runtime_ui_enter_folder(ui.get(), 0), 0);
    // The key is still taken, but the cursor's folder is not entered, so the depth stays at 8.
    press(ui.get(), kRecompRuntimeUiInputAccept);
    EXPECT_EQ(ui->depth, 8u);
    recomp_runtime_ui_open_section(ui.get(), "L");
    EXPECT_EQ(recomp_runtime_ui_enter_folder(ui.get(), 0), 1); // 190 characters
    // 190 characters, a slash and "y" make 192, one more than the 191 that the last check accepts.
    EXPECT_EQ(recomp_runtime_ui_enter_folder(ui.get(), 0), 0); // would reach 192
    recomp_runtime_ui_open_section(ui.get(), "F");
    EXPECT_EQ(recomp_runtime_ui_enter_folder(ui.get(), 0), 1); // exactly 191
}

TEST(MenuCore, CursorWrapsAndSkipsDisabledRows) {
    const RecompRuntimeUiItem items[] = {menu_item("r0", "A"), menu_item("r1", "A"),
                                         menu_item("r2", "A"), menu_item("r3", "A"),
                                         menu_item("r4", "A")};
    // Puts the cursor on row "start", sends one key and expects it on row "want".
    struct Case {
        uint32_t flags;
        std::set<std::string> disabled;
        size_t start;
        uint32_t code;
        size_t want;
    };
    // Without the skip flag a disabled row can still be reached, as in the third case. With it, Up
    // from row 0 passes r4 and r3 and lands on 2, and with all rows disabled the cursor stays
    // where it is.
    const Case cases[] = {
        {0, {}, 0, kRecompRuntimeUiInputUp, 4},
        {0, {}, 4, kRecompRuntimeUiInputDown, 0},
        {0, {"r4"}, 0, kRecompRuntimeUiInputUp, 4},
        {kRecompRuntimeUiSkipDisabled, {"r4", "r3"}, 0, kRecompRuntimeUiInputUp, 2},
        {kRecompRuntimeUiSkipDisabled, {"r1"}, 0, kRecompRuntimeUiInputDown, 2},
        {kRecompRuntimeUiSkipDisabled,
         {"r0", "r1", "r2", "r3", "r4"},
         0,
         kRecompRuntimeUiInputUp,
         0},
    };
    for (const Case& c : cases) {
        FakeOwner owner;
        owner.disabled = c.disabled;
        Menu ui = make(owner, items, std::size(items), c.flags);
        recomp_runtime_ui_open_section(ui.get(), "A");
        // Set after opening, because opening a section puts the cursor on the first enabled row,
        // as the last check shows.
        ui->row = c.start;
        press(ui.get(), c.code);
        EXPECT_EQ(ui->row, c.want) << c.flags << " from " << c.start;
    }
    FakeOwner owner;
    owner.disabled = {"r0", "r1"};
    Menu ui = make(owner, items, std::size(items), kRecompRuntimeUiSkipDisabled);
    recomp_runtime_ui_open_section(ui.get(), "A");
    EXPECT_EQ(ui->row, 2u); // the first enabled row
}

// A held Up or Down wraps around the rows and the section list just as a fresh press does.
TEST(MenuCore, HeldKeyWrapsLikeAFreshPress) {
    // Section A has three rows and there are three sections, so both lists wrap at the same length
    // and the cases for them expect the same numbers.
    const RecompRuntimeUiItem items[] = {menu_item("a0", "A"), menu_item("a1", "A"),
                                         menu_item("a2", "A"), menu_item("b0", "B"),
                                         menu_item("c0", "C")};
    struct Case {
        bool in_section;
        uint32_t flags;
        std::set<std::string> disabled;
        size_t start;
        uint32_t code;
        int repeat;
        size_t want;
    };
    const Case cases[] = {
        {true, 0, {}, 2, kRecompRuntimeUiInputDown, 1, 0},
        {true, 0, {}, 0, kRecompRuntimeUiInputUp, 1, 2},
        {true, 0, {}, 1, kRecompRuntimeUiInputDown, 1, 2},
        {true, 0, {}, 2, kRecompRuntimeUiInputDown, 0, 0},
        {true, kRecompRuntimeUiSkipDisabled, {"a2"}, 1, kRecompRuntimeUiInputDown, 1, 0},
        {true, kRecompRuntimeUiSkipDisabled, {"a1"}, 0, kRecompRuntimeUiInputDown, 1, 2},
        {false, 0, {}, 2, kRecompRuntimeUiInputDown, 1, 0},
        {false, 0, {}, 0, kRecompRuntimeUiInputUp, 1, 2},
        {false, 0, {}, 1, kRecompRuntimeUiInputDown, 1, 2},
        {false, 0, {}, 2, kRecompRuntimeUiInputDown, 0, 0},
        {false, 0, {}, 0, kRecompRuntimeUiInputUp, 0, 2},
    };
    for (const Case& c : cases) {
        FakeOwner owner;
        owner.disabled = c.disabled;
        Menu ui = make(owner, items, std::size(items), c.flags);
        recomp_runtime_ui_open_section(ui.get(), "A");
        if (!c.in_section) recomp_runtime_ui_leave_section(ui.get());
        // One check serves both lists: the pointer picks the menu's row cursor or its section
        // cursor, which is then set and read in place.
        size_t* cursor = c.in_section ? &ui->row : &ui->section;
        *cursor = c.start;
        press(ui.get(), c.code, c.repeat);
        EXPECT_EQ(*cursor, c.want) << (c.in_section ? "rows" : "sections") << " from " << c.start
                                   << " repeat " << c.repeat;
    }
    // Holding Down circles the three sections: a press and ten repeats move eleven places.
    FakeOwner owner;
    Menu ui = make(owner, items, std::size(items));
    recomp_runtime_ui_open(ui.get());
    press(ui.get(), kRecompRuntimeUiInputDown);
    for (int held = 0; held < 10; ++held)
        press(ui.get(), kRecompRuntimeUiInputDown, 1);
    // The cursor starts at section 0, and eleven steps around three sections end at 11 % 3 = 2.
    EXPECT_EQ(ui->section, 11u % 3u);
}

TEST(MenuCore, ChoiceRangeAndToggleRules) {
    static const char* const kLabels[] = {"Off", "On", "Adaptive", "VRR"};
    // The order of this list, not the size of the numbers, decides what comes next: Right from -1
    // goes to 2, and Right from 2 wraps to 0.
    static const int32_t kValues[] = {0, 1, -1, 2};
    RecompRuntimeUiItem vsync = menu_item("vsync", "A", kRecompRuntimeUiChoice, -1, 2);
    vsync.choices = kLabels;
    vsync.choice_count = 4;
    vsync.values = kValues;
    const RecompRuntimeUiItem plain = menu_item("plain", "B", kRecompRuntimeUiChoice, 3, 5);
    const RecompRuntimeUiItem range = menu_item("range", "C", kRecompRuntimeUiRange, 0, 100, 5);
    // Has type 77 and a step of 0; the case for section D expects it to move by 1, from 4 to 5.
    const RecompRuntimeUiItem odd = menu_item("odd", "D", 77, 0, 10, 0);
    const RecompRuntimeUiItem toggle = menu_item("toggle", "E");
    // One item for each section, in the same order, so the section's index is also the item's
    // index. The loop below relies on this to find the key.
    const RecompRuntimeUiItem items[] = {vsync, plain, range, odd, toggle};
    struct Case {
        const char* section;
        int32_t start;
        uint32_t code;
        int repeat;
        int32_t want;
    };
    // A choice wraps and a range stops at its ends: 5 goes to 3 in B, while in C 100 stays and 3
    // goes down to 0, not -2. The value 9 is not in the list of A, and Right gives 1, as if it had
    // stood on the first entry. A repeat moves choices and ranges but leaves a toggle alone.
    const Case cases[] = {
        {"A", -1, kRecompRuntimeUiInputRight, 0, 2},    {"A", 2, kRecompRuntimeUiInputRight, 0, 0},
        {"A", 0, kRecompRuntimeUiInputLeft, 0, 2},      {"A", 9, kRecompRuntimeUiInputRight, 1, 1},
        {"B", 5, kRecompRuntimeUiInputRight, 1, 3},     {"B", 3, kRecompRuntimeUiInputLeft, 0, 5},
        {"C", 100, kRecompRuntimeUiInputRight, 0, 100}, {"C", 3, kRecompRuntimeUiInputLeft, 0, 0},
        {"C", 50, kRecompRuntimeUiInputAccept, 1, 55},  {"D", 4, kRecompRuntimeUiInputRight, 0, 5},
        {"E", 0, kRecompRuntimeUiInputLeft, 0, 1},      {"E", 1, kRecompRuntimeUiInputAccept, 0, 0},
        {"E", 0, kRecompRuntimeUiInputRight, 1, 0},
    };
    for (const Case& c : cases) {
        FakeOwner owner;
        Menu ui = make(owner, items, std::size(items));
        recomp_runtime_ui_open_section(ui.get(), c.section);
        owner.values[ui->desc.items[ui->section].key] = c.start;
        const std::string key = ui->desc.items[ui->section].key;
        press(ui.get(), c.code, c.repeat);
        SCOPED_TRACE(key + " from " + std::to_string(c.start));
        EXPECT_EQ(owner.values[key], c.want);
        // A key that changes nothing, such as Right at 100, must not write to the owner, count as
        // a change or show "Saved".
        EXPECT_EQ(owner.sets, c.want == c.start ? 0 : 1);
        EXPECT_EQ(owner.changes, owner.sets);
        EXPECT_STREQ(ui->status, owner.sets ? "Saved" : "");
    }
    FakeOwner owner;
    owner.values["vsync"] = 2;
    Menu ui = make(owner, items, std::size(items));
    recomp_runtime_ui_open_section(ui.get(), "A");
    RecompRuntimeUiRow row;
    recomp_runtime_ui_view_row(ui.get(), 0, &row);
    // The label is found through the values list: 2 is its fourth entry, so the fourth label
    // shows. A value missing from the list shows "?".
    EXPECT_STREQ(row.value, "VRR");
    owner.values["vsync"] = 7;
    recomp_runtime_ui_view_row(ui.get(), 0, &row);
    EXPECT_STREQ(row.value, "?");
}

TEST(MenuCore, TwoPressConfirmationAndItsExpiry) {
    FakeOwner owner;
    const RecompRuntimeUiItem item = menu_item("quit", "S", kRecompRuntimeUiAction);
    Menu ui = make(owner, &item, 1);
    static const char* kConfirm[] = {"Press again to quit"};
    ui->confirm_texts = new const char* [1] { kConfirm[0] };
    recomp_runtime_ui_open_section(ui.get(), "S");
    // With a confirm text set, the first press only shows that text and the action does not run.
    press(ui.get(), kRecompRuntimeUiInputAccept);
    EXPECT_TRUE(owner.actions.empty());
    EXPECT_STREQ(ui->status, "Press again to quit");
    EXPECT_EQ(ui->status_frames, 180);
    ui->status_frames = 0; // the prompt expired
    // With the prompt gone this counts as a first press again: it shows the prompt anew, and the
    // next fresh press runs the action.
    press(ui.get(), kRecompRuntimeUiInputAccept);
    EXPECT_TRUE(owner.actions.empty());
    press(ui.get(), kRecompRuntimeUiInputAccept, 1); // repeats never run actions
    EXPECT_TRUE(owner.actions.empty());
    press(ui.get(), kRecompRuntimeUiInputAccept);
    ASSERT_EQ(owner.actions.size(), 1u);
    EXPECT_STREQ(ui->status, "Done");
    EXPECT_EQ(ui->status_frames, 90);

    // The owners' confirm compares keys; set_status("") hides the status and the pending item.
    EXPECT_EQ(recomp_runtime_ui_confirm(ui.get(), &item, nullptr), 0);
    EXPECT_STREQ(ui->status, "Press again to confirm");
    // A copy has another address but the same key, and it must still confirm the prompt that the
    // original started.
    const RecompRuntimeUiItem copy = item;
    EXPECT_EQ(recomp_runtime_ui_confirm(ui.get(), &copy, "x"), 1);
    // The confirmation used up the pending item, so the same item has to ask again.
    EXPECT_EQ(recomp_runtime_ui_confirm(ui.get(), &item, "again"), 0);
    recomp_runtime_ui_set_status(ui.get(), "");
    EXPECT_EQ(ui->status_frames, 0);
    EXPECT_EQ(ui->pending_confirm, nullptr);
    recomp_runtime_ui_set_status(ui.get(), std::string(60, 'z').c_str());
    // A longer status is cut: 47 of the 60 characters remain.
    EXPECT_EQ(std::string(ui->status), std::string(47, 'z'));
}

TEST(MenuCore, OpenCloseAndVisibility) {
    FakeOwner owner;
    const RecompRuntimeUiItem items[] = {menu_item("a", "A"), menu_item("b", "B")};
    Menu ui = make(owner, items, std::size(items));
    // While closed, the menu takes none of these three: a fresh press of code 3, a repeat, or a
    // release.
    EXPECT_EQ(recomp_runtime_ui_handle_input(ui.get(), 3, 1, 0), 0);
    EXPECT_EQ(recomp_runtime_ui_handle_input(ui.get(), 0, 1, 1), 0);
    EXPECT_EQ(recomp_runtime_ui_handle_input(ui.get(), 0, 0, 0), 0);
    press(ui.get(), kRecompRuntimeUiInputMenu);
    EXPECT_EQ(recomp_runtime_ui_handle_input(ui.get(), 3, 0, 0), 1); // a release is taken
    press(ui.get(), kRecompRuntimeUiInputDown);
    press(ui.get(), kRecompRuntimeUiInputAccept);
    press(ui.get(), kRecompRuntimeUiInputMenu, 1); // repeats do not close
    EXPECT_EQ(ui->open, 1);
    press(ui.get(), kRecompRuntimeUiInputMenu);
    EXPECT_EQ(ui->open, 0);
    EXPECT_EQ(ui->section, 1u); // survives a close
    // The owner hears of each change once, 1 for opening and 0 for closing; the held menu key adds
    // nothing.
    EXPECT_EQ(owner.visibility, (std::vector<int>{1, 0}));
    recomp_runtime_ui_open(ui.get());
    recomp_runtime_ui_set_backdrop(ui.get(), -1.0f, 2.0f);
    // Both backdrop values are held within 0 to 1, so -1 becomes 0 and 2 becomes 1.
    EXPECT_EQ(ui->dim, 0.0f);
    EXPECT_EQ(ui->opacity, 1.0f);
    ui.reset(); // destroying an open menu reports the close
    EXPECT_EQ(owner.visibility, (std::vector<int>{1, 0, 1, 0}));
}

} // namespace
