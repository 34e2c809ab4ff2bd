// The netplay screens over the scripted fake back end, without a window: the lobby snapshot's
// seats, sizes and lists, the files the lobby's mods still need, the chat text sent, and ImGui
// frames fed by hand for the lobby page, the seat swap, the game image prompt, the match offer and
// the host and name dialogs.
#include "fake_mods.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_netplay_callbacks.h"
#include "lobby/lobby_moderation.h"
#include "menu/launcher_theme.h"
#include "screen_test_imgui.h"
#include "screens/launcher_fonts.h"
#include "screens/launcher_layout.h"
#include "screens/launcher_statics.h"
#include "screens/launcher_widgets.h"
#include "screens/lobby_page.h"
#include "screens/lobby_widgets.h"
#include "screens/lobby_windows.h"
#include "screens/netplay_browser.h"
#include "screens/netplay_dialogs.h"
#include "support/test_support_files.h"
#include "ui/lobby/fake_netplay.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using fenwarp_test::TempDir;

constexpr int kWide = 1100;
constexpr int kHigh = 880;

// Time as the lobby windows see it. It moves only when a test adds to it, never with the frames
// drawn, so a wait of 30 seconds takes one addition.
double g_now = 100.0;
double test_clock() {
    return g_now;
}

// Tests call back_end first, since it creates the model, then adjust the model, draw frames, and
// read the texts and windows recorded by the last frame. Clicks aim at items recorded there, so at
// least one frame must come before a click.
class LobbyScreens : public testing::Test {
  protected:
    // ImGui has to be running before the display size can be set. The clock goes back to 100 for
    // each test, whatever an earlier one added.
    void SetUp() override {
        screen_test_imgui_start(&theme);
        ImGui::GetIO().DisplaySize = ImVec2(kWide, kHigh);
        rui::lobby_windows_reset_for_test();
        rui::netplay_browser_reset_for_test();
        rui::netplay_dialogs_reset_for_test();
        g_now = 100.0;
        rui::lobby_windows_set_clock_for_test(test_clock);
    }
    void TearDown() override {
        rui::lobby_windows_set_clock_for_test(nullptr);
        screen_test_imgui_stop();
    }

    // A model whose back end is the fake with the script's lines.
    void back_end(const std::vector<std::string>& lines) {
        // The script goes through a real file because the fake loads its answers from a path. The
        // inner block closes the stream, so all lines are on disk before load reads them.
        const std::string path = (dir.path() / "fake").string();
        {
            std::ofstream out(path);
            for (const std::string& line : lines)
                out << line << "\n";
        }
        std::string error;
        // ASSERT_TRUE leaves only this helper when it fails, and the calling test carries on. A
        // script that does not load in the first call therefore leaves the model null.
        ASSERT_TRUE(fake_netplay::load(path, &error)) << error;
        // The table is zeroed before it is filled, so nothing a test put in it for an earlier case
        // is carried over.
        net = RecompLauncherCNetplayCallbacks{};
        fake_netplay::fill(&net);
        RecompLauncherCGameInfo g{};
        g.console_name = "PLAYSTATION";
        g.title = "Fenwarp Demo";
        g.player_count = 2;
        // The table is a fixture member, not a local, so it outlives this call. A slot replaced
        // after back_end returns is still seen by later frames, which
        // BlockListIsSentOncePerConnection relies on.
        g.netplay = &net;
        g.netplay_enabled = 1;
        // Each call makes a fresh model. Tests that loop over cases must therefore set their model
        // fields after back_end, not before.
        m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &g, nullptr);
        std::strcpy(m->nickname_display, "Ann");
    }

    // A verified disc image: the player can launch and the disc is fit for netplay.
    void good_disc() {
        // Only the model's fields are set, and no game.cue is created. A test can make the image
        // missing again by clearing rom_set alone.
        m->rom_set = 1;
        std::strcpy(m->rom_path, "game.cue");
        std::strcpy(m->rom_size_text, "1.00 MB");
        m->disc_verdict = 1;
        m->disc_content_ok = 1;
        std::strcpy(m->disc_title, "Test Disc");
    }

    LobbySnapshot snapshot() {
        LobbySnapshot s;
        np_lobby_snapshot(m.get(), &s);
        return s;
    }

    // One frame drawing `draw` in a full-size window, or the launcher's whole screen.
    void frame(const std::function<void()>& draw = nullptr) {
        // A fixed step of one sixtieth of a second keeps ImGui's own timing the same on each run.
        // It is separate from g_now, which a frame does not advance.
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        // Recording starts afresh with each frame, so find and shows answer for the last frame
        // only. A text that has gone away is then reported as absent.
        rui::text_recorder_begin_frame();
        ImGui::NewFrame();
        if (draw) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(io.DisplaySize);
            ImGui::Begin("##test");
            draw();
            ImGui::End();
        } else {
            rui::draw_ui(m.get(), &theme, kWide, 0);
        }
        ImGui::Render();
        // Copied after Render, so the list describes the finished frame and stays put until the
        // next one.
        windows = rui::text_recorder_windows();
    }

    // The item comes from the last frame drawn, and its centre is worked out before the click
    // draws new frames. The point (5, 875) is near the lower left corner of the 1100 by 880
    // display, away from the centre of the controls. The same draw function has to be passed as
    // for the earlier frame, or the item will not be there to click.
    void click(const std::string& label, const std::function<void()>& draw = nullptr) {
        const rui::RecordedText* item = find(label);
        ASSERT_NE(item, nullptr) << label;
        screen_test_click_at(screen_test_centre(*item), ImVec2(5, 875), [&] { frame(draw); });
    }

    // The n-th recorded item of that label (0 the first).
    const rui::RecordedText* find_nth(const std::string& label, size_t n) const {
        // The count goes down only for matching items, because && stops early for the rest. With n
        // = 1 the first match sees 1 and lowers it to 0, and the second match sees 0 and is
        // returned.
        for (const rui::RecordedText& t : rui::text_recorder_texts())
            if (t.item && t.text == label && n-- == 0) return &t;
        return nullptr;
    }

    // Drags the handle of seat row `from` onto the row of `to`, a few frames each step.
    void drag_seat(size_t from, size_t to, const std::function<void()>& draw) {
        // Rows are numbered by the order in which the handles were drawn, starting from 0. Both
        // rectangles are read before any new frame, since the next frame replaces the recorded
        // texts.
        const rui::RecordedText* a = find_nth("##member_drag_handle", from);
        const rui::RecordedText* b = find_nth("##member_drag_handle", to);
        ASSERT_TRUE(a && b);
        const ImVec2 start((a->min.x + a->max.x) / 2, (a->min.y + a->max.y) / 2);
        // The drop point is 40 pixels to the right of the target's handle, at the same height, so
        // the release falls on the row itself and not on the handle.
        const ImVec2 end(b->max.x + 40, (b->min.y + b->max.y) / 2);
        ImGuiIO& io = ImGui::GetIO();
        // One frame with the pointer over the handle and the button still up. ImGui starts a drag
        // from the item that was hovered when the button went down.
        io.MousePos = start;
        frame(draw);
        io.MouseDown[0] = true;
        frame(draw);
        // The pointer travels in quarters with a frame for each: from x = 20 to x = 60 it passes
        // 30, 40, 50 and 60. ImGui treats a press as a drag only after the pointer has moved some
        // distance with the button held.
        for (int step = 1; step <= 4; ++step) {
            io.MousePos = ImVec2(start.x + (end.x - start.x) * step / 4,
                                 start.y + (end.y - start.y) * step / 4);
            frame(draw);
        }
        // The drop is delivered in the frame that sees the button released, while the pointer is
        // still over the target row.
        io.MouseDown[0] = false;
        frame(draw);
        // Moves the pointer off the rows and draws once more, so the state read afterwards has no
        // hover or drag left in it.
        io.MousePos = ImVec2(5, 875);
        frame(draw);
    }

    // A click on the item of that label inside the window of that name.
    void click_in(const std::string& label, const std::string& window) {
        // Needed when a label is used in more than one window. If the window itself holds several
        // such items, the last one drawn is taken.
        const rui::RecordedText* item = nullptr;
        for (const rui::RecordedText& t : rui::text_recorder_texts())
            if (t.item && t.text == label && t.window == window) item = &t;
        ASSERT_NE(item, nullptr) << label << " in " << window;
        screen_test_click_at(screen_test_centre(*item), ImVec2(5, 875), [&] { frame(); });
    }

    // What the fake printed during a click on `label`.
    std::string printed_by_click(const std::string& label,
                                 const std::function<void()>& draw = nullptr) {
        // Output is captured only around the click, so calls the fake printed in earlier frames
        // cannot satisfy a check. GoogleTest allows one capture of stdout at a time, so this must
        // not be called inside another.
        testing::internal::CaptureStdout();
        click(label, draw);
        return testing::internal::GetCapturedStdout();
    }

    // Returns the first match among items that can be clicked. Plain text with the same wording is
    // skipped, unlike in shows.
    const rui::RecordedText* find(const std::string& label) const {
        for (const rui::RecordedText& t : rui::text_recorder_texts())
            if (t.item && t.text == label) return &t;
        return nullptr;
    }
    // Compares whole strings, so a text drawn as part of a longer line is not found by its piece
    // alone.
    bool shows(const std::string& text) const {
        for (const rui::RecordedText& t : rui::text_recorder_texts())
            if (t.text == text) return true;
        return false;
    }
    bool has_window(const std::string& name) const {
        for (const rui::RecordedWindow& w : windows)
            if (w.name == name) return true;
        return false;
    }

    TempDir dir;
    LauncherTheme theme{};
    // Declared before the model, so it is destroyed after it and the model never outlives the
    // table it was given.
    RecompLauncherCNetplayCallbacks net{};
    std::unique_ptr<LauncherModel> m;
    std::vector<rui::RecordedWindow> windows;
};

