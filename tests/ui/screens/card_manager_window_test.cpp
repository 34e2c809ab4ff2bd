// The memory-card manager in ImGui frames of the test's own (no OpenGL), over the card service and
// card files in a temporary folder: the pane layout at two widths, a drag of a save between the
// panes, a drop refused on a card with structure errors, and the opening rules.
#include "launcher/launcher_model.h"
#include "menu/launcher_theme.h"
#include "psx/sio/card_service.h"
#include "screen_test_imgui.h"
#include "screens/card_manager_window.h"
#include "screens/card_operations.h"
#include "screens/card_views.h"
#include "screens/launcher_fonts.h"
#include "screens/launcher_statics.h"
#include "screens/launcher_widgets.h"
#include "sio/card_images.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace card_images;
using fenwarp_test::TempDir;
using fenwarp_test::write_bytes;

constexpr float kHigh = 880.0f;

class CardManagerWindow : public testing::Test {
  protected:
    // The card files must exist before the model and the manager are given their paths. Slot 0
    // gets the card with saves and slot 1 an empty formatted one, so the tests know which pane
    // shows what.
    void SetUp() override {
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        write_bytes(dir_ / "a.mcd", card_a());
        write_bytes(dir_ / "b.mcd", formatted());
        screen_test_imgui_start(&theme_);
        RecompLauncherCGameInfo g{};
        g.console_name = "PLAYSTATION";
        g.card_api = card_service_table(dir_.path());
        RecompLauncherCSettings settings{};
        std::snprintf(settings.memcard_path[0], kLauncherPathBytes, "%s", (dir_ / "a.mcd").c_str());
        std::snprintf(settings.memcard_path[1], kLauncherPathBytes, "%s", (dir_ / "b.mcd").c_str());
        m_ = std::make_unique<LauncherModel>();
        launcher_model_init(m_.get(), &settings, &g, nullptr);
    }
    // The manager's state lives in a namespace, not in the fixture, so without shutdown it would
    // carry over into the next test. It also runs after tests that have already shut the manager
    // down. The old working directory is restored before dir_ is destroyed.
    void TearDown() override {
        card_manager_ui::shutdown();
        screen_test_imgui_stop();
        std::filesystem::current_path(old_cwd_);
    }

    // The recorder is reset before anything is drawn, so named() and items() describe the latest
    // frame only. The fixed time step keeps ImGui's timing independent of the machine's speed.
    // While the manager is closed the frame is still run, but without its window.
    void frame() {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(width_, kHigh);
        io.DeltaTime = 1.0f / 60.0f;
        rui::text_recorder_begin_frame();
        ImGui::NewFrame();
        if (card_manager_ui::open) card_manager_ui::draw_window(m_.get(), &theme_);
        ImGui::Render();
        windows_ = rui::text_recorder_windows();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            frame();
    }

    // Windows come back in the order they were recorded; for the panes, index 0 is the left card
    // and index 1 the right one.
    std::vector<rui::RecordedWindow> named(const std::string& name) const {
        std::vector<rui::RecordedWindow> out;
        for (const rui::RecordedWindow& w : windows_)
            if (w.name == name) out.push_back(w);
        return out;
    }
    // The recorded items labelled `label` in windows named `window`, in drawing order.
    std::vector<rui::RecordedText> items(const std::string& label,
                                         const std::string& window) const {
        std::vector<rui::RecordedText> out;
        // The item flag leaves out plain text that happens to read the same as the label.
        for (const rui::RecordedText& t : rui::text_recorder_texts())
            if (t.item && t.text == label && t.window == window) out.push_back(t);
        return out;
    }
    static ImVec2 centre(ImVec2 min, ImVec2 max) {
        return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
    }

