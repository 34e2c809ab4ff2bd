// Controller pak cards in ImGui frames of the test's own (no OpenGL): cards per row by width, the
// first four ports only, the card's texts and buttons, and the pak-kind picker.
#include "launcher/launcher_media.h"
#include "launcher/launcher_model.h"
#include "menu/launcher_theme.h"
#include "screen_test_imgui.h"
#include "screens/launcher_fonts.h"
#include "screens/launcher_pak_cards.h"
#include "screens/launcher_statics.h"
#include "screens/launcher_widgets.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kHigh = 880.0f;
constexpr int kSettleFrames = 3;

// A global because the inspector is a plain function pointer and cannot carry the fixture with it.
int g_inspects = 0;

// Ignores both path arguments and opens no file, so the cartridge paths in these tests need not
// exist. Returning 1 reports that the summary was filled in.
int32_t fake_inspect(const char*, const char*, void* info) {
    ++g_inspects;
    auto* out = static_cast<LauncherPakInfo*>(info);
    std::snprintf(out->name, sizeof(out->name), "TEST CART");
    std::snprintf(out->save_owner, sizeof(out->save_owner), "ANN");
    out->kind = 2;
    return 1;
}

class PakCards : public testing::Test {
  protected:
    void SetUp() override {
        screen_test_imgui_start(&theme);
        RecompLauncherCGameInfo g{};
        g.console_name = "NINTENDO 64";
        g.player_count = 4;
        // One more than the four ports the model is expected to offer, so that the limit is put to
        // the test.
        g.pak_port_count = 5;
        g.offer_transfer_pak = 1;
        g.pak_rom_inspect = fake_inspect;
        RecompLauncherCSettings s{};
        // Only port 0 gets a cartridge; the zeroed settings leave the other paths empty.
        std::snprintf(s.pak_rom_path[0], sizeof(s.pak_rom_path[0]), "/carts/zelda.gb");
        for (int32_t& on : s.pak_enabled)
            on = 1;
        // Reset before the model is built, so an inspection made during launcher_model_init would
        // count too.
        g_inspects = 0;
        m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), &s, &g, nullptr);
    }
    void TearDown() override { screen_test_imgui_stop(); }

    // One frame whose content region is `avail` wide, drawing `body` in it.
    void frame(float avail, const std::function<void()>& body) {
        ImGuiIO& io = ImGui::GetIO();
        // The padding is added on both sides below, and NoDecoration keeps out a scrollbar, so the
        // body really gets `avail` to lay out in.
        const float pad = ImGui::GetStyle().WindowPadding.x;
        io.DisplaySize = ImVec2(avail + 2 * pad + 100, kHigh);
        // ImGui requires a positive time step once the first frame has passed.
        io.DeltaTime = 1.0f / 60.0f;
        rui::text_recorder_begin_frame();
        ImGui::NewFrame();
        // Position and size apply to the next Begin, so both must be set before it.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(avail + 2 * pad, kHigh));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        ImGui::Render();
        windows = rui::text_recorder_windows();
    }

    void panel(float avail) {
        frame(avail, [&] { panel_tpak_draw(m.get(), &theme); });
    }

    // Nested fitted children take their heights from the frames before: three frames settle them.
    void settle(float avail) {
        for (int i = 0; i < kSettleFrames; ++i)
            panel(avail);
    }

    // Window and text must both match exactly. Use the pointer before the next frame, which
    // restarts the recorder.
    const rui::RecordedText* find(const std::string& window, const std::string& text) const {
        for (const rui::RecordedText& t : rui::text_recorder_texts())
            if (t.window == window && t.text == text) return &t;
        return nullptr;
    }

    // Keeps the recorded order, so comparing the whole list also catches an extra, missing or
    // moved text.
    std::vector<std::string> texts_of(const std::string& window) const {
        std::vector<std::string> out;
        for (const rui::RecordedText& t : rui::text_recorder_texts())
            if (t.window == window) out.push_back(t.text);
        return out;
    }

    // The pointer leads into `windows`, which the next frame() replaces.
    const rui::RecordedWindow* window(const std::string& name) const {
        const auto it = std::find_if(windows.begin(), windows.end(),
                                     [&](const rui::RecordedWindow& w) { return w.name == name; });
        return it == windows.end() ? nullptr : &*it;
    }

    LauncherTheme theme{};
    std::unique_ptr<LauncherModel> m;
    std::vector<rui::RecordedWindow> windows;
};