// With a base of 8 and a capacity cut from 9 to 4, the spectator places are 8 to 11. Far at 12
// falls outside them. Eight claims place 8 without being a spectator, and 8 is no seat in a room
// of four, so Sam keeps the place. Ann and Bob are the two counted as seated.
TEST_F(LobbyScreens, SnapshotKeepsOnlySeatsInsideTheRoomAndTheSpectatorTable) {
    back_end({"set room_size 4", "set spectators_enabled 1", "set spectator_capacity 9",
              "set spectator_base 8", "member 0|Ann self=1 host=1 ready=1", "member 1|Bob ready=1",
              "member 8|Sam spectator=1", "member 12|Far spectator=1", "member 8|Eight",
              "member 3|"});
    const LobbySnapshot s = snapshot();
    EXPECT_EQ(s.room_size, 4);
    EXPECT_EQ(s.spectator_capacity, kLobbyMaxSpectators) << "capped at 4";
    EXPECT_EQ(s.spectator_base, 8);
    EXPECT_EQ(s.seated, 2);
    EXPECT_STREQ(s.spectators[0].name, "Sam");
    EXPECT_TRUE(s.spectator_taken[0]);
    for (int i = 1; i < kLobbyMaxSpectators; ++i)
        EXPECT_FALSE(s.spectator_taken[i]) << i;
    EXPECT_FALSE(s.seat_taken[3]) << "a record without a name is an open seat";
    EXPECT_EQ(m->room_players, 4) << "the back end's room size is kept";
}

// The size shown is held between 2 and 8: a reported 1 becomes 2 and 12 becomes 8. When the back
// end reports 0 or has no such slot, the size stored in the model is used under the same limits,
// so 6 stays 6 and 1 becomes 2.
TEST_F(LobbyScreens, SnapshotRoomSizes) {
    struct Case {
        std::vector<std::string> script;
        int32_t stored;
        int32_t shown;
    };
    const Case cases[] = {
        {{"set room_size 1"}, 0, 2}, {{"set room_size 0"}, 6, 6}, {{"set room_size 12"}, 0, 8},
        {{"set room_size 3"}, 0, 3}, {{"null room_size"}, 1, 2},
    };
    for (const Case& c : cases) {
        back_end(c.script);
        m->room_players = c.stored;
        EXPECT_EQ(snapshot().room_size, c.shown) << c.script[0] << " stored " << c.stored;
    }
}

