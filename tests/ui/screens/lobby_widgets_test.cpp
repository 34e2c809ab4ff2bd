// The live emoji conversion of text fields: a flag typed into a field becomes its sprite character
// with the cursor behind the same text, and converted or plain text stays as it is. The country
// flag: a sprite from the sheet, "[XY]" without one, nothing for a code that is not two letters.
#include "menu/launcher_theme.h"
#include "screens/launcher_emoji.h"
#include "screens/launcher_statics.h"
#include "screens/launcher_widgets.h"
#include "screens/lobby_emoji.h"
#include "screens/lobby_widgets.h"

#include "flag_sheet.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string kFlagUs = "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8";
const std::string kSprite0 = "\xEE\x80\x80";
constexpr int32_t kPixels = 18;

class LobbyWidgets : public testing::Test {
  protected:
    void SetUp() override {
        ImGui::CreateContext();
        rui::emoji_reset_for_test();
        rui::emoji_sprites_reset_for_test();
        fenwarp_test::Sheet sheet(2, 2);
        sheet.set('U', 'S', 0, 0, 1, 2, 3, 255);
        ASSERT_EQ(recomp_emoji_flags_load(sheet.write(dir.path() / "flags.png").c_str()), 1);
        rui::emoji_set_pixel_size_for_test(kPixels);
    }
    void TearDown() override {
        rui::emoji_reset_for_test();
        rui::emoji_sprites_reset_for_test();
        ImGui::DestroyContext();
    }

    // Runs the callback over `text` in a field of `size` bytes with the cursor at `cursor`;
    // answers the field's text and sets `cursor` to where the callback left it.
    static std::string edit(const std::string& text, int size, int* cursor) {
        std::string buffer(static_cast<size_t>(size), '\0');
        std::memcpy(buffer.data(), text.data(), text.size());
        ImGuiInputTextCallbackData data{};
        data.EventFlag = ImGuiInputTextFlags_CallbackEdit;
        data.Buf = buffer.data();
        data.BufSize = size;
        data.BufTextLen = static_cast<int>(text.size());
        data.CursorPos = *cursor;
        data.SelectionStart = data.SelectionEnd = *cursor;
        EXPECT_EQ(emoji_input_callback(&data), 0);
        *cursor = data.CursorPos;
        EXPECT_EQ(data.SelectionStart, data.CursorPos);
        EXPECT_EQ(data.SelectionEnd, data.CursorPos);
        return buffer.c_str();
    }

    fenwarp_test::TempDir dir{"lobby_widgets"};
};

TEST_F(LobbyWidgets, ConvertsAndKeepsTheCursorBehindTheSameText) {
    const std::string typed = "a" + kFlagUs + "bc";
    const struct {
        int cursor;
        int expected_cursor;
    } cases[] = {
        {0, 0},  {1, 1}, {9, 4}, // right after the flag: right after its character
        {10, 5},                 // after "b"
        {11, 6},                 // the end
        {99, 6},                 // past the end: clamped to the text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cursor);
        int cursor = c.cursor;
        EXPECT_EQ(edit(typed, 64, &cursor), "a" + kSprite0 + "bc");
        EXPECT_EQ(cursor, c.expected_cursor);
    }
}

TEST_F(LobbyWidgets, LeavesFieldsAlone) {
    int cursor = 2;
    EXPECT_EQ(edit("ab", 64, &cursor), "ab");
    EXPECT_EQ(cursor, 2);
    // Already converted text converts to itself.
    edit(kFlagUs, 64, &cursor);
    cursor = 3;
    EXPECT_EQ(edit(kSprite0 + "x", 64, &cursor), kSprite0 + "x");
    EXPECT_EQ(cursor, 3);
    // The smallest field that holds the typed flag also holds its character.
    cursor = 8;
    EXPECT_EQ(edit(kFlagUs, 9, &cursor), kSprite0);
    EXPECT_EQ(cursor, 3);
    // With the conversion off nothing changes.
    rui::emoji_set_pixel_size_for_test(0);
    cursor = 0;
    EXPECT_EQ(edit("x" + kFlagUs, 64, &cursor), "x" + kFlagUs);
    EXPECT_EQ(emoji_input_callback(nullptr), 0);
}

// The texts one frame records for each code drawn as a flag.
std::vector<std::string> flag_texts(const std::vector<const char*>& codes) {
    LauncherTheme theme{};
    launcher_theme_by_name(&theme, "marrowline");
    rui::g_th = &theme;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(640, 480);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    rui::text_recorder_enable(true);
    rui::text_recorder_begin_frame();
    ImGui::NewFrame();
    ImGui::Begin("flags");
    for (const char* code : codes)
        np_draw_country_flag(code);
    ImGui::End();
    ImGui::Render();
    std::vector<std::string> texts;
    for (const rui::RecordedText& t : rui::text_recorder_texts())
        texts.push_back(t.text);
    rui::text_recorder_enable(false);
    rui::g_th = nullptr;
    return texts;
}

TEST_F(LobbyWidgets, CountryFlags) {
    const std::vector<std::string> texts =
        flag_texts({"US", "us", "de", "U1", "USA", "", nullptr, "%s"});
    EXPECT_EQ(texts, (std::vector<std::string>{kSprite0, kSprite0, "[DE]"}));
}

} // namespace
