// The ImGui renderer without OpenGL: an ImGui context of the test's own with a built font atlas,
// frames fed mouse positions, clicks and keys by hand, and the windows read back through ImGui's
// internals. Covers the two layouts, section previews, "< Back", the stepper, the text box, the
// status countdown at two frame rates and the toast.
#include "menu/runtime_ui_imgui.h"
#include "ui_menu_fixture.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr float kFrame60 = 1.0f / 60.0f;
// Slots in io.KeysDown picked by the tests. SetUp maps ImGui's Enter and Escape onto them through
// io.KeyMap.
constexpr int kEnterKey = 1;
constexpr int kEscapeKey = 2;

// A window (or child window) drawn in the last frame whose name begins with `prefix`.
ImGuiWindow* drawn_window(const std::string& prefix) {
    // ImGui keeps a window object after it stops being drawn, so the name alone is not enough and
    // Active must be checked. A short prefix such as "##recomp-runtime-ui" also matches the
    // children and the toast; the first in ImGui's order is returned.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::string(w->Name).starts_with(prefix)) return w;
    return nullptr;
}

// ImGui names a child window "parent/id_hash", so the closing underscore keeps one id from
// matching a longer one.
ImGuiWindow* child(const char* id) {
    return drawn_window(std::string("##recomp-runtime-ui/") + id + "_");
}

class MenuImGui : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without an ini file no window position is loaded from or saved to disk, so the tests
        // cannot influence one another.
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels builds the font atlas, which NewFrame needs. The pixels themselves
        // are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.KeyMap[ImGuiKey_Enter] = kEnterKey;
        io.KeyMap[ImGuiKey_Escape] = kEscapeKey;
        display(1280, 720);
    }
    // The menu goes before the context. ui_ can be null here, because the status test destroys its
    // own menus.
    void TearDown() override {
        recomp_runtime_ui_destroy(ui_);
        ImGui::DestroyContext(ctx_);
    }

    void display(float w, float h) { ImGui::GetIO().DisplaySize = ImVec2(w, h); }
    // The items and the owner are passed by address, so the caller's array has to last as long as
    // the menu.
    void make(const RecompRuntimeUiItem* items, size_t n, const char* theme = "marrowline") {
        RecompRuntimeUiDesc d = owner_.desc(items, n);
        d.theme = theme;
        d.set_text = set_text;
        d.get_text = get_text;
        ui_ = recomp_runtime_ui_create(&d);
        ASSERT_NE(ui_, nullptr);
    }
    // One frame with the mouse at `mouse` (or away) and the left button held or not.
    void frame(ImVec2 mouse = ImVec2(-FLT_MAX, -FLT_MAX), bool down = false, float dt = kFrame60) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = dt;
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        // NewFrame turns the inputs set above into hover, press and timing state, so they must be
        // in place first. The defaults of -FLT_MAX are ImGui's way of saying there is no mouse.
        ImGui::NewFrame();
        recomp_runtime_ui_render_imgui(ui_);
        ImGui::Render();
    }
    // A full click at `at`: press, then release over the same place.
    void click(ImVec2 at) {
        // The first frame with the button up establishes the hover and makes the next one a fresh
        // press instead of a held button.
        frame(at, false);
        frame(at, true);
        frame(at, false);
    }
    // The centre of the row'th row (row height 44, spacing 8, padding 24) of a child window.
    static ImVec2 row_at(const ImGuiWindow* w, int row, float below_title = 0.0f) {
        // The pitch is the row height plus spacing, 44 + 8. Row 1 without a title is centred 24 +
        // 52 + 22 = 98 below the window's top.
        constexpr float kPad = 24.0f, kRowPitch = 52.0f, kRowHalf = 22.0f;
        return ImVec2(w->Pos.x + w->Size.x * 0.5f, w->Pos.y + kPad + below_title +
                                                       kRowPitch * static_cast<float>(row) +
                                                       kRowHalf);
    }

    // Text commits go into the same list as actions, written as "key=text".
    static int set_text(void* user, const RecompRuntimeUiItem* item, const char* text) {
        FakeOwner::of(user).actions.push_back(std::string(item->key) + "=" + text);
        return 1;
    }
    static int get_text(void*, const RecompRuntimeUiItem*, char* buffer, size_t capacity) {
        std::snprintf(buffer, capacity, "%s", "old");
        return 1;
    }

    ImGuiContext* ctx_ = nullptr;
    FakeOwner owner_;
    RecompRuntimeUi* ui_ = nullptr;
};