// Either the lobby type or the host's offer is enough to turn linking on, but only in a room of
// four. The same type in a room of three gives no linked consoles, and missing slots count as no.
TEST_F(LobbyScreens, SnapshotLinkedConsolesOnlyInRoomsOfFour) {
    struct Case {
        std::vector<std::string> script;
        bool linked;
    };
    const Case cases[] = {
        {{"set room_size 4", "set lobby_type 1"}, true},
        {{"set room_size 4", "set lobby_type 0", "set linked_consoles_offered 1"}, true},
        {{"set room_size 4", "null lobby_type linked_consoles_offered"}, false},
        {{"set room_size 3", "set lobby_type 1"}, false},
        {{"set room_size 4", "set lobby_type 0"}, false},
    };
    for (const Case& c : cases) {
        back_end(c.script);
        EXPECT_EQ(snapshot().linked_consoles != 0, c.linked) << c.script[1];
    }
}

// Bob waits because he is not ready, and Cy because mods are missing although he is ready. Di is
// ready and lacks only a file, so she is listed apart with the file's label. Her pending list
// names the same feature twice, and the optional file is left out.
TEST_F(LobbyScreens, SnapshotListsWaitingGuestsAndThoseMissingFiles) {
    screens_test::FakeMods mods;
    mods.features = {screens_test::feature("pkg", "hd", true)};
    mods.resources = {screens_test::resource("rom", "Other Game ROM", true),
                      screens_test::resource("opt", "Optional", false)};
    const RecompLauncherCModProvider provider = mods.table();
    back_end({"set room_size 4", "member 0|Ann self=1 host=1 ready=1", "member 1|Bob ready=0",
              "member 2|Cy ready=1 mods_use_files=1 mods_missing=1",
              "member 3|Di ready=1 mods_use_files=1 files_missing=1 pending=pkg/hd;pkg/hd"});
    // The model stores only the address of the provider, so the local table has to stay alive for
    // as long as this test takes snapshots.
    m->mod_provider = &provider;
    const LobbySnapshot s = snapshot();
    EXPECT_EQ(s.waiting_count, 2);
    EXPECT_STREQ(s.waiting_names, "Bob, Cy");
    EXPECT_EQ(s.files_count, 1);
    EXPECT_STREQ(s.files_labels, "Di (Other Game ROM)") << "each file named once";
    EXPECT_TRUE(s.is_host == 0) << "the fake is no host until it hosts";
}

TEST_F(LobbyScreens, MissingFilesAreNamedOnceAndOnlyForAvailablePackages) {
    screens_test::FakeMods mods;
    mods.features = {screens_test::feature("pkg", "a", true, false, "", "Feature A"),
                     screens_test::feature("pkg", "b", true)};
    mods.resources = {screens_test::resource("rom", "Other Game ROM", true),
                      screens_test::resource("opt", "Optional", false)};
    const RecompLauncherCModProvider provider = mods.table();
    // The feature list "a,,b" has an empty name in the middle, which must be skipped. The second
    // package is marked missing, so its files are not asked for: the player could not use them
    // yet.
    back_end({"plan pkg|1.0|Pack|1|ok|0||a,,b", "plan gone|1.0|Gone|0|missing|0||a"});
    m->mod_provider = &provider;
    const std::vector<LobbyMissingFile> files = lobby_local_missing_files(m.get());
    ASSERT_EQ(files.size(), 1u) << "two features asking for the same file list it once";
    // The shared file is credited to the first feature that asks for it, which is why the entry
    // names "a" and not "b".
    EXPECT_EQ(files[0].package_id, "pkg");
    EXPECT_EQ(files[0].feature_id, "a");
    EXPECT_EQ(files[0].feature_label, "Feature A");
    EXPECT_STREQ(files[0].resource.label, "Other Game ROM");
    EXPECT_EQ(snapshot().local_missing_count, 1);
    EXPECT_EQ(lobby_files_labels(m.get(), ""), "");
    EXPECT_EQ(lobby_files_labels(m.get(), nullptr), "");
    // The piece without a slash is no package and feature pair and is passed over. The two valid
    // pairs need the same file, so its label comes out once.
    EXPECT_EQ(lobby_files_labels(m.get(), "pkg/a;junk;pkg/b"), "Other Game ROM");
    m->mod_provider = nullptr;
    EXPECT_TRUE(lobby_local_missing_files(m.get()).empty()) << "no provider, nothing to ask for";
}

// Only the ends are trimmed, and the space between the words stays. Text made of spaces alone
// becomes empty, which is the same result as no text.
TEST(LobbyChat, SpacesAroundTheTextAreNotSent) {
    EXPECT_EQ(chat_text_to_send("   "), "");
    EXPECT_EQ(chat_text_to_send(""), "");
    EXPECT_EQ(chat_text_to_send("  hi there  "), "hi there");
}

TEST_F(LobbyScreens, LeavingLobbyWithoutAnInLobbySlotFollowsTheModel) {
    back_end({"null in_lobby", "set room_size 2", "member 0|Ann self=1 host=1"});
    // With the slot null there is no back end answer to ask for, so the model's own flag decides
    // between the leaving notice and the seats.
    m->in_lobby = 0;
    frame([&] { draw_lobby(m.get(), &theme); });
    EXPECT_TRUE(shows("Leaving lobby\xE2\x80\xA6"));
    m->in_lobby = 1;
    frame([&] { draw_lobby(m.get(), &theme); });
    EXPECT_FALSE(shows("Leaving lobby\xE2\x80\xA6"));
    EXPECT_TRUE(shows("PLAYERS"));
    // The room has two seats and one member, so one seat is drawn as open.
    EXPECT_TRUE(shows("Open slot"));
}

// The player's own display size: shown only when the host offers more than one, in the mode
// choice, the browser and the lobby page, its labels drawn as data; a pick stores the index.
TEST_F(LobbyScreens, DisplaySizeComboOnlyWithMoreThanOneSize) {
    back_end({"set room_size 2", "member 0|Ann self=1 host=1"});
    const std::function<void()> pages[] = {[&] { draw_netplay_mode(m.get(), &theme); },
                                           [&] { draw_netplay_browser(m.get(), &theme); },
                                           [&] { draw_lobby(m.get(), &theme); }};
    static const char* const kOne[] = {"4:3"};
    static const char* const kTwo[] = {"4:3", "16:9 %s"};
    // The same steps run on all three pages, with the model shared between them. Each round
    // therefore sets the labels, the count and the choice again.
    for (const auto& page : pages) {
        // A count of 2 with no labels must not draw the list, since there would be nothing to read
        // the names from.
        m->netplay_view_sizes = nullptr;
        m->netplay_view_size_count = 2;
        frame(page);
        EXPECT_EQ(find("Your display"), nullptr) << "no labels";
        m->netplay_view_sizes = kOne;
        m->netplay_view_size_count = 1;
        frame(page);
        EXPECT_EQ(find("Your display"), nullptr) << "one size only";
        m->netplay_view_sizes = kTwo;
        m->netplay_view_size_count = 2;
        // The previous page ended with index 1 chosen. Without going back to 0 the later check for
        // index 1 could pass with no pick made.
        m->netplay_view_size = 0;
        frame(page);
        ASSERT_NE(find("Your display"), nullptr);
        EXPECT_TRUE(shows("4:3"));
        click("Your display", page);
        frame(page); // the list settles where it is drawn
        frame(page);
        click("16:9 %s", page);
        EXPECT_EQ(m->netplay_view_size, 1);
        frame(page);
        EXPECT_TRUE(shows("16:9 %s")) << "the chosen label as written";
    }
}