    // Presses at `from`, moves to `to` in three steps and releases there.
    void drag(ImVec2 from, ImVec2 to) {
        ImGuiIO& io = ImGui::GetIO();
        // ImGui works on changes between frames, so each change of the pointer or button gets a
        // frame of its own. The pointer first rests on the source with the button up, so that the
        // press lands on an item already under it.
        io.MousePos = from;
        frame();
        io.MouseDown[0] = true;
        frame();
        // A drag starts only once the pointer has moved past ImGui's threshold with the button
        // held. Step k = 3 lands exactly on the target while the button is still down, because
        // ImGui delivers a payload only to a target that accepted it in the frame before the
        // release.
        for (int k = 1; k <= 3; ++k) {
            io.MousePos =
                ImVec2(from.x + (to.x - from.x) * k / 3, from.y + (to.y - from.y) * k / 3);
            frame();
        }
        io.MouseDown[0] = false;
        frames(2);
        // Parking the pointer near the bottom left corner of the 1100 x 880 display keeps later
        // frames from hovering over the drop target.
        io.MousePos = ImVec2(5, 875);
    }

    // Members are destroyed in reverse order, so the folder outlives the model that refers to
    // files in it.
    TempDir dir_{"card_window"};
    std::filesystem::path old_cwd_;
    LauncherTheme theme_{};
    std::unique_ptr<LauncherModel> m_;
    std::vector<rui::RecordedWindow> windows_;
    float width_ = 1100.0f;
};

TEST_F(CardManagerWindow, PanesFollowTheWidthAndTheirButtonRows) {
    ASSERT_TRUE(card_manager_ui::open_manager(m_.get()));
    frames(3);
    auto panes = named("card_pane");
    auto bodies = named("card_body");
    ASSERT_EQ(panes.size(), 2u);
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(panes[0].size.x, 506);
    EXPECT_EQ(panes[1].pos.x, 558);
    // The space outside the body is 96 pixels plus 42 for each button row: 180 at this width, and
    // 222 once the narrower panes push the buttons onto a third row.
    EXPECT_EQ(panes[0].size.y - bodies[0].size.y, 96 + 2 * 42) << "two rows of action buttons";
    // Each card has 15 blocks, so the two panes together show 30.
    EXPECT_EQ(items("##block", "card_body").size(), 30u);

    // The two frames after the shutdown draw no manager, so the layout at width 700 comes from a
    // new opening and not from a resized window.
    card_manager_ui::shutdown();
    frames(2);
    width_ = 700.0f;
    ASSERT_TRUE(card_manager_ui::open_manager(m_.get()));
    frames(3);
    panes = named("card_pane");
    bodies = named("card_body");
    ASSERT_EQ(panes.size(), 2u);
    EXPECT_EQ(panes[0].size.x, 315);
    EXPECT_EQ(panes[0].size.y - bodies[0].size.y, 96 + 3 * 42) << "three rows of action buttons";
    EXPECT_EQ(named("cards_canvas")[0].size.y - panes[0].size.y, 28);
}

TEST_F(CardManagerWindow, DragCopiesASaveAndADamagedCardRefusesTheDrop) {
    ASSERT_TRUE(card_manager_ui::open_manager(m_.get()));
    frames(3);
    const auto rows = items("##save", "saves");
    // Both rows belong to the left card, as the right one starts out empty.
    ASSERT_EQ(rows.size(), 2u);
    const ImVec2 from(rows[0].min.x + 20, (rows[0].min.y + rows[0].max.y) / 2);
    const ImVec2 to = centre(named("card_body")[1].pos,
                             ImVec2(named("card_body")[1].pos.x + named("card_body")[1].size.x,
                                    named("card_body")[1].pos.y + named("card_body")[1].size.y));
    drag(from, to);
    EXPECT_EQ(card_manager_ui::notice,
              "Save copied to the other card draft. Use Save Card to write it.");
    // The copy changes only the draft in memory, which is why the card is marked dirty and the
    // notice asks for a save.
    EXPECT_TRUE(card_manager_ui::cards[1].dirty);
    EXPECT_EQ(card_manager_ui::cards[1].card.saves.size(), 1u);

    // A card with structure errors takes no drop.
    Bytes broken = formatted();
    entry(broken, 5)[0] = 0x77;
    set_check(entry(broken, 5));
    write_bytes(dir_ / "x.mcd", broken);
    // Loading succeeds in spite of the structure errors, and it replaces the draft that received
    // the first save. The count of 0 at the end therefore shows that the second drop added
    // nothing.
    ASSERT_TRUE(card_manager_ui::load(1, dir_ / "x.mcd"));
    // The first drag's message would otherwise still be there; a refused drop sets no message of
    // its own.
    card_manager_ui::notice.clear();
    frames(2);
    drag(from, to);
    EXPECT_EQ(card_manager_ui::notice, "");
    EXPECT_EQ(card_manager_ui::cards[1].card.saves.size(), 0u);
}