TEST_F(MenuImGui, CompactWindowSizesAndColumns) {
    const RecompRuntimeUiItem items[] = {menu_item("a.x", "A"), menu_item("b.x", "B")};
    make(items, 2);
    recomp_runtime_ui_open(ui_);
    // The window is at most 780 x 680 and keeps 24 free on each side. At 1280 x 720 that gives x =
    // (1280 - 780) / 2 = 250 and height 720 - 48 = 672; at 2000 x 1500 both limits apply, so y =
    // (1500 - 680) / 2 = 410. At 552 wide the menu falls back to one column.
    struct Case {
        float w, h;
        ImVec2 pos, size;
        bool two_columns;
    } cases[] = {
        {1280, 720, ImVec2(250, 24), ImVec2(780, 672), true},
        {600, 400, ImVec2(24, 24), ImVec2(552, 352), false},
        {2000, 1500, ImVec2(610, 410), ImVec2(780, 680), true},
    };
    for (const Case& c : cases) {
        display(c.w, c.h);
        // The second frame is the one measured, so nothing carried over from the previous case's
        // display size counts.
        frame();
        frame();
        const ImGuiWindow* w = drawn_window("##recomp-runtime-ui");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Pos.x, c.pos.x) << c.w;
        EXPECT_EQ(w->Pos.y, c.pos.y) << c.w;
        EXPECT_EQ(w->Size.x, c.size.x) << c.w;
        EXPECT_EQ(w->Size.y, c.size.y) << c.w;
        const ImGuiWindow* sections = child("##sections");
        EXPECT_EQ(sections != nullptr, c.two_columns) << c.w;
        if (sections != nullptr) {
            EXPECT_EQ(sections->Size.x, 190.0f);
        }
        EXPECT_EQ(child("##content") != nullptr, !c.two_columns) << c.w;
    }
}

TEST_F(MenuImGui, LargeLayoutFillsTheDisplay) {
    const RecompRuntimeUiItem items[] = {menu_item("a.x", "A")};
    make(items, 1);
    // Written straight into the menu's copy of the description, since make() has no layout
    // parameter.
    ui_->desc.layout = 1;
    recomp_runtime_ui_open(ui_);
    frame();
    const ImGuiWindow* w = drawn_window("##recomp-runtime-ui");
    ASSERT_NE(w, nullptr);
    // Margin 2 x max(0.025 x 720, 20) = 40 on each axis.
    EXPECT_EQ(w->Size.x, 1240.0f);
    EXPECT_EQ(w->Size.y, 680.0f);
    const ImGuiWindow* sections = child("##sections");
    ASSERT_NE(sections, nullptr);
    EXPECT_EQ(sections->Size.x, 280.0f);
}

TEST_F(MenuImGui, HoveringASectionPreviewsItWithoutFocus) {
    const RecompRuntimeUiItem items[] = {menu_item("a.x", "A"), menu_item("b.x", "B")};
    make(items, 2);
    recomp_runtime_ui_open(ui_);
    // Drawn once so that the windows exist and have the positions row_at() works from.
    frame();
    const ImGuiWindow* sections = child("##sections");
    ASSERT_NE(sections, nullptr);
    frame(row_at(sections, 1));
    // The mouse alone moved the selection to "B", while in_section shows that the focus stayed in
    // the section list.
    EXPECT_EQ(ui_->section, 1u);
    EXPECT_EQ(ui_->in_section, 0);
    // A click on the current section changes nothing.
    click(row_at(sections, 1));
    EXPECT_EQ(ui_->section, 1u);
    EXPECT_EQ(ui_->in_section, 0);
}