TEST_F(LobbyScreens, SwapRequestsAreDeclinedForThirtySecondsAfterKeepingTheSeat) {
    back_end({"set in_lobby 1", "member 0|Ann self=1", "swap Bob|1"});
    good_disc();
    const auto page = [&] { draw_lobby(m.get(), &theme); };
    // Drawn twice because ImGui can keep a new window that sizes itself hidden for its first frame
    // while it measures the content. The other tests that wait for a window do the same.
    frame(page);
    frame(page);
    ASSERT_TRUE(shows("Bob wants to swap seats with you."));
    // Seats count from 0 in the script and from 1 on screen, so Bob's seat 1 is shown as P2.
    EXPECT_TRUE(shows("They are in P2; you would move there."));
    const std::string out = printed_by_click("Keep my seat", page);
    EXPECT_NE(out.find("np answer_swap 0"), std::string::npos) << out;
    // Half a second into the 30, 29.5 seconds are left and the text says 30, so the time is not
    // cut down to 29.
    g_now += 0.5;
    frame(page);
    frame(page);
    EXPECT_FALSE(shows("Bob wants to swap seats with you.")) << "answered at once while declining";
    EXPECT_TRUE(shows("Declining seat requests for another 30 s."));
    // This brings the clock to 30.5 seconds after the answer, just past the end of the declining
    // period.
    g_now += 30.0;
    frame(page);
    frame(page);
    EXPECT_TRUE(shows("Bob wants to swap seats with you.")) << "asked again after 30 s";
}

TEST_F(LobbyScreens, GameImagePromptStaysDismissedUntilTheImageWasValid) {
    back_end({"set in_lobby 1", "member 0|Ann self=1"});
    const auto page = [&] { draw_lobby(m.get(), &theme); };
    frame(page);
    frame(page);
    ASSERT_TRUE(has_window("Game ROM needed"));
    click("Later", page);
    frame(page);
    frame(page);
    EXPECT_FALSE(has_window("Game ROM needed")) << "dismissed";
    good_disc();
    // One frame with a valid image is what lifts the dismissal. Going straight from dismissed to
    // missing would leave the prompt closed.
    frame(page);
    m->rom_set = 0;
    frame(page);
    frame(page);
    EXPECT_TRUE(has_window("Game ROM needed")) << "missing again after it was valid";
}

// Every call of the block-list slot, whatever the fake prints (it hides repeated calls).
std::vector<std::string> g_block_lists;
// A null list is recorded as an empty string, so the call is still counted.
void count_block_list(void*, const char* text) {
    g_block_lists.emplace_back(text ? text : "");
}

// The block list goes to the server once per connection: again after a reconnect, not on every
// frame while connected, and nothing while disconnected.
TEST_F(LobbyScreens, BlockListIsSentOncePerConnection) {
    back_end({"set is_connected 1"});
    // The slot type is generic, so the function is cast to it. The code that calls it has to cast
    // back to this exact signature, since calling through another function type is undefined. It
    // is set after back_end, which fills the whole table again.
    net.set_blocked_accounts = reinterpret_cast<LauncherNetplaySlot>(&count_block_list);
    g_block_lists.clear();
    m->browse_mode = 2;
    launcher_model_set_view(m.get(), kViewNetplay);
    frame();
    frame();
    EXPECT_EQ(g_block_lists.size(), 1u) << "once while connected";
    // Changes one answer of the running fake without loading a new script, so the same model sees
    // the connection drop and come back.
    fake_netplay::set("is_connected", "0");
    frame();
    frame();
    EXPECT_EQ(g_block_lists.size(), 1u) << "nothing while disconnected";
    fake_netplay::set("is_connected", "1");
    frame();
    frame();
    ASSERT_EQ(g_block_lists.size(), 2u) << "again on the new connection";
    EXPECT_EQ(g_block_lists[1], g_block_lists[0]);
}

// The scripted offer stays the same throughout, and only the automatch state moves. State 2 shows
// the offer, 0 closes the window and clears the shown flag, and 3 shows it again while waiting for
// the other player.
TEST_F(LobbyScreens, MatchOfferOpensOncePerOfferAndClosesItself) {
    back_end({"set automatch_state 2", "offer Zoe|zoe|SE|Ranked|40|9"});
    launcher_model_set_view(m.get(), kViewNetplay);
    frame();
    frame();
    ASSERT_TRUE(has_window("Match found"));
    // The last two fields of the offer line reach the screen here: 40 as the latency and 9 as the
    // seconds left.
    EXPECT_TRUE(shows("Auto-declines in 9s"));
    EXPECT_TRUE(shows("Estimated latency: ~40 ms"));
    fake_netplay::set("automatch_state", "0");
    frame();
    frame();
    EXPECT_FALSE(has_window("Match found"));
    EXPECT_EQ(m->match_offer_shown, 0);
    fake_netplay::set("automatch_state", "3");
    frame();
    frame();
    EXPECT_TRUE(has_window("Match found"));
    EXPECT_TRUE(shows("Waiting for Zoe to accept..."));
}