TEST_F(PakCards, CardsPerRowFollowTheWidthAndOnlyFourPortsShow) {
    ASSERT_EQ(launcher_model_pak_ports(m.get()), 4);
    const float gap = theme.space_md;
    const struct {
        float avail;
        int columns;
    } cases[] = {{299.0f, 1}, {616.0f, 2}, {1300.0f, 4}};
    for (const auto& c : cases) {
        settle(c.avail);
        // The gaps between the columns come off before the width is shared: four columns at 1300
        // leave (1300 - 3 * gap) / 4 for each card.
        const float width = c.columns == 1 ? c.avail
                                           : (c.avail - static_cast<float>(c.columns - 1) * gap) /
                                                 static_cast<float>(c.columns);
        const rui::RecordedWindow* first = window("pk0");
        ASSERT_NE(first, nullptr) << c.avail;
        for (int port = 0; port < 4; ++port) {
            const rui::RecordedWindow* card = window("pk" + std::to_string(port));
            const rui::RecordedWindow* inner = window("pak" + std::to_string(port));
            ASSERT_NE(card, nullptr) << c.avail << " port " << port;
            ASSERT_NE(inner, nullptr) << c.avail << " port " << port;
            EXPECT_FLOAT_EQ(card->size.x, width) << c.avail;
            EXPECT_FLOAT_EQ(inner->size.x, width) << c.avail;
            // With two columns, port 3 falls in column 1 and its row starts at port 2.
            const int column = port % c.columns;
            EXPECT_FLOAT_EQ(card->pos.x, first->pos.x + static_cast<float>(column) * (width + gap))
                << c.avail << " port " << port;
            const rui::RecordedWindow* row_start = window("pk" + std::to_string(port - column));
            // The first card of a later row is measured from the card directly above it, so port 2
            // of two columns is placed from port 0: its bottom edge, the gap and two item
            // spacings. Port 0 takes the other branch and is compared with itself.
            if (column == 0 && port > 0) {
                EXPECT_FLOAT_EQ(card->pos.y,
                                window("pk" + std::to_string(port - c.columns))->pos.y +
                                    window("pk" + std::to_string(port - c.columns))->size.y + gap +
                                    ImGui::GetStyle().ItemSpacing.y * 2)
                    << c.avail;
            } else {
                EXPECT_FLOAT_EQ(card->pos.y, row_start->pos.y) << c.avail;
            }
        }
        EXPECT_EQ(window("pk4"), nullptr);
    }
}

TEST_F(PakCards, CardShowsTheCartridgeOrAnEmptyPak) {
    settle(616.0f);
    const std::vector<std::string> full = {
        "PLAYER 1 - TRANSFER PAK",   "TEST CART",      "ANN",
        "Change cartridge...",       "Remove",         "Battery save",
        "Default (runtime chooses)", "Browse save...", "Use default"};
    EXPECT_EQ(texts_of("pak0"), full);
    const std::vector<std::string> empty = {"PLAYER 2 - TRANSFER PAK", "Empty", "No cartridge",
                                            "Insert cartridge..."};
    EXPECT_EQ(texts_of("pak1"), empty);
    // Three frames were drawn with one inspection, so the summary is kept between frames. The
    // later count relies on this number.
    ASSERT_EQ(g_inspects, 1);

    // A cartridge taken out leaves the card with an empty transfer pak, without asking the
    // inspector again.
    launcher_model_clear_tpak(m.get(), 0);
    // Clearing the cartridge also switched the transfer pak off, so it is switched on again;
    // otherwise no card would be drawn.
    launcher_model_toggle_tpak(m.get(), 0);
    settle(616.0f);
    std::vector<std::string> removed = empty;
    removed[0] = "PLAYER 1 - TRANSFER PAK";
    EXPECT_EQ(texts_of("pak0"), removed);
    EXPECT_EQ(g_inspects, 1);

    // The file name stands in for a summary the inspector did not give.
    launcher_model_set_tpak_rom(m.get(), 0, "/carts/other.gbc");
    // The inspector here always succeeds, so the flag is cleared by hand to get a cartridge
    // without a summary.
    m->pak_valid[0] = 0;
    panel(616.0f);
    EXPECT_NE(find("pak0", "other.gbc"), nullptr);
    EXPECT_NE(find("pak0", "No save data"), nullptr);
}

TEST_F(PakCards, KindPickerTogglesOnlyOnAChange) {
    const auto picker = [&] { pak_kind_picker(m.get(), 1, 200.0f); };
    frame(400.0f, picker);
    const rui::RecordedText* combo = find("host", "Transfer Pak");
    ASSERT_NE(combo, nullptr);
    EXPECT_TRUE(launcher_model_tpak_enabled(m.get(), 1));
    launcher_model_toggle_tpak(m.get(), 1);
    frame(400.0f, picker);
    EXPECT_NE(find("host", "None"), nullptr);
    // Drawing the picker again must not switch the pak back: the state stays as the toggle left
    // it.
    EXPECT_FALSE(launcher_model_tpak_enabled(m.get(), 1));
    // Without a transfer pak the card draws nothing.
    frame(400.0f, [&] { draw_pak_card(m.get(), theme, 1, 300.0f); });
    EXPECT_EQ(window("pk1"), nullptr);
}

} // namespace