TEST_F(MenuImGui, SingleColumnClickEntersAndBackReturns) {
    const RecompRuntimeUiItem items[] = {menu_item("a.x", "A"), menu_item("b.x", "B/Deep")};
    make(items, 2);
    // This size gives the one-column layout, where sections and rows share the "##content" window.
    display(600, 400);
    recomp_runtime_ui_open(ui_);
    frame();
    // ImGui reuses the window object from frame to frame, so this pointer still serves after the
    // section is entered.
    const ImGuiWindow* content = child("##content");
    ASSERT_NE(content, nullptr);
    click(row_at(content, 1));
    EXPECT_EQ(ui_->section, 1u);
    // Unlike in the two-column layout, one click both selects the section and enters it.
    EXPECT_EQ(ui_->in_section, 1);
    // The folder row "Deep  >" sits below the "< Back" line and its separator.
    frame();
    // "< Back" is the first widget inside the padding (24).
    click(ImVec2(content->Pos.x + 28.0f, content->Pos.y + 28.0f));
    // Going back leaves the section just visited selected.
    EXPECT_EQ(ui_->in_section, 0);
    EXPECT_EQ(ui_->section, 1u);
}

TEST_F(MenuImGui, StepperButtonsChangeARange) {
    const RecompRuntimeUiItem items[] = {
        menu_item("r.level", "R", kRecompRuntimeUiRange, 0, 10, 2),
    };
    make(items, 1);
    owner_.values["r.level"] = 4;
    recomp_runtime_ui_open(ui_);
    recomp_runtime_ui_enter_section(ui_, 0);
    frame();
    const ImGuiWindow* rows = child("##items");
    ASSERT_NE(rows, nullptr);
    // The "+" button ends metric 1 (8) plus the row's inner edge before the row's right end;
    // each button is 38 wide with a gap of 6.
    const ImGuiWindow* w = rows;
    const float right = w->WorkRect.Max.x;
    // The rows start below a title line: one frame height, 8 of spacing and a separator of 1.
    const ImVec2 row = row_at(w, 0, ImGui::GetFrameHeight() + 8.0f + 1.0f);
    // Half a button is 19, so "+" is centred 8 + 19 = 27 left of the edge and "-" 8 + 38 + 6 + 19
    // = 71 left of it. With step 2 the value goes from 4 to 6, then back through 4 to 2.
    click(ImVec2(right - 8.0f - 19.0f, row.y));
    EXPECT_EQ(owner_.values["r.level"], 6);
    click(ImVec2(right - 8.0f - 38.0f - 6.0f - 19.0f, row.y));
    click(ImVec2(right - 8.0f - 38.0f - 6.0f - 19.0f, row.y));
    EXPECT_EQ(owner_.values["r.level"], 2);
}

TEST_F(MenuImGui, TextBoxCommitsOnEnterAndCancelsOnEscape) {
    RecompRuntimeUiItem text = menu_item("t.name", "T", kRecompRuntimeUiText);
    make(&text, 1);
    recomp_runtime_ui_open(ui_);
    recomp_runtime_ui_enter_section(ui_, 0);
    // On a text row this opens the text box and fills it through get_text, hence "old".
    recomp_runtime_ui_adjust_current(ui_, 1, 1, 0);
    ASSERT_EQ(ui_->text_entry, 1);
    EXPECT_STREQ(ui_->text, "old");
    ImGuiIO& io = ImGui::GetIO();
    frame(); // focus goes to the box
    frame();
    // ImGui drops queued characters at the end of a frame, so they are queued only once the box
    // has the focus.
    io.AddInputCharactersUTF8("new");
    frame();
    io.KeysDown[kEscapeKey] = true;
    frame();
    // KeysDown keeps its state until changed, so the key must be let go or it would still be held
    // in the second round.
    io.KeysDown[kEscapeKey] = false;
    EXPECT_EQ(ui_->text_entry, 0);
    EXPECT_TRUE(owner_.actions.empty());

    recomp_runtime_ui_adjust_current(ui_, 1, 1, 0);
    frame();
    frame();
    io.AddInputCharactersUTF8("new");
    frame();
    io.KeysDown[kEnterKey] = true;
    frame();
    io.KeysDown[kEnterKey] = false;
    frame();
    EXPECT_EQ(ui_->text_entry, 0);
    // The typed text replaces the "old" that was loaded instead of being added to it.
    EXPECT_EQ(owner_.actions, std::vector<std::string>{"t.name=new"});
}