// A port must be all digits and lie between 1 and 65535. "12a" is refused as a whole and not read
// as 12, and 65535 checks that the upper limit itself is allowed.
TEST_F(LobbyScreens, CreateLobbyNeedsAPortOfDigitsUpTo65535) {
    struct Case {
        const char* port;
        bool enabled;
    };
    const Case cases[] = {
        {"70000", false}, {"12a", false}, {"", false}, {"0", false}, {"65535", true}};
    for (const Case& c : cases) {
        // The fake refuses to host, so the valid case ends in an error text and does not go on
        // into a lobby.
        back_end({"answer host_lobby -1"});
        good_disc();
        launcher_model_set_view(m.get(), kViewNetplay);
        m->browse_mode = 1;
        m->lan_lobby = 1;
        std::strcpy(m->lobby_status, "127.0.0.1");
        std::strcpy(m->host_port_text, c.port);
        std::strcpy(m->lobby_name, "Room");
        m->host_dialog_open = 1;
        frame();
        frame();
        const std::string out = printed_by_click("Create Lobby");
        // Either sign proves that the button worked: the printed call, or the error that follows
        // the scripted refusal. With a bad port the click lands on the button but must have no
        // effect.
        const bool called = out.find("np host_lobby") != std::string::npos ||
                            shows("Port 65535 is already in use. Choose a different port for "
                                  "this LAN lobby.");
        EXPECT_EQ(called, c.enabled) << "port \"" << c.port << "\"\n" << out;
        // The dialog from this case must not still be open in the next one, which builds a new
        // model but shares the dialogs' state.
        rui::netplay_dialogs_reset_for_test();
    }
}

// The default lobby name is made from the player's name, so "Ann's Lobby" follows the change from
// Ann to Bea. An empty name gets the new default too, while one the player chose is left as it is.
TEST_F(LobbyScreens, SavingANameRenamesOnlyTheDefaultLobbyName) {
    struct Case {
        const char* lobby;
        const char* after;
    };
    const Case cases[] = {
        {"Ann's Lobby", "Bea's Lobby"}, {"", "Bea's Lobby"}, {"Friday Night", "Friday Night"}};
    for (const Case& c : cases) {
        back_end({"set account_available 0"});
        launcher_model_set_view(m.get(), kViewNetplay);
        m->browse_mode = 1;
        m->lobby_list_fetched = 1;
        std::strcpy(m->lobby_name, c.lobby);
        std::strcpy(m->name_edit, "Bea");
        m->player_name_open = 1;
        frame();
        frame();
        click("Save");
        EXPECT_STREQ(m->nickname_display, "Bea");
        EXPECT_STREQ(m->settings.nickname, "Bea");
        EXPECT_STREQ(m->lobby_name, c.after) << c.lobby;
        EXPECT_EQ(m->player_name_open, 0);
    }
}

// An answer of 1 from check_name is a refusal. The old name has to survive it, so the new one may
// be stored only after the check has passed.
TEST_F(LobbyScreens, ARejectedNameKeepsTheNameDialogOpen) {
    back_end({"answer check_name 1"});
    launcher_model_set_view(m.get(), kViewNetplay);
    m->browse_mode = 1;
    m->lobby_list_fetched = 1;
    std::strcpy(m->name_edit, "Bad");
    m->player_name_open = 1;
    frame();
    frame();
    click("Save");
    EXPECT_STREQ(m->player_name_error, "That name can't be used. Please pick another one.");
    EXPECT_EQ(m->player_name_open, 1);
    EXPECT_STREQ(m->nickname_display, "Ann");
}

TEST_F(LobbyScreens, QuietSignInCheckEndsAfterFiveSeconds) {
    back_end({"set account_available 1", "set account_state 1"});
    launcher_model_set_view(m.get(), kViewNetplayJoin);
    // The first frame starts the wait at the clock's 100 seconds. Adding time before any frame was
    // drawn would not count towards it.
    frame();
    EXPECT_TRUE(shows("Checking your saved sign-in\xE2\x80\xA6"));
    g_now += 5.5;
    frame();
    EXPECT_TRUE(shows("Still checking your saved sign-in \xE2\x80\x94 you can continue as a "
                      "guest."));
}

TEST_F(LobbyScreens, SignInRetryShowsAfterTenSecondsOfWaiting) {
    back_end({"set account_available 1", "set account_state 1"});
    // The account answers are the same as in the quiet check, but this view shows the wait for
    // Discord and later offers a retry.
    launcher_model_set_view(m.get(), kViewNetplayRoom);
    frame();
    EXPECT_TRUE(shows("Waiting for Discord\xE2\x80\xA6"));
    EXPECT_EQ(find("Retry Discord Sign In"), nullptr);
    // The button appears only past ten seconds, so 10.5 is enough and the first frame has to be
    // without it.
    g_now += 10.5;
    frame();
    EXPECT_NE(find("Retry Discord Sign In"), nullptr);
    EXPECT_NE(printed_by_click("Retry Discord Sign In").find("np begin_sign_in"),
              std::string::npos);
    frame();
    EXPECT_EQ(find("Retry Discord Sign In"), nullptr) << "the retry starts the wait again";
    EXPECT_TRUE(shows("Waiting for Discord\xE2\x80\xA6"));
}

TEST_F(LobbyScreens, GuestLobbyModsShowThePlanAndStartDownloads) {
    screens_test::FakeMods mods;
    const RecompLauncherCModProvider provider = mods.table();
    // Two plan lines give the two problems a guest can meet here: a package that is not installed,
    // and one made for a different game image. The answer of 1 to download_all means that the
    // download did not start.
    back_end({"set in_lobby 1", "set missing_mod_count 2", "answer download_all 1",
              "set can_download 1", "set download_all_progress -1", "set entry_progress -1",
              "plan pkg|1.2|Big Pack|0||0|boot|", "plan other|2.0|Other|0|wrong image|0||",
              "member 0|Ann self=1"});
    good_disc();
    m->mod_provider = &provider;
    m->lobby_mods_open = 1;
    const auto page = [&] { draw_lobby(m.get(), &theme); };
    frame(page);
    frame(page);
    ASSERT_TRUE(has_window("Lobby Mods"));
    EXPECT_TRUE(shows("Big Pack"));
    EXPECT_TRUE(shows("1.2  \xE2\x80\x94 not installed"));
    EXPECT_TRUE(shows("host runs: boot"));
    // The number comes from missing_mod_count in the script, which the window repeats in its
    // warning.
    EXPECT_TRUE(shows("2 mod(s) unavailable. The match cannot start until they are."));
    EXPECT_TRUE(shows("One or more mods target a different dump of this game than yours. "
                      "Downloading will not help \xE2\x80\x94 the host and you need the same "
                      "disc image."));
    // The refused download must leave a notice in the model, otherwise the click would seem to do
    // nothing.
    click("Download All", page);
    EXPECT_STREQ(m->mod_notice, "The download did not start. Leave and re-join to be offered "
                                "these mods, or install them yourself.");
    click("Close", page);
    EXPECT_EQ(m->lobby_mods_open, 0);
}