TEST(CardManagerIcons, FramesFollowTheirPeriod) {
    struct Case {
        size_t frames;
        double seconds;
        size_t shown;
    };
    // Two frames change somewhere between 0.31 and 0.33 s, three frames between 0.21 and 0.23 s,
    // so the period depends on the frame count. At 0.65 and 0.67 s the index has wrapped to 0.
    // With no frames the answer is 0 too, so the count must not be used as a divisor unchecked.
    const Case cases[] = {
        {0, 5.0, 0},  {1, 0.0, 0},  {1, 7.3, 0},  {2, 0.31, 0}, {2, 0.33, 1},
        {2, 0.65, 0}, {3, 0.21, 0}, {3, 0.23, 1}, {3, 0.45, 2}, {3, 0.67, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(card_manager_ui::icon_frame(c.frames, c.seconds), c.shown)
            << c.frames << " frames at " << c.seconds << " s";
}

TEST_F(CardManagerWindow, OpeningRules) {
    m_->opened_in_game = 1;
    EXPECT_FALSE(card_manager_ui::open_manager(m_.get()));
    m_->opened_in_game = 0;
    // The real table is put back further down, before `other` goes out of scope, so the model does
    // not keep a pointer to a local.
    const void* table = m_->card_api;
    RecompLauncherCCardApi other = *card_service_table(dir_.path());
    other.version = 2;
    m_->card_api = &other;
    EXPECT_FALSE(card_manager_ui::open_manager(m_.get())) << "only a table of version 1";
    other.version = 1;
    // A lambda without captures converts to a plain function pointer. Returning null imitates a
    // service that cannot be created, which must leave a notice as well as fail.
    other.open = [] { return static_cast<void*>(nullptr); };
    EXPECT_FALSE(card_manager_ui::open_manager(m_.get()));
    EXPECT_EQ(card_manager_ui::notice, "Cannot create card service");
    m_->card_api = table;
    std::snprintf(m_->settings.memcard_path[1], kLauncherPathBytes, "%s",
                  (dir_ / "missing.mcd").c_str());
    ASSERT_TRUE(card_manager_ui::open_manager(m_.get()));
    EXPECT_TRUE(card_manager_ui::cards[0].present);
    // A configured card that does not exist yet is a new empty card; nothing is written.
    EXPECT_TRUE(card_manager_ui::cards[1].present);
    EXPECT_EQ(card_manager_ui::cards[1].path, dir_ / "missing.mcd");
    EXPECT_EQ(card_manager_ui::cards[1].error, "");
    EXPECT_EQ(card_manager_ui::cards[1].card.free_blocks, 15);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing.mcd"));
    card_manager_ui::shutdown();
    // Any other reason a configured card cannot be read stays an error.
    std::snprintf(m_->settings.memcard_path[1], kLauncherPathBytes, "%s", dir_.path().c_str());
    // The configured path is now the folder itself: it exists, so it is no new card, yet it cannot
    // be read as one. The manager opens all the same and keeps the error with that card.
    ASSERT_TRUE(card_manager_ui::open_manager(m_.get()));
    EXPECT_FALSE(card_manager_ui::cards[1].present);
    // Only the beginning of the message is compared; whatever follows the path is left open.
    EXPECT_EQ(card_manager_ui::cards[1].error.rfind("Cannot read " + dir_.path().string(), 0), 0u)
        << card_manager_ui::cards[1].error;
    frames(2);
    EXPECT_FALSE(items("Open Card", "card_body").empty());
    card_manager_ui::shutdown();
    EXPECT_FALSE(card_manager_ui::open);
    EXPECT_EQ(card_manager_ui::api, nullptr);
    EXPECT_TRUE(card_manager_ui::cards[0].path.empty());
}

} // namespace