TEST_F(MenuImGui, StatusLastsThreeSecondsAtAnyFrameRate) {
    const RecompRuntimeUiItem items[] = {menu_item("a.x", "A")};
    for (const int fps : {30, 144}) {
        make(items, 1);
        recomp_runtime_ui_open(ui_);
        recomp_runtime_ui_set_status(ui_, "Hello");
        // The countdown is in sixtieths of a second: 3 x 60 = 180. A frame is worth 2 units at 30
        // fps but only about 0.42 at 144 fps, so subtracting a whole number per frame could not
        // pass both rates.
        ASSERT_EQ(ui_->status_frames, 180);
        const float dt = 1.0f / static_cast<float>(fps);
        const int frames = 3 * fps;
        for (int i = 0; i < frames - 1; ++i)
            frame(ImVec2(-FLT_MAX, -FLT_MAX), false, dt);
        EXPECT_NE(ui_->status_frames, 0) << fps;
        frame(ImVec2(-FLT_MAX, -FLT_MAX), false, dt);
        // One frame reaches three seconds, and this one absorbs rounding in the summed frame
        // times.
        frame(ImVec2(-FLT_MAX, -FLT_MAX), false, dt);
        EXPECT_EQ(ui_->status_frames, 0) << fps;
        recomp_runtime_ui_destroy(ui_);
        // Cleared so that TearDown does not destroy the same menu again.
        ui_ = nullptr;
    }
}

TEST_F(MenuImGui, ClosedMenuDrawsOnlyTheToast) {
    const RecompRuntimeUiItem items[] = {menu_item("a.x", "A")};
    make(items, 1);
    frame();
    // Checked before the toast exists, because the toast's name begins with the same prefix.
    EXPECT_EQ(drawn_window("##recomp-runtime-ui"), nullptr);
    recomp_runtime_ui_set_toast(ui_, "Title", "Body");
    frame();
    // ImGui knows how large a window's contents are only after drawing them once, so the position
    // is read after a second frame.
    frame();
    EXPECT_EQ(drawn_window("##recomp-runtime-ui-toast") != nullptr, true);
    EXPECT_EQ(ImGui::GetDrawData()->CmdListsCount > 0, true);
    const ImGuiWindow* toast = drawn_window("##recomp-runtime-ui-toast");
    // Centred at the top, the theme's large spacing (24) below the screen's edge.
    EXPECT_EQ(toast->Pos.y, 24.0f);
    // 640 is half the 1280 display width. The tolerance of 1 allows for rounding to whole pixels.
    EXPECT_NEAR(toast->Pos.x + toast->Size.x * 0.5f, 640.0f, 1.0f);
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        const std::string name = w->Name;
        if (w->Active) {
            // ImGui opens a fallback window named "Debug##Default" of its own, so that name is
            // accepted too.
            EXPECT_TRUE(name.starts_with("##recomp-runtime-ui-toast") || name.starts_with("Debug"))
                << name;
        }
    }
}

TEST_F(MenuImGui, NothingWithoutAMenuContextOrDisplay) {
    const RecompRuntimeUiItem items[] = {menu_item("a.x", "A")};
    make(items, 1);
    recomp_runtime_ui_open(ui_);
    // The menu is open here, so only the zero width can keep it from being drawn.
    display(0, 720);
    frame();
    EXPECT_EQ(drawn_window("##recomp-runtime-ui"), nullptr);
    // Written out because frame() passes ui_, and this call needs a null menu.
    ImGui::NewFrame();
    recomp_runtime_ui_render_imgui(nullptr);
    ImGui::Render();
    // With no current context the renderer has to return before its first ImGui call.
    ImGui::SetCurrentContext(nullptr);
    recomp_runtime_ui_render_imgui(ui_);
    ImGui::SetCurrentContext(ctx_);
}

} // namespace