// The host's window edits the mods directly, so a switch does two things: it enables the feature
// at the provider, and it tells the back end that the lobby's mods have changed.
TEST_F(LobbyScreens, HostLobbyModsSwitchFeaturesAndTellTheBackEnd) {
    screens_test::FakeMods mods;
    mods.features = {screens_test::feature("pkg", "hd", false, false, "", "HD Pack")};
    const RecompLauncherCModProvider provider = mods.table();
    back_end({"set in_lobby 1", "set is_host 1", "member 0|Ann self=1 host=1"});
    good_disc();
    m->mod_provider = &provider;
    m->lobby_mods_open = 1;
    const auto page = [&] { draw_lobby(m.get(), &theme); };
    frame(page);
    frame(page);
    ASSERT_TRUE(shows("Everyone in this lobby runs the mods you pick here."));
    EXPECT_TRUE(shows("No mods enabled \xE2\x80\x94 vanilla match."));
    const std::string out = printed_by_click("##en", page);
    // Checked with ASSERT because the next line reads the first entry, which would be out of
    // bounds in an empty log.
    ASSERT_FALSE(mods.log.empty());
    EXPECT_EQ(mods.log[0], "enable pkg/hd 1");
    EXPECT_NE(out.find("np mods_changed"), std::string::npos) << out;
}

// The same button does a different job for each role. A guest who has a card offers it, while the
// host changes whether guest cards are allowed, here from 0 to 1.
TEST_F(LobbyScreens, MemoryCardButtonOffersOwnCardOrLetsTheHostAllowGuestCards) {
    struct Case {
        std::vector<std::string> script;
        const char* call;
    };
    const Case cases[] = {
        {{"set in_lobby 1", "member 0|Host host=1",
          "member 1|Ann self=1 can_bring_card=1 "
          "has_card=1"},
         "np set_memory_card_offer 1 1"},
        {{"set in_lobby 1", "set is_host 1", "set guest_cards_allowed 0",
          "member 0|Ann self=1 host=1", "member 1|Bob can_bring_card=1 has_card=1 offers_card=1"},
         "np set_guest_cards_allowed 1"},
    };
    for (const Case& c : cases) {
        back_end(c.script);
        good_disc();
        const auto page = [&] { draw_lobby(m.get(), &theme); };
        frame(page);
        frame(page);
        const std::string out = printed_by_click("##memcard", page);
        EXPECT_NE(out.find(c.call), std::string::npos) << c.call << "\n" << out;
    }
}

// Returning 0 tells the caller that the mods could not be applied.
int32_t refuse_commit(void*, const char*) {
    return 0;
}

// A launch must not be reported as taken before the mods are in place. The refused first try
// leaves the launch waiting at the back end, so the second frame can take the same one once
// nothing stands in the way.
TEST_F(LobbyScreens, LaunchIsNotTakenWhenTheModsCannotBeApplied) {
    screens_test::FakeMods mods;
    mods.error = "missing texture pack";
    RecompLauncherCModProvider provider = mods.table();
    // Only this one slot is replaced; the rest of the table stays with the fake, whose error text
    // ends up in the status line.
    provider.commit_netplay = refuse_commit;
    back_end({"set in_lobby 1", "set launch_ready 1", "launch 7|1", "member 0|Ann self=1"});
    good_disc();
    m->mod_provider = &provider;
    testing::internal::CaptureStdout();
    frame([&] { draw_lobby(m.get(), &theme); });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("np launch_taken"), std::string::npos) << out;
    EXPECT_EQ(m->launch_result, 0);
    // rfind with position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(std::string(m->netplay_status).rfind("Cannot start: ", 0), 0u) << m->netplay_status;
    EXPECT_NE(std::string(m->netplay_status).find("missing texture pack"), std::string::npos)
        << m->netplay_status;
    // The model holds the provider's address, so the change is seen without setting it again. With
    // no commit slot there is no step that could refuse, and the launch goes ahead.
    provider.commit_netplay = nullptr;
    testing::internal::CaptureStdout();
    frame([&] { draw_lobby(m.get(), &theme); });
    EXPECT_NE(testing::internal::GetCapturedStdout().find("np launch_taken"), std::string::npos);
    EXPECT_EQ(m->launch_result, 1);
    EXPECT_EQ(m->settings.netplay_launch.ready, 1u);
    // The line "launch 7|1" gives the session 7 and the player slot 1, which must reach the
    // settings unchanged.
    EXPECT_EQ(m->settings.netplay_launch.session, 7u);
    EXPECT_EQ(m->settings.netplay_launch.player_slot, 1);
}

// Dismissing the window holds for the list as it was. One file opens it, adding a second opens it
// again, and going back from two to one leaves it closed.
TEST_F(LobbyScreens, ModFilesWindowReopensOnlyWhenTheListGrows) {
    screens_test::FakeMods mods;
    mods.features = {screens_test::feature("pkg", "a", true),
                     screens_test::feature("pkg", "b", true)};
    mods.resources = {screens_test::resource("rom", "Other Game ROM", true)};
    const RecompLauncherCModProvider provider = mods.table();
    back_end({"set in_lobby 1", "member 0|Ann self=1", "plan pkg|1.0|Pack|1|ok|0||a"});
    good_disc();
    m->mod_provider = &provider;
    const auto page = [&] { draw_lobby(m.get(), &theme); };
    frame(page);
    frame(page);
    ASSERT_TRUE(has_window("Mod files needed"));
    EXPECT_TRUE(shows("Not selected"));
    click("Later", page);
    frame(page);
    frame(page);
    EXPECT_FALSE(has_window("Mod files needed"));
    // The provider answers from this object at the time of each call, so a file added here shows
    // up in the next frame without a new table.
    mods.resources.push_back(screens_test::resource("bios", "Other BIOS", true));
    frame(page);
    frame(page);
    EXPECT_TRUE(has_window("Mod files needed")) << "a longer list opens it again";
    click("Later", page);
    mods.resources.pop_back();
    frame(page);
    frame(page);
    EXPECT_FALSE(has_window("Mod files needed")) << "a shorter list does not";
}

