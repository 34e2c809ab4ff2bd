// ImGui frames of the test's own (no OpenGL) for the mod pages' tests: a font atlas, the game
// theme, a PS1 model with an accepted disc and the scripted mod provider, one page drawn into a
// window "body", and clicks on recorded items.
#pragma once

#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_texts.h"
#include "menu/launcher_theme.h"
#include "screen_test_imgui.h"
#include "screens/launcher_enhancements.h"
#include "screens/launcher_fonts.h"
#include "screens/launcher_mod_options.h"
#include "screens/launcher_statics.h"
#include "screens/launcher_widgets.h"
#include "scripted_mods.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace mod_pages_test {

inline constexpr float kWide = 1100.0f;
inline constexpr float kHigh = 1900.0f;
// Frames drawn before a click looks up its item; at 1/60 s each, four of them advance ImGui's
// clock by about 67 ms.
inline constexpr int kSettleFrames = 4;
inline constexpr int32_t kAcceptedDisc = 1;

using PageDraw = void (*)(LauncherModel*, const LauncherTheme*);

// A test calls load() when the page needs mods, may point page at another draw function, then
// draws with frame() or click(). The queries find(), has_text() and has_window() read what the
// text recorder holds, so a frame has to be drawn first.
class ModPageFrames : public testing::Test {
  protected:
    void SetUp() override {
        screen_test_imgui_start(&theme);
        rui::mr_enhancements_reset();
        rui::mod_option_widgets_reset();
        RecompLauncherCGameInfo g{};
        g.console_name = "PLAYSTATION";
        g.title = "Fenwarp Demo";
        m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &g, nullptr);
        // Mods are switched only for an accepted disc.
        m->rom_set = 1;
        std::snprintf(m->rom_path, sizeof m->rom_path, "%s", "game.cue");
        m->disc_verdict = kAcceptedDisc;
    }
    void TearDown() override {
        launcher_i18n_set_language(nullptr);
        screen_test_imgui_stop();
    }
    // A failed assertion returns from load() only, not from the calling test, and then the model's
    // provider stays unset.
    void load(const std::string& script) {
        std::string error;
        ASSERT_TRUE(scripted_mods::load_text(script, &error)) << error;
        scripted_mods::set_print(false);
        table = RecompLauncherCModProvider{};
        scripted_mods::fill(&table);
        // The model keeps the address of the fixture's own table, so a second load() refills the
        // same table in place.
        m->mod_provider = &table;
    }
    void frame() {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(kWide, kHigh);
        // A fixed step keeps ImGui's timing independent of how fast the test machine runs.
        io.DeltaTime = 1.0f / 60.0f;
        rui::text_recorder_begin_frame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kWide, kHigh));
        ImGui::Begin("body", nullptr, ImGuiWindowFlags_NoDecoration);
        page(m.get(), &theme);
        ImGui::End();
        ImGui::Render();
    }
    // Matches only texts recorded as items, by exact label; an empty window name accepts any
    // window, and the first match wins. Returns null when nothing matches.
    const rui::RecordedText* find(const std::string& label, const std::string& window = "") const {
        for (const rui::RecordedText& t : rui::text_recorder_texts())
            if (t.item && t.text == label && (window.empty() || t.window == window)) return &t;
        return nullptr;
    }
    // Unlike find(), this also counts texts that are not items.
    bool has_text(const std::string& text) const {
        const auto& all = rui::text_recorder_texts();
        return std::any_of(all.begin(), all.end(),
                           [&](const rui::RecordedText& t) { return t.text == text; });
    }
    bool has_window(const std::string& name) const {
        const auto windows = rui::text_recorder_windows();
        return std::any_of(windows.begin(), windows.end(),
                           [&](const rui::RecordedWindow& w) { return w.name == name; });
    }
    void click(const std::string& label, const std::string& window = "") {
        for (int i = 0; i < kSettleFrames; ++i)
            frame();
        const rui::RecordedText* item = find(label, window);
        ASSERT_NE(item, nullptr) << label;
        // The centre is worked out before the click draws further frames, so item is not read
        // again after them.
        screen_test_click_at(screen_test_centre(*item), ImVec2(-100, -100), [&] { frame(); });
        // One more frame, so that the queries see the page as drawn after the click.
        frame();
    }

    LauncherTheme theme{};
    std::unique_ptr<LauncherModel> m;
    RecompLauncherCModProvider table{};
    PageDraw page = draw_enhancements;
};

} // namespace mod_pages_test