// The host may move another member, and a member may move only themselves. Dropping on a taken
// seat asks for a swap, or says that the seat is taken when the back end has no such slot. In the
// last row a guest drags the host's row, and nothing happens.
TEST_F(LobbyScreens, DroppingASeatMovesOrAsksAsTheRulesSay) {
    struct Case {
        std::vector<std::string> script;
        size_t from;
        size_t to;
        const char* call;   // printed by the fake, or null
        const char* status; // the status line afterwards
    };
    // Seats are counted from 0 in the calls and from 1 in the status texts, so a refused move to
    // seat 3 reads P4.
    const Case cases[] = {
        {{"set is_host 1", "member 0|Ann self=1 host=1", "member 1|Bob"},
         1,
         2,
         "np move_member 1 2",
         ""},
        {{"set is_host 1", "answer move_member 1", "member 0|Ann self=1 host=1", "member 1|Bob"},
         1,
         3,
         "np move_member 1 3",
         "Could not move Bob to P4."},
        {{"answer move_self 1", "member 0|Host host=1", "member 1|Ann self=1"},
         1,
         3,
         "np move_self 3",
         "Could not move to P4 (seat refused by the host)."},
        {{"null request_swap", "member 0|Host host=1", "member 1|Ann self=1"},
         1,
         0,
         nullptr,
         "P1 is taken."},
        {{"member 0|Host host=1", "member 1|Ann self=1"}, 1, 0, "np request_swap 0", ""},
        {{"member 0|Host host=1", "member 1|Ann self=1"}, 0, 3, nullptr, ""},
    };
    for (const Case& c : cases) {
        // Room for four is set first, so all rows up to seat 3 are there to drag onto, even where
        // only two are taken.
        std::vector<std::string> script = {"set in_lobby 1", "set room_size 4"};
        script.insert(script.end(), c.script.begin(), c.script.end());
        back_end(script);
        good_disc();
        const auto page = [&] { draw_lobby(m.get(), &theme); };
        frame(page);
        frame(page);
        testing::internal::CaptureStdout();
        drag_seat(c.from, c.to, page);
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.call)
            EXPECT_NE(out.find(c.call), std::string::npos) << c.call << "\n" << out;
        else
            EXPECT_EQ(out.find("np move"), std::string::npos) << out;
        // Also checked when no call is expected, since a taken seat has to be explained while a
        // drag that is not allowed stays silent.
        EXPECT_STREQ(m->netplay_status, c.status) << c.script.back();
    }
}

// The lobby browser in LAN mode with a dialog's request flag set, drawn twice.
void open_browser(LauncherModel* m) {
    launcher_model_set_view(m, kViewNetplay);
    m->browse_mode = 1;
    m->lobby_list_fetched = 1;
}

// The address must not be empty, and the port follows the same rule as in the dialog for creating
// a lobby. Each of the first three rows breaks a single condition, so no other one can hide it.
TEST_F(LobbyScreens, JoinDirectNeedsAnAddressAndAPortOfDigitsUpTo65535) {
    struct Case {
        const char* host;
        const char* port;
        bool enabled;
    };
    const Case cases[] = {{"10.0.0.9", "70000", false},
                          {"10.0.0.9", "12a", false},
                          {"", "7777", false},
                          {"10.0.0.9", "65535", true}};
    for (const Case& c : cases) {
        back_end({"answer join_lobby -3"});
        good_disc();
        open_browser(m.get());
        std::strcpy(m->default_host, c.host);
        std::strcpy(m->join_port_text, c.port);
        m->join_direct_open = 1;
        frame();
        frame();
        // The window and its button share a label, so the click has to name the window as well.
        click_in("Join Direct", "Join Direct");
        // Both texts mean that a join was tried: one when the scripted refusal comes back, the
        // other when no local port could be had on this machine. Neither may appear for a disabled
        // button.
        const bool refused = std::strstr(m->netplay_status, "No response from that IP:port") ||
                             std::strstr(m->netplay_status, "No free UDP port near 7778");
        EXPECT_EQ(refused, c.enabled) << c.host << ":" << c.port << " " << m->netplay_status;
        EXPECT_EQ(m->join_direct_open, 1) << "a failed join keeps the dialog";
    }
}

TEST_F(LobbyScreens, NetworkSettingsSaveTellsTheBackEndAndWritesTheFile) {
    back_end({"set is_connected 0", "set is_connecting 0", "address 10.0.0.5|eth0"});
    open_browser(m.get());
    // Changes the working directory for the time of the save, because the settings file is written
    // relative to it. The member's initialiser runs before the constructor's body, so it records
    // the old folder, and the destructor goes back even when the test ends early.
    struct InFolder {
        std::filesystem::path before = std::filesystem::current_path();
        explicit InFolder(const std::filesystem::path& p) { std::filesystem::current_path(p); }
        ~InFolder() { std::filesystem::current_path(before); }
    };
    std::optional<InFolder> in_folder(std::in_place, dir.path());
    std::strcpy(m->lobby_url_edit, "lobby.example");
    std::strcpy(m->host_port_text, "7000");
    std::strcpy(m->lobby_status, "10.0.0.5");
    m->network_dialog_open = 1;
    frame();
    frame();
    const std::string out = printed_by_click("Save");
    // Returns to the old folder before the checks. The optional exists so that this can happen
    // ahead of the end of the test.
    in_folder.reset();
    for (const char* line :
         {"np set_lobby_server \"lobby.example\"", "np connect", "np refresh_lobby_list"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(m->network_dialog_open, 0);
    EXPECT_STREQ(m->netplay_status, "Connecting to lobby server\xE2\x80\xA6");
    std::ifstream in(dir.path() / "saves" / "netplay" / "network settings");
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The whole file is compared, so the order of the three keys and the final line break count
    // too.
    EXPECT_EQ(saved, "lobby_url=lobby.example\npreferred_ip=10.0.0.5\npreferred_port=7000\n");
}

TEST_F(LobbyScreens, HostDialogIs520WideWhenItFirstShows) {
    back_end({});
    good_disc();
    open_browser(m.get());
    std::strcpy(m->lobby_name, "Room");
    m->host_dialog_open = 1;
    frame();
    frame();
    // Stays 0 if the window was not recorded, so a missing window fails the comparison with 520.
    float first = 0.0f;
    for (const rui::RecordedWindow& w : windows)
        if (w.name == "Host Lobby") first = w.size.x;
    EXPECT_EQ(first, 520.0f);
    frame();
    frame();
    // Two more frames let the window shrink to what it holds, so 520 is only a starting width and
    // not a fixed one.
    for (const rui::RecordedWindow& w : windows) {
        if (w.name == "Host Lobby") {
            EXPECT_LT(w.size.x, 520.0f) << "then it fits its content";
        }
    }
}

TEST_F(LobbyScreens, ReportSendsTheReasonCodeAndNote) {
    back_end({"answer report_message 0"});
    open_browser(m.get());
    std::strcpy(m->report_message_id, "msg-1");
    std::strcpy(m->report_sender, "Bob");
    std::strcpy(m->report_note, "rude");
    // Set past the end of the reasons on purpose. It must be brought back to 0 before the list is
    // drawn, and the report then carries the first reason's code.
    m->report_reason = 9;
    m->report_dialog_open = 1;
    frame();
    frame();
    EXPECT_EQ(m->report_reason, 0) << "a reason out of range starts at the first";
    const std::string out = printed_by_click("Send Report");
    EXPECT_NE(out.find("np report_message \"msg-1\" 1 \"harassment\" \"rude\""), std::string::npos)
        << out;
    EXPECT_EQ(m->report_dialog_open, 0);
    EXPECT_STREQ(m->netplay_status, "Report sent to the moderation queue.");
}

// With two queues the button opens a picker and joins nothing yet. The scripted refusal then
// closes the picker, and the back end's matchmaking message becomes the status.
TEST_F(LobbyScreens, AutomatchWithSeveralQueuesAsksWhichOne) {
    back_end({"set is_connected 1", "set automatch_available 1", "answer join_automatch 1",
              "set matchmaking_message Queue closed", "queue ranked|Ranked|Best of three|v2",
              "queue casual||Anything goes|"});
    launcher_model_set_view(m.get(), kViewNetplay);
    m->browse_mode = 2;
    m->lobby_list_fetched = 1;
    frame();
    frame();
    ASSERT_NE(find("\xE2\x9A\xA1 Automatch"), nullptr);
    click("\xE2\x9A\xA1 Automatch");
    EXPECT_EQ(m->queue_picker_open, 1);
    frame();
    frame();
    EXPECT_TRUE(shows("Release v2"));
    // The second queue's title is empty in the script, so its id stands in and the row still has
    // something to click.
    EXPECT_NE(find("casual"), nullptr) << "a queue without a title shows its id";
    const std::string out = printed_by_click("Ranked");
    EXPECT_NE(out.find("np join_automatch \"ranked\""), std::string::npos) << out;
    EXPECT_EQ(m->queue_picker_open, 0) << "a failed join closes the picker";
    EXPECT_STREQ(m->netplay_status, "Queue closed");
}

TEST_F(LobbyScreens, ModerationListShowsEntriesAndRemovesOne) {
    back_end({});
    open_browser(m.get());
    // Loaded from the test's own folder, so no list of a real player is read.
    recomp_moderation_load(dir.path().c_str());
    recomp_moderation_set("acc-1", "Bob", 2);
    // An empty name is shown as (unknown), and the levels decide the wording: 2 is blocked and 1
    // is ignored.
    recomp_moderation_set("acc-2", "", 1);
    m->moderation_dialog_open = 1;
    for (int i = 0; i < 3; ++i)
        frame(); // measured, shown 520 wide, then fitted
    EXPECT_TRUE(shows("Bob"));
    EXPECT_TRUE(shows("Blocked"));
    EXPECT_TRUE(shows("(unknown)"));
    EXPECT_TRUE(shows("Ignored"));
    // Each row has its own Remove button, and click takes the first one, which belongs to Bob.
    click("Remove");
    EXPECT_EQ(recomp_moderation_count(), 1);
    EXPECT_EQ(recomp_moderation_level("acc-1"), 0) << "the first row's entry is gone";
    // Setting level 0 removes an entry, which here empties the list.
    recomp_moderation_set("acc-2", "", 0);
    frame();
    frame();
    EXPECT_TRUE(shows("Nobody is ignored or blocked."));
    // The list is reached through free functions and not through the model, so it is dropped by
    // hand and does not carry over to another test.
    recomp_moderation_forget();
}

TEST_F(LobbyScreens, WithoutAnInLobbySlotTheRoomFlagChoosesTheLobbyView) {
    back_end({"null in_lobby"});
    open_browser(m.get());
    frame();
    EXPECT_EQ(m->view, kViewNetplay) << "browsing is not being in a lobby";
    // The view follows the flag in both directions, within a single frame, and the browser's own
    // mode must not be taken for a joined lobby.
    m->in_lobby = 1;
    frame();
    EXPECT_EQ(m->view, kViewLobby);
    m->in_lobby = 0;
    frame();
    EXPECT_EQ(m->view, kViewNetplay);
}

TEST_F(LobbyScreens, ChatSendsTrimmedTextAndKeepsItWhenRefused) {
    // The refused answer comes first, then the accepted one. Any answer other than 0 means that
    // the line was not sent.
    for (const int answer : {1, 0}) {
        back_end({"set in_lobby 1", "member 0|Ann self=1",
                  "answer chat_send " + std::to_string(answer),
                  "chat Bob|m1|b1|hello there|0|0|1"});
        good_disc();
        const auto page = [&] { draw_lobby(m.get(), &theme); };
        frame(page);
        frame(page);
        ASSERT_TRUE(shows("hello there"));
        std::strcpy(m->lobby_chat_input, "  hi  ");
        const std::string out = printed_by_click("Send", page);
        // The text is already trimmed in the call, while a refusal leaves the spaces in the input,
        // so the player's typing is not altered.
        EXPECT_NE(out.find("np chat_send \"hi\""), std::string::npos) << out;
        if (answer != 0) {
            EXPECT_STREQ(m->netplay_status, "Chat is not available in this room.");
            EXPECT_STREQ(m->lobby_chat_input, "  hi  ") << "a refused line stays in the input";
        } else {
            EXPECT_STREQ(m->lobby_chat_input, "");
            // Another frame is needed, because the fake hands back the line sent only after the
            // click's frames have drawn the chat.
            frame(page);
            EXPECT_TRUE(shows("hi")) << "the own line arrives";
        }
    }
}

} // namespace
